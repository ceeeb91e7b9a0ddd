/*
 * Drives the inspector panels as live widgets, with synthetic clicks and slider gestures, and
 * checks what lands in the project, how many undo steps that took and what the panel then shows. A
 * typical test opens a project on the fixture's editor, builds a panel on it, shows it and runs
 * the event loop, because Qt reports a widget as visible only once its window is shown. Starting
 * states go in through the editor without undo steps, so the undo counts cover just the gestures
 * under test. Screenshots are written along the way and checked only for having been saved.
 */
#include <filesystem>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Glimra/inspectors/auto_zoom_inspector.h"
#include "Glimra/inspectors/background_inspector.h"
#include "Glimra/inspectors/core/transition_targets.h"
#include "Glimra/inspectors/inline_effect_settings_panel.h"
#include "Glimra/inspectors/inline_effects_panel.h"
#include "Glimra/inspectors/inline_filter_panel.h"
#include "Glimra/inspectors/inline_transitions_panel.h"
#include "Glimra/inspectors/layout_inspector.h"
#include "Glimra/inspectors/rack_painting.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/png.h"
#include "tests/export/export_fixtures.h"
#include "tests/inspectors/core/inspector_fixture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::inspectors {
namespace {

namespace fs = std::filesystem;
using model::EffectSegment;
using model::EffectType;

// Qt wants one application object before the first widget, and it keeps referring to argc and argv
// for as long as it lives. All of them are therefore statics: the first call builds the object and
// later calls return the same one.
QApplication& application() {
    static int argc = 1;
    static char name[] = "glimra";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);  // kept for the whole run
    return *app;
}

// Pending events run first, so layouts and hidden rows have settled before the grab. The name
// becomes a file name, so it must not contain a slash: only the screenshots folder itself is
// created.
void saveScreenshot(QWidget& widget, const std::string& name) {
    const fs::path folder = glimra::testing::throwawayRoot() / "screenshots";
    fs::create_directories(folder);
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QString::fromStdString((folder / (name + ".png")).string())));
}

// A slider gesture as the user makes it: press, move through the values, release.
void drag(DoubleSlider& slider, std::initializer_list<int> positions) {
    // The positions are the slider's integer steps, not the value it stands for: 500 gives 0.8 on
    // the filter intensity, while 1000 gives 1.0 on the light leak intensity. Press and release
    // must frame the moves, since the panels open a live edit at the press.
    slider.setSliderDown(true);
    for (const int position : positions)
        slider.setSliderPosition(position);
    slider.setSliderDown(false);
}

// The sidebar's dark column around an inspector, for screenshots.
class Sidebar final : public QWidget {
public:
    // Adding the inspector to the layout makes it a child of this widget, which deletes it. Tests
    // can therefore create inspectors with a bare new, and their pointers are valid only while the
    // sidebar lives.
    explicit Sidebar(QWidget* inspector) {
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, hexColor("181A1E"));
        setPalette(colours);
        auto* column = new QVBoxLayout(this);
        // With the fixed width of 300 below, the margins leave the inspector 300 - 2 * 14 = 272
        // pixels.
        column->setContentsMargins(14, 14, 14, 14);
        column->addWidget(inspector);
        setFixedWidth(300);
    }
};

// Adds widget helpers to the inspector fixture. Tests edit through widgets and then read the
// project back through segment() or project(), so a check sees what the editor stored and not what
// the panel believes.
class InspectorPanelsTest : public testing::InspectorFixture {
protected:
    // Runs before each test body, so the application object exists before any panel is built.
    void SetUp() override { application(); }
    // Puts a segment from 1 to 5 seconds into the project without an undo step, then drains the
    // recorded rebuilds so that a later takeRebuilds() counts only what the test caused. It
    // returns the id and not a reference, because a further push_back can move the segments.
    Uuid addSegment(EffectType type) {
        EffectSegment segment;
        segment.effectType = type;
        segment.startTime = 1;
        segment.endTime = 5;
        // Only a filter segment is given a filter id; the other types keep the default.
        if (type == EffectType::filter)
            segment.filterId = "cinema_01_master";
        editor->changeProjectWithoutUndo([&](model::TimelineProject& p) { p.effectSegments.push_back(segment); });
        takeRebuilds();
        return segment.id;
    }
    // Looks the segment up anew on each call, so it gives the state after an edit or an undo. The
    // id must be in the project, as the index is dereferenced unchecked. Don't hold the reference
    // across an edit.
    const EffectSegment& segment(Uuid id) { return project().effectSegments.at(*editor->effectSegmentIndex(id)); }
    // The height is what the content asks for at this moment; rows that appear later don't enlarge
    // the window through this helper.
    void show(QWidget& widget, int width) {
        widget.resize(width, widget.sizeHint().height());
        widget.show();
        QApplication::processEvents();
    }

    // The favourites manager below is built from this store, and members are built in declaration
    // order, so the store has to stay first. Each test gets a new fixture, so a favourite marked
    // in one test is not there in the next.
    InMemoryUserDefaults defaults;
    render::FavoriteFiltersManager favorites{defaults};
};

TEST_F(InspectorPanelsTest, FilterPanelAddsALayerAndADragIsOneUndoStep) {
    openProject(10);
    // Counts calls of the close callback. It is checked only at the end, which also shows that no
    // earlier click or hide closed the panel.
    int closed = 0;
    InlineFilterPanel panel(*editor, favorites, [&] { ++closed; });
    show(panel, 760);
    // Nothing is selected yet, so there is no layer whose intensity could be edited.
    EXPECT_FALSE(panel.intensityRow().isVisible());
    EXPECT_TRUE(panel.tiles().front()->isSelected());  // "None"
    saveScreenshot(panel, "filter_panel_empty");

    QTest::mouseClick(&panel.addLayerButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(panel.chips().size(), 1u);
    EXPECT_TRUE(panel.chips()[0]->text().startsWith(QStringLiteral("L1 ")));
    EXPECT_TRUE(panel.intensityRow().isVisible());
    EXPECT_EQ(panel.intensityText(), QStringLiteral("100%"));
    // Counts the selected tiles instead of naming one: whichever filter the new layer got, exactly
    // one tile may carry the ring.
    const auto ringed = std::count_if(panel.tiles().begin(), panel.tiles().end(),
                                      [](FilterThumbnailButton* tile) { return tile->isSelected(); });
    EXPECT_EQ(ringed, 1);
    saveScreenshot(panel, "filter_panel_layer");

    // A drag of a layer made without an undo step: exactly one step, which restores 1.0.
    editor->undo();
    const Uuid layer = addSegment(EffectType::filter);
    // The panel follows the editor's selection and adding a segment this way does not select it,
    // so the selection is set by hand and events run before the drag.
    editor->selectedEffectSegmentId().set(layer);
    QApplication::processEvents();
    // Taken here and not assumed to be zero, because the click and the undo above have already
    // used the history.
    const size_t before = undoCount();
    drag(panel.intensitySlider(), {900, 700, 500});
    EXPECT_EQ(undoCount(), before + 1);
    // Position 500 comes out as 0.8 through the slider's arithmetic, so the comparison allows a
    // rounding difference. After the undo the old value is restored and not computed, so that one
    // is compared exactly.
    EXPECT_FLOAT_EQ(segment(layer).filterIntensity, 0.8f);
    EXPECT_EQ(panel.intensityText(), QStringLiteral("80%"));
    // Covers everything since addSegment() drained the list: the selection, the press, three moves
    // and the release. Four requests are one more than the number of positions.
    EXPECT_EQ(takeRebuilds().size(), 4u);
    editor->undo();
    EXPECT_EQ(segment(layer).filterIntensity, 1.0f);

    // A drag cut short by the panel hiding ends its live edit.
    panel.intensitySlider().setSliderDown(true);
    // The press alone opens the live edit, before any movement. Hiding the panel then has to end
    // it, since no release has come; otherwise the segment would stay listed as being edited.
    EXPECT_TRUE(editor->activeEffectSegmentLiveEdits().contains(layer));
    panel.hide();
    EXPECT_TRUE(editor->activeEffectSegmentLiveEdits().empty());
    panel.intensitySlider().setSliderDown(false);
    panel.show();

    // A favourite under the favourites tab, and the close glyph.
    QTest::mouseClick(panel.tiles()[1]->heart(), Qt::LeftButton);
    QTest::mouseClick(panel.tabs()[1], Qt::LeftButton);
    QApplication::processEvents();
    // The tab shows the one favourite with another tile ahead of it, so the favourite sits at
    // index 1. The assertion stops the test before that index is used on a shorter list.
    ASSERT_EQ(panel.tiles().size(), 2u);
    EXPECT_TRUE(panel.tiles()[1]->isFavorite());
    QTest::mouseClick(&panel.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
}

TEST_F(InspectorPanelsTest, EffectSettingsShowTheControlsOfEachType) {
    openProject(10);
    // What the settings panel must show for one effect type: slider labels in order, the number of
    // style and zoom preset buttons, and whether there is a note.
    struct Case {
        EffectType type;
        std::vector<const char*> sliders;
        size_t styleButtons;
        size_t zoomButtons;
        bool note;
    };
    // A filter gets no controls in this panel, and fade to black gets a note in place of controls.
    // Only light leak has style buttons and only zoom/pan has preset buttons among these rows.
    const Case cases[] = {
        {EffectType::filter, {}, 0, 0, false},
        {EffectType::blur, {"Intensity"}, 0, 0, false},
        {EffectType::shake, {"Intensity", "Frequency"}, 0, 0, false},
        {EffectType::lightLeak, {"Intensity"}, 4, 0, false},
        {EffectType::zoomPan, {"Amount"}, 0, 4, false},
        {EffectType::flash, {"Intensity"}, 0, 0, false},
        {EffectType::fadeToBlack, {}, 0, 0, true},
    };
    for (const Case& c : cases) {
        const std::string name(enumToString(c.type));
        SCOPED_TRACE(name);
        // The project is opened once, so the segments pile up over the loop. Each panel is given
        // its own segment by id and must not be disturbed by the earlier ones.
        const Uuid id = addSegment(c.type);
        InlineEffectSettingsPanel panel(*editor, segment(id));
        show(panel, 520);
        EXPECT_EQ(panel.titleText(), qText(name + " Settings"));
        // Fatal, because the loop below asks for a label by index for each expected slider.
        ASSERT_EQ(panel.sliders().size(), c.sliders.size());
        for (size_t i = 0; i < c.sliders.size(); ++i)
            EXPECT_EQ(panel.sliderLabel(i), QString::fromUtf8(c.sliders[i]));
        EXPECT_EQ(panel.styleButtons().size(), c.styleButtons);
        EXPECT_EQ(panel.zoomPresetButtons().size(), c.zoomButtons);
        EXPECT_EQ(panel.noteLabel() != nullptr, c.note);
        // Type names can hold slashes and spaces. A slash would make the screenshot path point
        // into a folder that is never created, so a name such as "a/b c" is saved as "a_b_c".
        std::string file = "effect_settings_" + name;
        std::replace(file.begin(), file.end(), '/', '_');
        std::replace(file.begin(), file.end(), ' ', '_');
        saveScreenshot(panel, file);
    }
}

TEST_F(InspectorPanelsTest, EffectSettingsSlidersAndStylesWriteThroughTheEditor) {
    openProject(10);
    const Uuid id = addSegment(EffectType::lightLeak);
    // Starts on style 2 so that the panel has something other than the first button to read back,
    // and so that the click on button 0 is a real change. Index 0 is the segment just added, the
    // only one here.
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.effectSegments[0].lightLeakStyle = 2; });
    InlineEffectSettingsPanel panel(*editor, segment(id));
    show(panel, 520);
    // The selected style is recognised by its white text.
    EXPECT_EQ(panel.styleButtons()[2]->look().text, QColor(Qt::white));
    QTest::mouseClick(panel.styleButtons()[0], Qt::LeftButton);
    EXPECT_EQ(segment(id).lightLeakStyle, 0);
    EXPECT_EQ(undoCount(), 1u);
    // Takes the style click back, so the count of 1 after the drag belongs to the drag alone.
    editor->undo();

    // Passes through the bottom and the middle before ending at the top. The undo must go back to
    // the value before the press, 0.6, and not to one of the positions on the way.
    drag(*panel.sliders()[0], {0, 500, 1000});
    EXPECT_EQ(undoCount(), 1u);
    EXPECT_EQ(segment(id).lightLeakIntensity, 1.0f);
    EXPECT_EQ(panel.sliderValueText(0), QStringLiteral("1.0"));
    editor->undo();
    EXPECT_EQ(segment(id).lightLeakIntensity, 0.6f);

    // A drag cut short by the panel hiding ends its live edit.
    panel.sliders()[0]->setSliderDown(true);
    // No move has been made, so the hide must end an edit in which the value never changed.
    EXPECT_TRUE(editor->activeEffectSegmentLiveEdits().contains(id));
    panel.hide();
    EXPECT_FALSE(editor->activeEffectSegmentLiveEdits().contains(id));
    panel.sliders()[0]->setSliderDown(false);
}

TEST_F(InspectorPanelsTest, ZoomPanRowsReadTheKeyframesBackAndWriteOnATap) {
    openProject(10);
    const Uuid id = addSegment(EffectType::zoomPan);
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) {
        // The keyframes lie at the segment's start and end, 1 and 5. Both rectangles are half the
        // frame in size, which reads back as an amount of 1 / 0.5 = 2.0. Only x changes, from 0 to
        // 0.5, and that is recognised as panLeft.
        p.effectSegments[0].zoomKeyframes = {{Uuid::random(), 1, {{0, 0.25}, {0.5, 0.5}}, 0},
                                             {Uuid::random(), 5, {{0.5, 0.25}, {0.5, 0.5}}, 0}};
    });
    InlineEffectSettingsPanel panel(*editor, segment(id));
    show(panel, 520);
    EXPECT_EQ(panel.zoomState(), (ZoomPanState{ZoomPanPreset::panLeft, 2.0f}));
    EXPECT_EQ(panel.sliderValueText(0), QStringLiteral("2.0"));
    // The tap keeps the amount of 2.0: the last rectangle is again half the frame in size, now
    // centred, with its origin at (1 - 0.5) / 2 = 0.25 on both axes.
    QTest::mouseClick(panel.zoomPresetButtons()[0], Qt::LeftButton);
    EXPECT_EQ(segment(id).zoomKeyframes[1].rect, (model::Rect{{0.25, 0.25}, {0.5, 0.5}}));
    saveScreenshot(panel, "effect_settings_zoom_in");
}

TEST_F(InspectorPanelsTest, EffectsPanelCardsAddAtThePlayheadAndPiPStaysPressable) {
    openProject(10);
    // The playhead decides where a pressed card puts its segment; at 2, the end of 7 checked below
    // means a length of 5 seconds.
    setPlayhead(2);
    int pipRequests = 0;
    InlineEffectsPanel panel(
        *editor, false, [&] { ++pipRequests; }, [] {});
    show(panel, 760);
    ASSERT_EQ(panel.cards().size(), 14u);
    EXPECT_EQ(panel.cards().back()->label(), QStringLiteral("PiP"));
    saveScreenshot(panel, "effects_panel");

    QTest::mouseClick(panel.cards()[0], Qt::LeftButton);  // Blur
    ASSERT_EQ(project().effectSegments.size(), 1u);
    EXPECT_EQ(project().effectSegments[0].effectType, EffectType::blur);
    EXPECT_EQ(project().effectSegments[0].endTime, 7);
    // The PiP card calls its callback and adds no segment. The segment count is checked once more
    // at the end, after this click and the tab switch, and must still be 1.
    QTest::mouseClick(panel.cards().back(), Qt::LeftButton);
    EXPECT_EQ(pipRequests, 1);

    QTest::mouseClick(panel.tabs()[3], Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(panel.cards().size(), 4u);
    EXPECT_EQ(panel.cards()[0]->label(), QStringLiteral("Flash"));
    EXPECT_EQ(project().effectSegments.size(), 1u);
}

TEST_F(InspectorPanelsTest, TransitionsPanelOffersOtherLayoutsAndAdds) {
    openProject(10, 2);
    // Gives the project a known layout before its first transition, which the panel shows as the
    // one to go from.
    editor->changeProjectWithoutUndo(
        [](model::TimelineProject& p) { p.transitionStartLayout = initialTransitionTarget(); });
    InlineTransitionsPanel panel(
        *editor, [] {}, hexColor("DD2B23"));
    show(panel, 760);
    EXPECT_EQ(panel.fromText(), QStringLiteral("Camera"));
    ASSERT_EQ(panel.targetPicker().count(), 4);
    EXPECT_EQ(panel.targetPicker().currentText(), QStringLiteral("Screen"));
    saveScreenshot(panel, "transitions_panel");

    // Picks a style other than by default, to see below that the choice outlives the add.
    QTest::mouseClick(panel.styleCards()[1], Qt::LeftButton);
    // The panel must follow the playhead before the button is pressed, hence the event run after
    // this line.
    setPlayhead(3);
    QApplication::processEvents();
    QTest::mouseClick(&panel.addButton(), Qt::LeftButton);
    ASSERT_EQ(project().layoutTransitions.size(), 1u);
    EXPECT_EQ(project().layoutTransitions[0].duration, 0.4);
    // The layout in force at the playhead is now the target of the transition just added. Screen
    // therefore becomes the starting side and may no longer be the current choice in the picker.
    EXPECT_EQ(panel.fromText(), QStringLiteral("Screen"));
    EXPECT_EQ(panel.selectedStyle(), model::LayoutTransitionStyle::cardFlip);
    EXPECT_NE(panel.targetPicker().currentText(), QStringLiteral("Screen"));
}

TEST_F(InspectorPanelsTest, LayoutInspectorLocksTheArrangementWhileTransitionsExist) {
    openProject(10, 2);
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) {
        // The project itself is side by side while its transition leads to a vertical stack. Stack
        // controls that show up must therefore come from the transition and not from the project's
        // arrangement.
        p.layout.arrangement = model::Arrangement::sideBySide;
        model::LayoutTransitionSegment transition;
        transition.time = 1;
        transition.duration = 0.5;
        transition.toLayout = {model::VideoLayout::LayoutMode::vertical, 0.55,
                               model::VideoLayout::StackOrder::screenOnTop, true};
        p.layoutTransitions = {transition};
    });
    // The transition ends at 1 + 0.5 = 1.5, so at 4 its target layout is the one in force, with a
    // stack ratio of 0.55 shown as 55%.
    setPlayhead(4);
    auto* inspector = new LayoutInspector(*editor);
    Sidebar sidebar(inspector);
    show(sidebar, 300);
    EXPECT_TRUE(inspector->lockLine().isVisible());
    EXPECT_TRUE(inspector->stackedBlock().isVisible());
    EXPECT_EQ(inspector->screenText(), QStringLiteral("55%"));
    // Locked tiles are all disabled, but the selected one keeps full opacity so that the current
    // arrangement can still be read.
    for (InspectorTile* tile : inspector->arrangementTiles()) {
        EXPECT_FALSE(tile->isEnabled());
        EXPECT_EQ(tile->toolTip(), QStringLiteral("Remove layout transitions to change arrangement"));
        EXPECT_EQ(tile->opacity(), tile->isSelected() ? 1.0 : 0.45);
    }
    saveScreenshot(sidebar, "layout_inspector_locked");

    // The slider writes to the layout in force, which is the transition's target: position 500
    // becomes a ratio of 0.5 there, and the two moves make one undo step.
    drag(inspector->screenSlider(), {300, 500});
    EXPECT_DOUBLE_EQ(project().layoutTransitions[0].toLayout.stackRatio, 0.5);
    EXPECT_EQ(undoCount(), 1u);
}

TEST_F(InspectorPanelsTest, LayoutInspectorQuickPresetsOnAStackedVerticalProject) {
    openProject(10, 2);
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) {
        p.layout.canvasFormat = model::CanvasOrientation::vertical;
        p.layout.arrangement = model::Arrangement::stacked;
    });
    auto* inspector = new LayoutInspector(*editor);
    Sidebar sidebar(inspector);
    show(sidebar, 300);
    EXPECT_TRUE(inspector->quickPresets().isVisible());
    EXPECT_FALSE(inspector->lockLine().isVisible());
    ASSERT_EQ(inspector->arrangementTiles().size(), 2u);
    saveScreenshot(sidebar, "layout_inspector_stacked_vertical");

    // The percentage is read without running events, so the text has to change within the click
    // itself. Visibility after the next preset is checked only after events have run.
    QTest::mouseClick(inspector->quickPresetTiles()[3], Qt::LeftButton);  // "Talking Head"
    EXPECT_EQ(inspector->screenText(), QStringLiteral("30%"));
    QTest::mouseClick(inspector->quickPresetTiles()[2], Qt::LeftButton);  // "Product Demo"
    QApplication::processEvents();
    EXPECT_FALSE(inspector->stackedBlock().isVisible());
    EXPECT_EQ(undoCount(), 2u);  // one step a preset

    QTest::mouseClick(inspector->canvasTiles()[0], Qt::LeftButton);
    EXPECT_EQ(project().layout.canvasFormat, model::CanvasOrientation::horizontal);
}

TEST_F(InspectorPanelsTest, AutoZoomInspectorShowsItsControlsOnlyWithEventsAndWhenOn) {
    openProject(20, 2);
    auto* inspector = new AutoZoomInspector(*editor);
    Sidebar sidebar(inspector);
    show(sidebar, 300);
    EXPECT_TRUE(inspector->hint().isVisible());
    EXPECT_FALSE(inspector->enableToggle().isVisible());
    saveScreenshot(sidebar, "auto_zoom_no_events");

    // Five clicks on one spot at 1, 4, 7, 10 and 13 seconds, all inside the 20 second project.
    // Events make the toggle available, but the settings stay hidden until it is switched on.
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) {
        for (int i = 0; i < 5; ++i)
            p.cursorEvents.push_back({1.0 + 3 * i, {0.3, 0.4}, model::CursorEvent::EventType::click});
    });
    QApplication::processEvents();
    EXPECT_FALSE(inspector->hint().isVisible());
    EXPECT_FALSE(inspector->settings().isVisible());
    inspector->enableToggle().click();
    QApplication::processEvents();
    EXPECT_TRUE(project().autoZoomEnabled);
    EXPECT_TRUE(inspector->settings().isVisible());
    QTest::mouseClick(inspector->presetButtons()[4], Qt::LeftButton);  // Cinematic
    EXPECT_EQ(inspector->zoomText(), QStringLiteral("1.8x"));
    EXPECT_EQ(inspector->speedText(), QStringLiteral("0.6s"));
    // Compared with the project's own count, so the test does not depend on how many keyframes the
    // preset generates.
    EXPECT_EQ(inspector->keyframeText(), qText(std::to_string(project().zoomKeyframes.size()) + " keyframes"));
    saveScreenshot(sidebar, "auto_zoom_cinematic");
}

// Runs the background inspector with its dialogs replaced, so a click that would open a picker or
// an alert returns at once.
class BackgroundInspectorTest : public InspectorPanelsTest {
protected:
    // The callbacks read nextChoice and nextColor when they are called, not when they are made, so
    // a test sets them just before its click. They capture the fixture, and alerts are kept as
    // "title: message".
    BackgroundInspectorDialogs fakeDialogs() {
        BackgroundInspectorDialogs dialogs;
        dialogs.choosePNG = [this](QWidget*) { return nextChoice; };
        dialogs.chooseColor = [this](QWidget*, const QColor&) { return nextColor; };
        dialogs.presentAlert = [this](QWidget*, const QString& title, const QString& message) {
            alerts.push_back(title + ": " + message);
        };
        return dialogs;
    }
    // Returns the path even if writing failed: a fatal assertion cannot be used in a function that
    // returns a value, so the failure is only recorded.
    fs::path writeFile(const std::string& name, const std::string& bytes) {
        const fs::path file = movies / "picked" / name;
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(writeFileAtomically(file, bytes));
        return file;
    }

    // The label for the frame the application's exporter plans for the project as it is now.
    QString exportersCanvasText() const {
        // If the exporter plans no frame, the text returned can equal no canvas label, so the
        // comparison fails with a readable reason.
        const std::optional<model::Size> frame = exporter::testing::preparedRenderSize(project());
        if (!frame)
            return QStringLiteral("(the export stops before it plans a frame)");
        return QStringLiteral("Canvas %1x%2").arg(int(frame->width)).arg(int(frame->height));
    }

    BackgroundInspectorDialogs::Choice nextChoice;
    std::optional<QColor> nextColor;
    std::vector<QString> alerts;
};

TEST_F(BackgroundInspectorTest, ImportFailuresReachTheAlertAndAnImageShowsItsRow) {
    openProject(10, 2);
    auto* inspector = new BackgroundInspector(*editor, fakeDialogs());
    Sidebar sidebar(inspector);
    show(sidebar, 300);
    EXPECT_FALSE(inspector->lookSection().isVisible());
    EXPECT_EQ(inspector->imageButton().text(), QStringLiteral("Upload PNG"));
    saveScreenshot(sidebar, "background_none");

    // The name ends in .png but the bytes are no picture, so the import has to fail on the
    // content.
    nextChoice.files = {writeFile("broken.png", "no picture here")};
    QTest::mouseClick(&inspector->imageButton(), Qt::LeftButton);
    EXPECT_EQ(alerts, std::vector{QStringLiteral("Background Import Failed: Could not read this image.")});
    EXPECT_FALSE(inspector->customImageRow().isVisible());

    // A real picture this time. The alert count must stay at 1, the one from the broken file.
    graphics::Frame frame = graphics::Frame::allocate(320, 180);
    frame.fill(0xFF3366AAu);
    nextChoice.files = {writeFile("Studio.png", graphics::encodePng(frame).value())};
    QTest::mouseClick(&inspector->imageButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(inspector->customImageRow().isVisible());
    EXPECT_EQ(inspector->customImageNameText(), QStringLiteral("Studio.png"));
    EXPECT_EQ(inspector->imageButton().text(), QStringLiteral("Replace PNG"));
    EXPECT_TRUE(inspector->lookSection().isVisible());
    saveScreenshot(sidebar, "background_custom_image");

    // The image was the whole background, so removing it hides the look section along with the
    // image row.
    QTest::mouseClick(&inspector->removeImageButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(inspector->customImageRow().isVisible());
    EXPECT_FALSE(inspector->lookSection().isVisible());
}

TEST_F(BackgroundInspectorTest, PresetsSectionsAndColourWells) {
    openProject(10, 2);
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) {
        p.cursorEvents = {{1, {0.5, 0.5}, model::CursorEvent::EventType::click}};
    });
    auto* inspector = new BackgroundInspector(*editor, fakeDialogs());
    Sidebar sidebar(inspector);
    show(sidebar, 300);
    EXPECT_TRUE(inspector->presetButtons()[0]->isSelected());
    EXPECT_TRUE(inspector->cursorSection().isVisible());

    QTest::mouseClick(inspector->presetButtons()[15], Qt::LeftButton);  // "Frosted Dark"
    QApplication::processEvents();
    EXPECT_TRUE(inspector->frostedRows().isVisible());
    EXPECT_TRUE(inspector->presetButtons()[15]->isSelected());
    nextColor = QColor(255, 128, 0);
    // Drains the earlier rebuilds, so the empty list checked after the click shows that a tint
    // change asks for none.
    takeRebuilds();
    QTest::mouseClick(&inspector->tintWell(), Qt::LeftButton);
    // 255, 128 and 0 are FF, 80 and 00 in hexadecimal.
    EXPECT_EQ(project().background.frostedTintColor, "#FF8000");
    EXPECT_TRUE(takeRebuilds().empty());
    inspector->particleToggle().click();
    QApplication::processEvents();
    EXPECT_TRUE(inspector->particleRows().isVisible());
    EXPECT_EQ(inspector->particleOpacityText(), QStringLiteral("30%"));
    saveScreenshot(sidebar, "background_frosted_particles");

    // The fourth undo step, after the frosted preset, the tint and the particle toggle.
    QTest::mouseClick(inspector->presetButtons()[1], Qt::LeftButton);  // "Dark Blue"
    QApplication::processEvents();
    EXPECT_FALSE(inspector->frostedRows().isVisible());
    EXPECT_TRUE(inspector->lookSection().isVisible());
    // Each click above was one undo step; a drag of a slider is one in all.
    EXPECT_EQ(undoCount(), 4u);
    // A copy, not a reference, because the drag below changes the project's background and the
    // undo is compared with this state. Once the inset is changed the background matches no
    // preset, so none may stay selected.
    const model::VideoBackground darkBlue = project().background;
    drag(inspector->insetSlider(), {200, 500});
    for (BackgroundPresetButton* button : inspector->presetButtons())
        EXPECT_FALSE(button->isSelected()) << button->name().toStdString();
    EXPECT_EQ(undoCount(), 5u);
    editor->undo();
    EXPECT_EQ(project().background, darkBlue);
}

// The label names the movie's frame, as the export plans it from the project's files, whatever size
// the preview renders at: a canvas tile pressed in the layout inspector turns it, and a recording
// smaller than the quality holds it down. No load measured these files: the window was opened on a
// project as a reopened one is.
TEST_F(BackgroundInspectorTest, TheCanvasLabelNamesTheMoviesFrameOnEitherCanvas) {
    struct Case {
        const char* name;
        int width;
        int height;  // 0: no file
        QString horizontal;
        QString vertical;
    };
    // The recording caps the frame: at 1080p quality a 960x540 camera still gives 960x540. A
    // 540x960 picture gives the same two frames, as the canvas and not the recording decides which
    // way the frame lies.
    const Case cases[] = {
        {"a 1080p camera", 1920, 1080, QStringLiteral("Canvas 1920x1080"), QStringLiteral("Canvas 1080x1920")},
        {"a smaller camera holds the movie down", 960, 540, QStringLiteral("Canvas 960x540"),
         QStringLiteral("Canvas 540x960")},
        {"an upright phone picture", 540, 960, QStringLiteral("Canvas 960x540"), QStringLiteral("Canvas 540x960")},
        {"no recording to read: the quality's frame", 0, 0, QStringLiteral("Canvas 1920x1080"),
         QStringLiteral("Canvas 1080x1920")},
    };
    const fs::path folder = glimra::testing::makeTempFolder("canvas-label");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the last row this names 0x0.mov, which is never written, so the clip refers to a
        // file that does not exist.
        const fs::path file = folder / (std::to_string(c.width) + "x" + std::to_string(c.height) + ".mov");
        if (c.height > 0) {
            glimra::testing::TestClipSpec spec;
            spec.width = c.width;
            spec.height = c.height;
            spec.audio = false;
            ASSERT_EQ(glimra::testing::writeTestClip(file, spec), "");
        }
        model::TimelineClip clip = editor::testing::makeClip(0, 1);
        clip.sourceURL = model::Url::fileUrl(file.string());
        clip.sourceDuration = 1;
        model::TimelineProject project = model::TimelineProject::makeNew("Canvas");
        project.quality = model::VideoQuality::hd1080;
        project.tracks = {editor::testing::makeTrack(model::TrackType::primary, {clip})};
        openProject(project);

        // Both inspectors share one editor under one parent, so a canvas tile pressed in the first
        // has to reach the label in the second. The sidebar owns them and goes at the end of each
        // round, before the next project opens.
        auto* column = new QWidget;
        auto* rows = new QVBoxLayout(column);
        auto* layout = new LayoutInspector(*editor);
        auto* background = new BackgroundInspector(*editor, fakeDialogs());
        rows->addWidget(layout);
        rows->addWidget(background);
        Sidebar sidebar(column);
        show(sidebar, 300);
        // Horizontal comes last, so the screenshot after the loop shows the horizontal canvas.
        for (const bool vertical : {true, false}) {
            QTest::mouseClick(layout->canvasTiles()[vertical ? 1 : 0], Qt::LeftButton);
            QApplication::processEvents();
            // The local variable hides the fixture's project(), hence the explicit this.
            ASSERT_EQ(this->project().layout.canvasFormat,
                      vertical ? model::CanvasOrientation::vertical : model::CanvasOrientation::horizontal);
            EXPECT_EQ(background->canvasText().toStdString(), (vertical ? c.vertical : c.horizontal).toStdString())
                << "the preview renders at " << editor->actualRenderSize().value().width << " x "
                << editor->actualRenderSize().value().height;
            // Only rows with a recording on disk are compared with the exporter; the other relies
            // on the expected text alone.
            if (c.height > 0) {
                EXPECT_EQ(background->canvasText().toStdString(), exportersCanvasText().toStdString());
            }
        }
        if (c.width == 1920)
            saveScreenshot(sidebar, "background_canvas_label_horizontal");
    }
}

}  // namespace
}  // namespace glimra::inspectors
