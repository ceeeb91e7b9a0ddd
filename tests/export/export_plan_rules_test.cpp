/*
 * Checks the small rules that settle an export before drawing: the displayed size of a source, the
 * render size, the frame duration, the choice of drawing path and the background inset. Each test
 * walks a table of inputs and expected results and marks the row through SCOPED_TRACE, so a
 * further case is covered by adding a row. The rules take their inputs as arguments and the tests
 * share no mutable state, so they may run in any order.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/export_plan_rules.h"

namespace glimra::exporter {
namespace {

using model::CanvasOrientation;
using model::VideoQuality;

// Maps (x, y) to (1080 - y, x): the shift of 1080 brings the turned picture of a source 1080 px
// high back to x 0 and above.
const media::AffineTransform kQuarterTurn{0, 1, -1, 0, 1080, 0};

// The size is that of the transformed picture, without sign, so a mirror leaves it alone. When the
// transform gives no usable size, the natural size is returned instead.
TEST(ExportPlanRulesTest, DisplaySizeTurnsAndFallsBack) {
    struct Case {
        const char* name;
        media::PixelSize natural;
        media::AffineTransform transform;
        model::Size expected;
    };
    const Case cases[] = {
        {"upright", {1920, 1080}, {}, {1920, 1080}},
        {"quarter turn", {1920, 1080}, kQuarterTurn, {1080, 1920}},
        {"mirrored", {1280, 720}, {-1, 0, 0, 1, 1280, 0}, {1280, 720}},
        {"collapsing transform", {1280, 720}, {0, 0, 0, 0, 0, 0}, {1280, 720}},
        {"transform that is not a number", {640, 480}, {NAN, 0, 0, 1, 0, 0}, {640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displaySize(c.natural, c.transform), c.expected);
    }
}

TEST(ExportPlanRulesTest, RenderSizeIsTheCanvasAtTheQualityNoLargerThanTheLargestSource) {
    struct Case {
        std::vector<model::Size> sources;  // the primary source, then the screen
        VideoQuality quality;
        CanvasOrientation canvas;
        model::Size expected;
    };
    const auto h = CanvasOrientation::horizontal;
    const auto v = CanvasOrientation::vertical;
    // The long side is the smaller of the quality's and the largest side among the sources; the
    // short side follows at 16:9, and both are lowered to even whole numbers, no less than 2. A
    // lone 1440 x 1080 gives 1440 x 9 / 16 = 810. For 1281 the sides 1281 and 720.5625 become 1280
    // and 720. The canvas, not the source, decides which side is the width.
    const Case cases[] = {
        {{{1920, 1080}}, VideoQuality::hd720, h, {1280, 720}},
        {{{1920, 1080}}, VideoQuality::hd1080, h, {1920, 1080}},
        {{{1920, 1080}}, VideoQuality::uhd4k, h, {1920, 1080}},  // capped by the source
        {{{1920, 1080}}, VideoQuality::hd1080, v, {1080, 1920}},
        {{{3840, 2160}}, VideoQuality::hd1080, h, {1920, 1080}},
        {{{3840, 2160}}, VideoQuality::hd720, h, {1280, 720}},
        {{{1080, 1920}}, VideoQuality::hd1080, h, {1920, 1080}},  // a phone turned upright
        {{{1080, 1920}}, VideoQuality::hd1080, v, {1080, 1920}},
        {{{1366, 768}}, VideoQuality::hd1080, h, {1366, 768}},  // 768.375 floored
        {{{1000, 1000}}, VideoQuality::hd1080, h, {1000, 562}},
        {{{1000, 1000}}, VideoQuality::hd1080, v, {562, 1000}},
        {{{1281, 721}}, VideoQuality::uhd4k, h, {1280, 720}},  // odd lowered, 720.5625 floored
        {{{0, 0}}, VideoQuality::hd1080, h, {2, 2}},
        {{}, VideoQuality::hd1080, h, {2, 2}},
        {{{INFINITY, 1080}}, VideoQuality::hd1080, h, {1920, 1080}},
        // A 4:3 camera beside a full-size screen: the screen fills the chosen frame.
        {{{1440, 1080}, {1920, 1080}}, VideoQuality::hd1080, h, {1920, 1080}},
        {{{1440, 1080}, {1920, 1080}}, VideoQuality::hd1080, v, {1080, 1920}},
        // The camera alone, or a smaller screen: the camera's larger side holds the frame down.
        {{{1440, 1080}}, VideoQuality::hd1080, h, {1440, 810}},
        {{{1440, 1080}, {1280, 720}}, VideoQuality::hd1080, v, {810, 1440}},
        // A portrait phone camera and a small screen.
        {{{720, 1280}, {640, 480}}, VideoQuality::hd1080, h, {1280, 720}},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const model::Size& source : c.sources)
            name += std::to_string(source.width) + " x " + std::to_string(source.height) + "; ";
        SCOPED_TRACE(name);
        EXPECT_EQ(plannedRenderSize(c.sources, c.quality, c.canvas), c.expected);
    }
}

// A rate of 0 or NaN falls to 1/30, since neither is above 31. 29.97 is given a plain 1/30 too.
TEST(ExportPlanRulesTest, FrameDurationIsOneSixtiethAboveThirtyOneFramesPerSecond) {
    const std::pair<double, MediaTime> cases[] = {
        {24, {1, 30}},  {25, {1, 30}},   {29.97, {1, 30}}, {30, {1, 30}},    {31, {1, 30}}, {0, {1, 30}},
        {NAN, {1, 30}}, {31.5, {1, 60}}, {50, {1, 60}},    {59.94, {1, 60}}, {60, {1, 60}},
    };
    for (const auto& [rate, expected] : cases) {
        SCOPED_TRACE(rate);
        const MediaTime duration = frameDurationFor(rate);
        // Value and timescale are compared one by one: 2/60 lasts as long as 1/30 but would fail
        // here.
        EXPECT_EQ(duration.value, expected.value);
        EXPECT_EQ(duration.timescale, expected.timescale);
    }
}

// The two results exclude each other in these rows. The custom path needs a second track, no clips
// on the transition track and something to compose, such as a split layout, an effect or
// picture-in-picture segments; a text, or a highlight with events, moves the export to the layer
// path instead.
TEST(ExportPlanRulesTest, DecisionFlags) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(model::TimelineProject&);
        bool secondary;
        bool transitionTrackHoldsClips;
        bool customMultiTrack;
        bool needsOverlayAnimationTool;
    };
    const auto sideBySide = [](model::TimelineProject& p) { p.layout.arrangement = model::Arrangement::sideBySide; };
    const Case cases[] = {
        {"side by side with a screen", sideBySide, true, false, true, false},
        {"side by side without a screen", sideBySide, false, false, false, false},
        {"stacked with a screen", [](model::TimelineProject& p) { p.layout.arrangement = model::Arrangement::stacked; },
         true, false, true, false},
        {"a text overlay takes the layer path",
         [](model::TimelineProject& p) {
             p.layout.arrangement = model::Arrangement::sideBySide;
             // A default text overlay suffices: what counts is that the list is not empty.
             p.textOverlays.emplace_back();
         },
         true, false, false, true},
        {"a highlight without cursor events does not count",
         [](model::TimelineProject& p) {
             p.layout.arrangement = model::Arrangement::sideBySide;
             p.cursorHighlight.enabled = true;
         },
         true, false, true, false},
        {"a highlight with cursor events",
         [](model::TimelineProject& p) {
             p.layout.arrangement = model::Arrangement::sideBySide;
             p.cursorHighlight.enabled = true;
             p.cursorEvents.emplace_back();
         },
         true, false, false, true},
        {"an overlay without segments does not count",
         [](model::TimelineProject& p) {
             p.layout.arrangement = model::Arrangement::sideBySide;
             p.pipOverlayEnabled = true;
         },
         true, false, true, false},
        {"picture-in-picture segments",
         [](model::TimelineProject& p) {
             p.layout.arrangement = model::Arrangement::sideBySide;
             p.pipOverlayEnabled = true;
             p.pipSegments.emplace_back();
         },
         true, false, true, false},
        {"picture-in-picture segments over a full frame",
         [](model::TimelineProject& p) {
             p.pipOverlayEnabled = true;
             p.pipSegments.emplace_back();
         },
         true, false, true, false},
        {"full frame with a screen and nothing else", [](model::TimelineProject&) {}, true, false, false, false},
        {"full frame with an effect segment", [](model::TimelineProject& p) { p.effectSegments.emplace_back(); }, true,
         false, true, false},
        {"full frame with an empty film-look identifier", [](model::TimelineProject& p) { p.cinematicFilterId = ""; },
         true, false, true, false},
        {"full frame with a layout transition", [](model::TimelineProject& p) { p.layoutTransitions.emplace_back(); },
         true, false, true, false},
        {"primary clips on the transition track", sideBySide, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project for each row, as the changes would otherwise add up.
        model::TimelineProject project;
        c.change(project);
        const ExportFlags flags = decideFlags(project, c.secondary, c.transitionTrackHoldsClips);
        EXPECT_EQ(flags.customMultiTrack, c.customMultiTrack);
        EXPECT_EQ(flags.needsOverlayAnimationTool, c.needsOverlayAnimationTool);
    }
}

// bgPad is insetPercent times the shorter side and is taken off every edge: 0.05 x 1080 = 54 in
// both orientations, leaving 1920 - 108 = 1812 and 1080 - 108 = 972.
TEST(ExportPlanRulesTest, BackgroundInsetKeepsOneMarginFromTheShorterSide) {
    struct Case {
        double insetPercent;
        double cornerRadius;
        model::Size canvas;
        double bgPad, bgCR;
        model::Rect videoRect;
    };
    // The inset is not limited here: -0.1 widens the rect past the canvas and 0.5 leaves it with
    // no size, so callers have to deal with such rects. The radius is scaled by the shorter side
    // over 1080, 24 becoming 48 at 2160, and is 0 in the rows whose inset is not positive.
    const Case cases[] = {
        {0.05, 24, {1920, 1080}, 54, 24, {{54, 54}, {1812, 972}}},
        {0.05, 24, {1080, 1920}, 54, 24, {{54, 54}, {972, 1812}}},
        {0, 24, {1920, 1080}, 0, 0, {{0, 0}, {1920, 1080}}},
        {-0.1, 24, {1000, 1000}, -100, 0, {{-100, -100}, {1200, 1200}}},
        // The radius is a length of a 1080p canvas.
        {0.5, 24, {1000, 1000}, 500, 24 * 1000 / 1080.0, {{500, 500}, {0, 0}}},
        {0.05, 24, {3840, 2160}, 108, 48, {{108, 108}, {3624, 1944}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insetPercent);
        model::VideoBackground background;
        background.insetPercent = c.insetPercent;
        background.cornerRadius = c.cornerRadius;
        const BackgroundInset inset = backgroundInset(background, c.canvas);
        EXPECT_DOUBLE_EQ(inset.bgPad, c.bgPad);
        EXPECT_DOUBLE_EQ(inset.bgCR, c.bgCR);
        EXPECT_EQ(inset.videoRect, c.videoRect);
    }
}

}  // namespace
}  // namespace glimra::exporter
