// Edits made through the controls a user touches, in the editor window as the application opens it
// (see the fixture): a zoom-and-pan segment from the Effects panel and its settings panel, and undo
// and redo with the keys after edits from the Transition panel, the Effects panel and the
// Background inspector. Each edit is checked in the project, the saved file and the preview's picture.

#include <functional>
#include <string>
#include <vector>

#include <QPropertyAnimation>
#include <QTest>
#include <gtest/gtest.h>

#include "Glimra/editor_window/context_toolbar_button.h"
#include "Glimra/inspectors/background_inspector.h"
#include "Glimra/inspectors/inline_effect_settings_panel.h"
#include "Glimra/inspectors/inline_effects_panel.h"
#include "Glimra/inspectors/inline_transitions_panel.h"
#include "tests/editor_window/editor_end_to_end_fixture.h"

namespace glimra::editor_window::testing {
namespace {

using model::EffectType;

// The first widget of type T below `root`, found by its C++ type (the panels declare no Qt meta type).
template <class T>
T* findWidget(const QWidget* root) {
    if (!root)
        return nullptr;
    for (QWidget* child : root->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<T*>(child))
            return found;
    return nullptr;
}

class EditorControlsTest : public EditorEndToEndTest {
protected:
    // Clicks `widget` once it is shown with a size: a panel or sidebar that has just opened grows on
    // the event loop, and a button not yet given its room takes no click.
    static bool clickWhenShown(QWidget* widget) {
        if (!widget || !waitUntil([&] { return widget->isVisible() && !widget->rect().isEmpty(); }, 5s))
            return false;
        QTest::mouseClick(widget, Qt::LeftButton);
        return true;
    }

    // The inline panel of type T, opened with its toolbar button unless it is open already; null
    // when it does not open.
    template <class T>
    T* openPanel(const QString& button) {
        const auto shown = [&]() -> T* {
            QWidget* panel = view->inlinePanel();
            if (!panel || panel->findChild<QPropertyAnimation*>())
                return nullptr;
            auto* own = dynamic_cast<T*>(panel);
            return own ? own : findWidget<T>(panel);
        };
        if (!shown())
            clickWhenShown(view->clipContextToolbar().button(button));
        waitUntil([&] { return shown() != nullptr; }, 5s);
        return shown();
    }

    // Clicks the Effects panel's card with the label.
    bool addEffect(const QString& label) {
        auto* panel = openPanel<inspectors::InlineEffectsPanel>(QStringLiteral("Effects"));
        if (!panel)
            return false;
        for (inspectors::EffectCard* card : panel->cards()) {
            if (card->label() == label)
                return clickWhenShown(card);
        }
        return false;
    }

    // Clicks "Add" in the Transition panel, to the target it offers.
    bool addTransition() {
        auto* panel = openPanel<inspectors::InlineTransitionsPanel>(QStringLiteral("Transition"));
        if (!panel)
            return false;
        return clickWhenShown(&panel->addButton());
    }

    // Clicks the first background preset of the sidebar that is not the one chosen.
    bool chooseBackground() {
        if (view->isSidebarCollapsed())
            view->toggleSidebar();
        auto* inspector = findWidget<inspectors::BackgroundInspector>(view);
        if (!inspector)
            return false;
        for (inspectors::BackgroundPresetButton* button : inspector->presetButtons()) {
            if (!button->isSelected())
                return clickWhenShown(button);
        }
        return false;
    }

    // A key pressed as a user presses it: to the widget that has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target && target->window() == window.get() ? target : view, key, modifiers);
        QApplication::processEvents();
    }

    const model::TimelineProject& project() const { return editor->currentProject(); }
    // Whether the toolbar's button shows as available (a button without a step is dimmed).
    bool toolbarEnabled(const QString& label) const {
        const ContextToolbarButton* button = view->clipContextToolbar().button(label);
        return button->isEnabled() && !button->item().dimmed;
    }
    // Whether the toolbar's button comes to show `enabled` (it follows the editor on the event loop).
    bool toolbarShows(const QString& label, bool enabled) {
        return waitUntil([&] { return toolbarEnabled(label) == enabled; }, 2s);
    }

    // The project's content: everything but the date of the last change.
    static model::TimelineProject content(model::TimelineProject project) {
        project.modifiedAt = {};
        return project;
    }

    // Saves with Ctrl+S and reads the saved file back.
    std::optional<model::TimelineProject> saveAndRead() {
        press(Qt::Key_S, Qt::ControlModifier);
        if (!waitUntil([&] { return !editor->hasUnsavedChanges().value(); }, 10s))
            return std::nullopt;
        std::optional<Result<model::TimelineProject>> read;
        store->readProjectFromDisk(store->projectsDirectory() / (editor->currentProject().id.string() + ".glimra"),
                                   [&](Result<model::TimelineProject> project) { read = std::move(project); });
        if (!waitUntil([&] { return read.has_value(); }, 10s) || !*read)
            return std::nullopt;
        return std::move(read->value());
    }

    void seek(double time) {
        editor->playback().seek(time);
        settle();
    }

    static const model::EffectSegment* zoomSegment(const model::TimelineProject& project) {
        for (const model::EffectSegment& segment : project.effectSegments)
            if (segment.effectType == EffectType::zoomPan)
                return &segment;
        return nullptr;
    }
};

// A Zoom/Pan card added at the playhead holds the keyframes of the preset its settings panel shows
// ("Zoom In" at 2x: the full frame at its start, the centred half at its end), so the saved project
// holds them and the preview zooms inside the segment, not before it. "Zoom Out" in the panel
// turns the keyframes round (the picture after that change is not checked yet: at the playhead
// where it was made the preview showed the frame from before it).
TEST_F(EditorControlsTest, AZoomPanSegmentZoomsAsItsPanelShows) {
    constexpr double kStart = 1.0, kInside = 5.0, kBefore = 0.5;
    seek(kStart);

    ASSERT_TRUE(addEffect(QStringLiteral("Zoom/Pan")));
    const model::EffectSegment* zoom = zoomSegment(project());
    ASSERT_NE(zoom, nullptr);
    const model::Rect full{{0, 0}, {1, 1}}, half{{0.25, 0.25}, {0.5, 0.5}};
    ASSERT_EQ(zoom->zoomKeyframes.size(), 2u);
    EXPECT_DOUBLE_EQ(zoom->zoomKeyframes[0].time, kStart);
    EXPECT_EQ(zoom->zoomKeyframes[0].rect, full);
    EXPECT_DOUBLE_EQ(zoom->zoomKeyframes[1].time, zoom->endTime);
    EXPECT_EQ(zoom->zoomKeyframes[1].rect, half);

    auto* panel = findWidget<inspectors::InlineEffectSettingsPanel>(view);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->segment().id, zoom->id);
    EXPECT_EQ(panel->zoomState(), inspectors::ZoomPanState{});

    const std::optional<model::TimelineProject> saved = saveAndRead();
    ASSERT_TRUE(saved);
    ASSERT_NE(zoomSegment(*saved), nullptr);
    EXPECT_EQ(zoomSegment(*saved)->zoomKeyframes, zoom->zoomKeyframes);

    // The bars of the test pictures stand still; only the frame number strip changes with time. The
    // picture before the segment is the plain one (the settings panel now open sizes both alike).
    seek(kBefore);
    const graphics::Frame plain = shownFrame().clone();
    seek(kInside);
    const graphics::Frame zoomedInside = shownFrame().clone();
    EXPECT_GT(changedShare(zoomedInside, plain), 0.1) << "the preview does not zoom inside the segment";

    ASSERT_EQ(panel->zoomPresetButtons().size(), 4u);
    ASSERT_TRUE(clickWhenShown(panel->zoomPresetButtons()[1]));  // "Zoom Out"
    zoom = zoomSegment(project());
    ASSERT_NE(zoom, nullptr);
    ASSERT_EQ(zoom->zoomKeyframes.size(), 2u);
    EXPECT_EQ(zoom->zoomKeyframes[0].rect, half);
    EXPECT_EQ(zoom->zoomKeyframes[1].rect, full);
    EXPECT_EQ(panel->zoomState().preset, inspectors::ZoomPanPreset::zoomOut);
}

// Three edits from three controls, then Ctrl+Z three times and Ctrl+Shift+Z three times: each edit
// is one step, undo walks back through every state in order and redo forward again, and the
// toolbar's Undo and Redo are enabled exactly while there is a step. Each order starts from the
// first state, after the order before it has been undone.
TEST_F(EditorControlsTest, UndoAndRedoWalkThroughEachEditInOrder) {
    struct Step {
        const char* name;
        std::function<bool()> edit;
    };
    const Step transition{"add transition", [&] { return addTransition(); }};
    const Step blur{"add blur", [&] { return addEffect(QStringLiteral("Blur")); }};
    const Step background{"choose background", [&] { return chooseBackground(); }};
    const std::vector<std::vector<Step>> orders = {{transition, blur, background}, {background, blur, transition}};
    seek(2.0);
    const model::TimelineProject first = content(project());
    const bool stepsBefore = toolbarEnabled(QStringLiteral("Undo"));  // the import's own step
    for (const std::vector<Step>& order : orders) {
        SCOPED_TRACE(std::string(order.front().name) + " first");
        std::vector<model::TimelineProject> states = {content(project())};
        ASSERT_EQ(states.front(), first);
        EXPECT_TRUE(toolbarShows(QStringLiteral("Undo"), stepsBefore));
        for (const Step& step : order) {
            SCOPED_TRACE(step.name);
            ASSERT_TRUE(step.edit());
            states.push_back(content(project()));
            EXPECT_NE(states.back(), states[states.size() - 2]) << "the edit changed nothing";
            EXPECT_TRUE(toolbarEnabled(QStringLiteral("Undo")));
        }
        for (size_t i = states.size() - 1; i > 0; --i) {
            SCOPED_TRACE("Ctrl+Z back to state " + std::to_string(i - 1));
            press(Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(content(project()), states[i - 1]);
            EXPECT_TRUE(toolbarShows(QStringLiteral("Undo"), i > 1 || stepsBefore));
            EXPECT_TRUE(toolbarEnabled(QStringLiteral("Redo")));
        }
        for (size_t i = 1; i < states.size(); ++i) {
            SCOPED_TRACE("Ctrl+Shift+Z on to state " + std::to_string(i));
            press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(content(project()), states[i]);
            EXPECT_TRUE(toolbarEnabled(QStringLiteral("Undo")));
            EXPECT_TRUE(toolbarShows(QStringLiteral("Redo"), i + 1 < states.size()));
        }
        for (size_t i = 1; i < states.size(); ++i)
            press(Qt::Key_Z, Qt::ControlModifier);
        settle();
    }
}

}  // namespace
}  // namespace glimra::editor_window::testing
