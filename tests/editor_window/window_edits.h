#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Glimra/editor_window/context_toolbar_button.h"
#include "Glimra/editor_window/core/preview_geometry.h"
#include "Glimra/editor_window/editor_bars.h"
#include "Glimra/export/pip_export_job.h"
#include "Glimra/inspectors/background_inspector.h"
#include "Glimra/inspectors/inline_effect_settings_panel.h"
#include "Glimra/inspectors/inline_effects_panel.h"
#include "Glimra/inspectors/inline_filter_panel.h"
#include "Glimra/inspectors/inline_transitions_panel.h"
#include "Glimra/inspectors/inspector_controls.h"
#include "Glimra/inspectors/layout_inspector.h"
#include "platform/foundation/enum_strings.h"
#include "platform/media/video_frame_reader.h"
#include "tests/editor_window/live_editor_window.h"
#include "tests/export/picture_grid.h"
#include "tests/support/test_environment.h"

// The editor window as the application opens it (live_editor_window.h), driven the way a user
// edits: the sidebar's arrangement and canvas tiles, the PiP button, the Filters row, the Effects
// row with the effect settings panel, the Transition button with its panel and the Background
// inspector; then the preview's picture as the window shows it, the project as saved and the
// exported movie's frames, for tests that compare them.
namespace glimra::editor_window::testing {

// The widgets of a type under `root` (the inspector classes have no meta-object of their own, so
// Qt's own search cannot tell them apart).
template <typename T>
std::vector<T*> widgetsOf(const QWidget& root) {
    std::vector<T*> found;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(widget))
            found.push_back(typed);
    }
    return found;
}

template <typename T>
T* widgetOf(const QWidget& root) {
    const std::vector<T*> found = widgetsOf<T>(root);
    return found.empty() ? nullptr : found.front();
}

inline graphics::Frame frameOf(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    graphics::Frame frame = graphics::Frame::allocate(argb.width(), argb.height());
    for (int y = 0; y < argb.height(); ++y)
        std::copy_n(reinterpret_cast<const uint32_t*>(argb.constScanLine(y)), argb.width(), frame.row(y));
    return frame;
}

class WindowEdits {
public:
    using Arrangement = model::Arrangement;
    using Style = model::VideoBackground::BackgroundStyle;

    // The grid on which the preview counts as still.
    static constexpr int kStillGridColumns = 32;

    // Opens the window on the two takes, with the application's exporter.
    void openWindow(const std::filesystem::path& camera, const std::filesystem::path& screen) {
        ASSERT_NO_FATAL_FAILURE(live.open(folder, camera, screen));
        live.editor->setExporterFactory(exporter::makeExporterFactory(*live.dispatcher));
        settle();
    }

    const model::TimelineProject& project() const { return live.editor->currentProject(); }
    EditorView& view() { return *live.view; }

    // No rebuild or render pending and the picture still for a moment. A machine busy with other
    // tests can hold a rebuild after a run of edits for half a minute: only a preview that never
    // settles fails.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !live.rebuilding(); }, std::chrono::seconds(120)))
            << "the preview kept rebuilding";
        graphics::Frame last = live.shownFrame().clone();
        for (int still = 0; still < 4;) {
            QTest::qWait(80);
            const graphics::Frame now = live.shownFrame();
            const bool unchanged = exporter::testing::meanCellDifference(now, last, kStillGridColumns) < 0.01;
            still = unchanged && !live.rebuilding() ? still + 1 : 0;
            last = now.clone();
        }
    }

    // Moves the playhead and waits for the preview to show the frame of that time, still.
    void seek(double time) {
        live.editor->playback().seek(time);
        ASSERT_TRUE(waitUntil([&] { return std::abs(live.editor->playback().currentTime().value() - time) < 0.02; }));
        ASSERT_TRUE(waitUntil([&] {
            const graphics::Frame shown = live.shownFrame();
            return shown && std::abs(shown.presentationTime().seconds() - time) < 1.0 / 30;
        })) << "the preview does not show the frame of "
            << time << " s";
        settle();
    }

    // The preview's canvas as the window shows it.
    graphics::Frame previewPicture() {
        CompositionPreviewView& preview = view().preview();
        const model::Size canvas = canvasSize(preview.width(), preview.height(),
                                              live.editor->actualRenderSize().value(), project().layout.canvasFormat);
        const QRect rect(int(std::lround((preview.width() - canvas.width) / 2)),
                         int(std::lround((preview.height() - canvas.height) / 2)), int(canvas.width),
                         int(canvas.height));
        return frameOf(preview.grab(rect).toImage());
    }

    std::vector<graphics::Frame> previewPictures(const std::vector<double>& times) {
        std::vector<graphics::Frame> pictures;
        for (const double time : times) {
            seek(time);
            pictures.push_back(previewPicture());
        }
        return pictures;
    }

    // ---- The controls.

    void showSidebar() {
        if (view().isSidebarCollapsed())
            view().toggleSidebar();
    }

    // Clicks the enabled sidebar tile with the title; false when there is none.
    bool clickTile(const QString& title) {
        showSidebar();
        for (auto* tile : widgetsOf<inspectors::InspectorTile>(view())) {
            if (tile->text() == title && tile->isEnabled() && tile->isVisibleTo(&view())) {
                QTest::mouseClick(tile, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }

    void choose(Arrangement arrangement) {
        if (arrangement == Arrangement::stacked)
            ASSERT_TRUE(clickTile(QStringLiteral("Vertical")));
        QApplication::processEvents();
        ASSERT_TRUE(clickTile(QString::fromStdString(std::string(enumToString(arrangement)))));
        settle();
        ASSERT_EQ(project().layout.arrangement, arrangement);
    }

    // The sidebar's canvas tile: "Horizontal" or "Vertical".
    void chooseCanvas(model::CanvasOrientation canvas) {
        const bool vertical = canvas == model::CanvasOrientation::vertical;
        ASSERT_TRUE(clickTile(vertical ? QStringLiteral("Vertical") : QStringLiteral("Horizontal")));
        settle();
        ASSERT_EQ(project().layout.canvasFormat, canvas);
    }

    // The canvas the Background inspector names ("Canvas 1920x1080").
    QString inspectorCanvasText() {
        showSidebar();
        inspectors::BackgroundInspector* inspector = widgetOf<inspectors::BackgroundInspector>(view());
        EXPECT_NE(inspector, nullptr);
        return inspector ? inspector->canvasText() : QString();
    }

    void clickToolbar(const QString& label) {
        ContextToolbarButton* button = view().clipContextToolbar().button(label);
        ASSERT_NE(button, nullptr) << label.toStdString();
        ASSERT_TRUE(button->isEnabled()) << label.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }

    template <typename Panel>
    Panel* openInlinePanel(const QString& label) {
        clickToolbar(label);
        Panel* panel = nullptr;
        waitUntil(
            [&] {
                QWidget* open = view().inlinePanel();
                panel = open ? dynamic_cast<Panel*>(open) : nullptr;
                if (open && !panel)
                    panel = widgetOf<Panel>(*open);
                return panel != nullptr;
            },
            std::chrono::milliseconds(5000));
        EXPECT_NE(panel, nullptr) << "the " << label.toStdString() << " panel did not open";
        // The panel slides open: its controls take clicks once it stands at its full height.
        EXPECT_TRUE(waitUntil(
            [&] {
                QWidget* open = view().inlinePanel();
                return open && open->findChild<QPropertyAnimation*>() == nullptr && panel->isVisible() &&
                       panel->height() >= panel->sizeHint().height() - 1;
            },
            std::chrono::milliseconds(5000)));
        QTest::qWait(50);
        return panel;
    }

    void closeInlinePanel() {
        view().closeInlinePanel();
        QApplication::processEvents();
    }

    void addPiP() {
        seek(segmentsAt);
        const size_t before = project().pipSegments.size();
        clickToolbar(QStringLiteral("PiP"));
        ASSERT_EQ(project().pipSegments.size(), before + 1);
        settle();
    }

    void addTransition() {
        seek(transitionAt);
        auto* panel = openInlinePanel<inspectors::InlineTransitionsPanel>(QStringLiteral("Transition"));
        ASSERT_NE(panel, nullptr);
        // A target other than the layout at the playhead.
        QComboBox& picker = panel->targetPicker();
        for (int i = 0; i < picker.count(); ++i) {
            if (picker.itemText(i) != panel->fromText()) {
                picker.setCurrentIndex(i);
                Q_EMIT picker.activated(i);
                break;
            }
        }
        const size_t before = project().layoutTransitions.size();
        QTest::mouseClick(&panel->addButton(), Qt::LeftButton);
        ASSERT_EQ(project().layoutTransitions.size(), before + 1)
            << "target " << panel->targetPicker().currentText().toStdString();
        closeInlinePanel();
        settle();
    }

    // A preset of the Background inspector by its name.
    void choosePreset(const QString& name) {
        showSidebar();
        inspectors::BackgroundInspector* inspector = widgetOf<inspectors::BackgroundInspector>(view());
        ASSERT_NE(inspector, nullptr);
        inspectors::BackgroundPresetButton* preset = nullptr;
        for (auto* button : inspector->presetButtons()) {
            if (button->name() == name)
                preset = button;
        }
        ASSERT_NE(preset, nullptr) << name.toStdString();
        QTest::mouseClick(preset, Qt::LeftButton);
    }

    // Drags the slider to the value (held to its range), pressed and released as a drag is, so that
    // the control writes the project as it does for a user.
    static void slideTo(inspectors::DoubleSlider& slider, double value) {
        const double span = slider.maximumValue() - slider.minimumValue();
        const double fraction = span > 0 ? std::clamp((value - slider.minimumValue()) / span, 0.0, 1.0) : 0.0;
        slider.setSliderDown(true);
        slider.setValue(int(std::lround(fraction * slider.maximum())));
        slider.setSliderDown(false);
        QApplication::processEvents();
    }

    // The Sunset preset, an 8 % inset and the shadow, as the project had them.
    void chooseBackground() {
        ASSERT_NO_FATAL_FAILURE(choosePreset(QStringLiteral("Sunset")));
        ASSERT_EQ(project().background.style, Style::gradient);
        inspectors::BackgroundInspector* inspector = widgetOf<inspectors::BackgroundInspector>(view());
        slideTo(inspector->insetSlider(), 0.08);
        ASSERT_NEAR(project().background.insetPercent, 0.08, 0.002);
        setShadow(true);
    }

    // The Matrix Green tile of the Filters row: a film-look layer over the whole timeline.
    void chooseFilmLook() {
        auto* panel = openInlinePanel<inspectors::InlineFilterPanel>(QStringLiteral("Filters"));
        ASSERT_NE(panel, nullptr);
        const auto findTile = [&]() -> QPushButton* {
            for (auto* tile : panel->tiles()) {
                if (tile->name() == QStringLiteral("Matrix Green"))
                    return &tile->swatch();
            }
            return nullptr;
        };
        QPushButton* tile = findTile();
        for (size_t i = 0; !tile && i < panel->tabs().size(); ++i) {
            QTest::mouseClick(panel->tabs()[i], Qt::LeftButton);
            tile = findTile();
        }
        ASSERT_NE(tile, nullptr) << "no Matrix Green tile";
        QTest::mouseClick(tile, Qt::LeftButton);
        closeInlinePanel();
        settle();
    }

    // The card of the Effects row with the label at the playhead (after segmentsAt), then `adjust`
    // on the effect settings panel that opens for it.
    void addEffect(const QString& label,
                   const std::function<void(inspectors::InlineEffectSettingsPanel&)>& adjust = nullptr) {
        seek(segmentsAt);
        auto* panel = openInlinePanel<inspectors::InlineEffectsPanel>(QStringLiteral("Effects"));
        ASSERT_NE(panel, nullptr);
        inspectors::EffectCard* card = nullptr;
        for (auto* each : panel->cards()) {
            if (each->label() == label)
                card = each;
        }
        ASSERT_NE(card, nullptr) << label.toStdString();
        QTest::mouseClick(card, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return view().effectSettingsPanel() != nullptr; }, std::chrono::milliseconds(5000)))
            << "the effect settings panel did not open";
        auto* settings = dynamic_cast<inspectors::InlineEffectSettingsPanel*>(view().effectSettingsPanel());
        if (!settings)
            settings = widgetOf<inspectors::InlineEffectSettingsPanel>(*view().effectSettingsPanel());
        ASSERT_NE(settings, nullptr);
        if (adjust)
            ASSERT_NO_FATAL_FAILURE(adjust(*settings));
        closeInlinePanel();
        settle();
    }

    // The Blur card of the Effects row at the playhead, then its strength set on the settings panel.
    void addBlur() {
        addEffect(QStringLiteral("Blur"), [](inspectors::InlineEffectSettingsPanel& settings) {
            ASSERT_FALSE(settings.sliders().empty());
            slideTo(*settings.sliders().front(), 30);
        });
    }

    // The Vignette card at the playhead, at its strongest.
    void addVignette() {
        addEffect(QStringLiteral("Vignette"), [](inspectors::InlineEffectSettingsPanel& settings) {
            ASSERT_FALSE(settings.sliders().empty());
            slideTo(*settings.sliders().front(), settings.sliders().front()->maximumValue());
        });
    }

    // The Zoom/Pan card at the playhead with its "Zoom In" preset.
    void addZoom() {
        addEffect(QStringLiteral("Zoom/Pan"), [](inspectors::InlineEffectSettingsPanel& settings) {
            for (auto* button : settings.zoomPresetButtons()) {
                if (button->text() == QStringLiteral("Zoom In")) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            }
            FAIL() << "no Zoom In preset";
        });
    }

    // The background inspector's image button, with `image` chosen in the file dialog it opens.
    void chooseImageBackground(const std::filesystem::path& image) {
        showSidebar();
        inspectors::BackgroundInspector* inspector = widgetOf<inspectors::BackgroundInspector>(view());
        ASSERT_NE(inspector, nullptr);
        bool chosen = false;
        // The dialog is modal: it is answered from the event loop it runs. The file goes in its name
        // field as a whole path (selectFile leaves the field alone once it has the focus, and the
        // dialog then accepts nothing), and the answer is tried again until the dialog has closed.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            const QString path = QString::fromStdString(image.string());
            dialog->selectFile(path);
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(path);
            static_cast<QDialog*>(dialog)->accept();
            if (!dialog->isVisible()) {
                poll.stop();
                chosen = true;
            }
        });
        poll.start();
        QTest::mouseClick(&inspector->imageButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return chosen; }, std::chrono::milliseconds(10000))) << "no file dialog";
        ASSERT_TRUE(waitUntil([&] { return project().background.style == Style::wallpaper; }))
            << "the image did not become the background";
        settle();
    }

    // The Corners slider of the Background inspector at `radius`.
    void setCorners(double radius) {
        showSidebar();
        inspectors::BackgroundInspector* inspector = widgetOf<inspectors::BackgroundInspector>(view());
        ASSERT_NE(inspector, nullptr);
        slideTo(inspector->cornersSlider(), radius);
        ASSERT_NEAR(project().background.cornerRadius, radius, 0.1);
        settle();
    }

    // The Background inspector's Shadow toggle, clicked when it is not as asked.
    void setShadow(bool on) {
        showSidebar();
        inspectors::BackgroundInspector* inspector = widgetOf<inspectors::BackgroundInspector>(view());
        ASSERT_NE(inspector, nullptr);
        for (auto* toggle : inspector->lookSection().findChildren<QCheckBox*>()) {
            if (toggle->text() == QStringLiteral("Shadow") && toggle->isChecked() != on)
                QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
        }
        ASSERT_EQ(project().background.shadowEnabled, on);
        settle();
    }

    // ---- The saved project and the export.

    std::optional<model::TimelineProject> savedProject() {
        bool saved = false;
        live.editor->saveProject([&saved](const Status& status) {
            EXPECT_TRUE(status.ok());
            saved = true;
        });
        EXPECT_TRUE(waitUntil([&] { return saved; }));
        std::optional<model::TimelineProject> read;
        bool opened = false;
        live.store->openProject(project().id, [&](std::optional<model::TimelineProject> project) {
            read = std::move(project);
            opened = true;
        });
        EXPECT_TRUE(waitUntil([&] { return opened; }));
        return read;
    }

    std::vector<graphics::Frame> exportedPictures(const std::string& name, const std::vector<double>& times) {
        const std::filesystem::path movie = folder / (name + ".mp4");
        bool ended = false;
        editor::ExportOutcome outcome;
        live.editor->exportProject(model::Url::fileUrl(movie.string()), [&](editor::ExportOutcome result) {
            outcome = std::move(result);
            ended = true;
        });
        EXPECT_TRUE(waitUntil([&] { return ended; }, std::chrono::milliseconds(120000)));
        EXPECT_EQ(outcome, std::nullopt) << "the export failed";
        std::vector<graphics::Frame> frames;
        for (const double time : times) {
            graphics::Frame frame;
            auto reader = media::VideoFrameReader::open(movie.string());
            if (reader && reader.value()->seek(MediaTime::fromSeconds(time)) == media::MediaError::None) {
                if (auto next = reader.value()->next())
                    frame = *next;
            }
            EXPECT_TRUE(frame) << "no exported frame at " << time;
            frames.push_back(frame);
        }
        return frames;
    }

    // Where addTransition and addPiP / addBlur put the playhead first.
    double transitionAt = 0.9;
    double segmentsAt = 1.6;

    LiveEditorWindow live;
    std::filesystem::path folder = glimra::testing::makeTempFolder("editor-edits");
};

// A table of cases in the window: the null sink stays awake for the whole table, and a case is
// skipped where no sound server runs. A case's own SetUp calls this one first and returns when the
// case is skipped.
template <typename Param>
class WindowEditsTest : public ::testing::TestWithParam<Param>, protected WindowEdits {
protected:
    static void SetUpTestSuite() { LiveEditorWindow::keepSinkAwake(); }
    static void TearDownTestSuite() { LiveEditorWindow::releaseSink(); }

    void SetUp() override {
        application();
        if (!audio::PulseAudioOutput::serverAvailable(std::chrono::milliseconds(1000)))
            GTEST_SKIP() << "Needs a PulseAudio server with a null sink (scripts/test starts one).";
    }
};

}  // namespace glimra::editor_window::testing
