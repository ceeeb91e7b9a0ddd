/*
 * Checks the rules behind the automatic zoom controls on a real project editor: switching on
 * generates keyframes from the recorded cursor events, switching off empties them, and presets or
 * single controls rewrite the configuration. Each real change is one undo step with one preview
 * rebuild; writing an equal value does neither.
 */
#include <gtest/gtest.h>

#include "Glimra/inspectors/core/auto_zoom_rules.h"
#include "tests/inspectors/core/inspector_fixture.h"

namespace glimra::inspectors {
namespace {

using Preset = model::AutoZoomConfig::AutoZoomPreset;

class AutoZoomRulesTest : public testing::InspectorFixture {
protected:
    void SetUp() override {
        openProject(30, 2);
        std::vector<model::CursorEvent> events;
        // Six clicks, at 2, 6, 10, 14, 18 and 22, moving from 0.2 to 0.7 across the picture. They
        // give the generator something to zoom on.
        for (int i = 0; i < 6; ++i)
            events.push_back({2.0 + 4.0 * i, {0.2 + 0.1 * i, 0.5}, model::CursorEvent::EventType::click});
        editor->changeProjectWithoutUndo([&](model::TimelineProject& p) { p.cursorEvents = events; });
        // Throws away the rebuild requests made by the setup, so that a test counts only its own.
        takeRebuilds();
    }
    const model::AutoZoomConfig& config() { return project().autoZoomConfig; }
};

TEST_F(AutoZoomRulesTest, TheToggleRegeneratesOrEmptiesTheKeyframesAndKeepsTheConfiguration) {
    autoZoomPresetChosen(*editor, Preset::tutorial);
    const model::AutoZoomConfig chosen = config();
    autoZoomToggled(*editor, true);
    const size_t generated = project().zoomKeyframes.size();
    EXPECT_GT(generated, 0u);

    autoZoomToggled(*editor, false);
    EXPECT_TRUE(project().zoomKeyframes.empty());
    EXPECT_EQ(config(), chosen);

    autoZoomToggled(*editor, true);
    EXPECT_EQ(project().zoomKeyframes.size(), generated);
    // The choice of the preset and the three toggles, each asking for one rebuild.
    EXPECT_EQ(takeRebuilds(), std::vector(4, PreviewRebuildReason::visualStyle));
    EXPECT_EQ(undoCount(), 4u);  // one step a change
    // Takes back only the last toggle, and with it both the keyframes and the switch, since one
    // step holds them together.
    editor->undo();
    EXPECT_TRUE(project().zoomKeyframes.empty());
    EXPECT_FALSE(project().autoZoomEnabled);
}

TEST_F(AutoZoomRulesTest, PresetsWriteTheirWholeColumnAndFineControlsKeepThePreset) {
    autoZoomToggled(*editor, true);
    autoZoomPresetChosen(*editor, Preset::cinematic);
    EXPECT_TRUE(config().enableSmoothFollow);
    EXPECT_EQ(config().holdDuration, 2.5);
    EXPECT_EQ(config().regionGridSize, 3);
    EXPECT_EQ(zoomScaleText(config().clickZoomScale), "1.8x");
    EXPECT_EQ(zoomSpeedText(config().zoomInDuration), "0.6s");

    autoZoomPresetChosen(*editor, Preset::clickFocus);
    // A scale of 1.0 means no magnification, so this preset leaves typing and scrolling without
    // zoom.
    EXPECT_EQ(config().typingZoomScale, 1.0);
    EXPECT_EQ(config().scrollZoomScale, 1.0);

    autoZoomPresetChosen(*editor, Preset::tutorial);
    clickZoomScaleChanged(*editor, 2.2);
    // The tutorial values with just the one scale replaced: a fine control must touch neither the
    // other fields nor the preset's name.
    model::AutoZoomConfig expected = model::AutoZoomConfig::forPreset(Preset::tutorial);
    expected.clickZoomScale = 2.2;
    EXPECT_EQ(config(), expected);
    zoomInDurationChanged(*editor, 0.9);
    EXPECT_EQ(config().zoomInDuration, 0.9);
    EXPECT_EQ(config().preset, Preset::tutorial);
    // One toggle, three presets and two fine controls.
    EXPECT_EQ(undoCount(), 6u);  // one step a change

    takeRebuilds();
    clickZoomScaleChanged(*editor, 2.2);  // unchanged: nothing
    EXPECT_TRUE(takeRebuilds().empty());
}

TEST_F(AutoZoomRulesTest, RegenerateReplacesTheKeyframesWithAFreshListOfTheSameCount) {
    autoZoomToggled(*editor, true);
    const std::vector<model::ZoomPanKeyframe> before = project().zoomKeyframes;
    regenerateAutoZoom(*editor);
    ASSERT_EQ(project().zoomKeyframes.size(), before.size());
    // An equal count could also come from doing nothing; the new id of the first keyframe shows
    // that the list was really made again.
    EXPECT_NE(project().zoomKeyframes.front().id, before.front().id);
    EXPECT_EQ(cursorEventCountText(project().cursorEvents.size()), "6 events");
    EXPECT_EQ(zoomKeyframeCountText(2), "2 keyframes");
    EXPECT_EQ(autoZoomPresetDescription(Preset::clickFocus),
              "Zoom only on clicks \u2014 ignores typing and scroll events.");
}

}  // namespace
}  // namespace glimra::inspectors
