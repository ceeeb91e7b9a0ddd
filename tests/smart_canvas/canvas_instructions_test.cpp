/*
 * Checks how canvas layouts become the render instructions of an export. The first test changes
 * the layout in mid-export and reads the result span by span: time ranges, layers, needed source
 * tracks and shadows. The second runs a table of layouts and camera situations through the
 * single-instruction builder. Both use the picture settings and the quarter turn below, and tell
 * the sources apart by track: 1 is the screen, 2 the camera.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/smart_canvas/core/canvas_instructions.h"
#include "tests/smart_canvas/rect_expectations.h"

namespace glimra::smart_canvas {
namespace {

using Layout = CanvasLayout;
using model::Rect;
using render::GlimraMultiTrackInstruction;
using Ids = std::vector<composition::TrackId>;

MediaTimeRange range(double start, double end) {
    return MediaTimeRange::fromStartEnd(MediaTime::fromSeconds(start), MediaTime::fromSeconds(end));
}

// With no inset, a lone camera panel fills the whole 1080x1920 canvas. The second effect runs from
// 20 to 30 s, past the end of a 10 s export, so finding both effects in an instruction shows that
// none is dropped by time.
CanvasPictureSettings picture() {
    CanvasPictureSettings p;
    p.background.style = model::VideoBackground::BackgroundStyle::solid;
    p.background.insetPercent = 0;
    p.filterIntensity = 0.25;
    model::EffectSegment late;
    late.startTime = 20;
    late.endTime = 30;
    p.effectSegments = {model::EffectSegment{}, late};
    return p;
}

// Read as a, b, c, d, tx, ty, it sends (x, y) to (1080 - y, x), so a 1920x1080 frame lands on
// 0..1080 by 0..1920.
const media::AffineTransform kQuarterTurn{0, 1, -1, 0, 1080, 0};

TEST(CanvasInstructionsTest, EachSpanBecomesAnInstructionOfCameraThenScreenPanels) {
    const model::LayoutState stacked{model::VideoLayout::LayoutMode::vertical, 0.6,
                                     model::VideoLayout::StackOrder::screenOnTop, false};
    // A change at 2 s lasting 1 s cuts the 10 s export into 0-2, 2-3 and 3-10.
    model::LayoutTransitionSegment toStacked;
    toStacked.time = 2;
    toStacked.duration = 1;
    toStacked.toLayout = stacked;
    const CanvasArrangementSettings settings{
        .layout = {Layout::FaceOnly{}}, .layoutTransitions = {toStacked}, .panelShadowEnabled = true};
    const CanvasPictureSettings look = picture();
    const CanvasStage stage{{1080, 1920}, {1920, 1080}, {1080, 1920}, look.background, 10};
    // The camera's picture ends at 8 s of a 10 s export.
    const CanvasLayerSource screen{{1, range(0, 10)}, {}};
    const CanvasLayerSource camera{{2, range(0, 8)}, kQuarterTurn};

    const auto instructions = buildMultiSegmentCanvasInstructions(settings, stage, screen, camera, look, 10);
    ASSERT_EQ(instructions.size(), 3u);
    EXPECT_EQ(instructions[0].timeRange, range(0, 2));
    EXPECT_EQ(instructions[1].timeRange, range(2, 3));
    EXPECT_EQ(instructions[2].timeRange, range(3, 10));

    const GlimraMultiTrackInstruction& first = instructions[0];
    ASSERT_EQ(first.trackLayers.size(), 2u);
    EXPECT_EQ(first.trackLayers[0].trackID, 2);
    EXPECT_TRUE(first.trackLayers[0].isFilterTarget) << "the film look is the camera's";
    EXPECT_EQ(first.trackLayers[0].trackTransform, kQuarterTurn);
    EXPECT_FALSE(first.trackLayers[0].useAspectFit);
    testing::expectRect(first.trackLayers[0].targetRect, {{0, 0}, {1080, 1920}});
    EXPECT_EQ(first.trackLayers[1].trackID, 1);
    EXPECT_FALSE(first.trackLayers[1].isFilterTarget);
    // The hidden screen keeps its layer, with an empty rect. The camera thus stays at index 0 and
    // the screen at index 1, and the start and end layers of the transition pair up by index.
    EXPECT_EQ(first.trackLayers[1].targetRect, Rect{});
    EXPECT_EQ(first.requiredSourceTrackIDs, (Ids{2})) << "the hidden screen is not needed";
    // The shadow is enabled for the whole export, yet the span with the face alone carries none;
    // it arrives with the stacked layout.
    EXPECT_FALSE(first.panelShadow);
    EXPECT_FALSE(first.transitionToLayers);
    EXPECT_EQ(first.renderQuality, render::FilterRenderQuality::realtimePreview);
    EXPECT_EQ(first.filterIntensity, 0.25);
    EXPECT_EQ(first.activeEffects.size(), 2u) << "every effect, whatever its time";
    EXPECT_EQ(first.background, look.background);

    const GlimraMultiTrackInstruction& transition = instructions[1];
    ASSERT_TRUE(transition.transitionToLayers);
    const CanvasPanels end = canvasPanelLayers(stacked, 0.5, stage);
    EXPECT_EQ((*transition.transitionToLayers)[0].targetRect, end.camera.rect);
    EXPECT_EQ((*transition.transitionToLayers)[1].targetRect, end.screen.rect);
    EXPECT_EQ(transition.requiredSourceTrackIDs, (Ids{2, 1})) << "the screen joins for the end layout";
    EXPECT_TRUE(transition.transitionToPanelShadow);

    // This span runs from 3 to 10 s and the camera's range stops at 8, so its track is not
    // required although it covers the first five seconds.
    EXPECT_EQ(instructions[2].requiredSourceTrackIDs, (Ids{1})) << "the camera does not reach 10 s";
    EXPECT_TRUE(instructions[2].panelShadow);
    EXPECT_TRUE(buildMultiSegmentCanvasInstructions(settings, stage, screen, camera, look, 0).empty());
}

TEST(CanvasInstructionsTest, TheSingleInstructionPlacesWhatTheLayoutShows) {
    const CanvasLayerSource screen{{1, range(0, 10)}, kQuarterTurn};
    const CanvasLayerSource camera{{2, range(0, 10)}, {}};
    CanvasBackground inset;
    inset.style = CanvasBackground::Style::solid;
    inset.insetPercent = 0.05;
    inset.cornerRadius = 24;
    CanvasBackground transparent = inset;
    transparent.style = CanvasBackground::Style::transparent;
    // withCamera decides whether a camera source is passed in, compositionHasCamera whether the
    // composition is said to hold camera clips. A visible camera takes the look; the screen takes
    // it only when both flags are false. Unlike in the spans above, the screen's layer comes first
    // and a hidden source gets no layer.
    struct Case {
        const char* name;
        Layout layout;
        CanvasBackground background;
        bool withCamera;
        bool compositionHasCamera;
        Ids tracks;
        std::vector<bool> filterTargets;
        double corner;
    } cases[] = {
        {"pip with camera", {Layout::Pip{}}, inset, true, true, {1, 2}, {false, true}, 24},
        {"transparent keeps the renderer's corner",
         {Layout::SideBySide{}},
         transparent,
         true,
         true,
         {1, 2},
         {false, true},
         6},
        {"the screen takes the look without a camera", {Layout::Pip{}}, inset, false, false, {1}, {true}, 24},
        {"camera clips without a camera recording: no layer and no look",
         {Layout::Pip{}},
         inset,
         false,
         true,
         {1},
         {false},
         24},
        {"screen alone hides the camera", {Layout::ScreenOnly{}}, inset, true, true, {1}, {false}, 24},
        {"face alone without camera shows nothing", {Layout::FaceOnly{}}, inset, false, false, {}, {}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The background's corner of 24 is used except under the transparent style, which falls
        // back to the 6 given here.
        const SingleCanvasLayout single{c.layout, c.background, 6, true};
        const auto instruction = singleCanvasInstruction(single, {1080, 1920}, {1920, 1080}, screen, {1280, 720},
                                                         c.withCamera ? std::optional(camera) : std::nullopt,
                                                         c.compositionHasCamera, picture(), MediaTime::fromSeconds(10));
        EXPECT_EQ(instruction.timeRange, range(0, 10));
        ASSERT_EQ(instruction.trackLayers.size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            const auto& layer = instruction.trackLayers[i];
            EXPECT_EQ(layer.trackID, c.tracks[i]);
            EXPECT_EQ(layer.isFilterTarget, c.filterTargets[i]);
            EXPECT_EQ(layer.cornerRadius, c.corner);
            EXPECT_FALSE(layer.useAspectFit);
            EXPECT_EQ(layer.trackTransform, c.tracks[i] == 1 ? kQuarterTurn : media::AffineTransform{});
        }
        // The flag comes through as given, even in the case that has no layers.
        EXPECT_TRUE(instruction.panelShadow);
        EXPECT_EQ(instruction.renderQuality, render::FilterRenderQuality::realtimePreview);
    }
}

}  // namespace
}  // namespace glimra::smart_canvas
