#include <algorithm>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/preview/pip_preview_composition.h"
#include "tests/preview/pip_ramp_profile.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::preview {
namespace {

using media::PixelSize;
using testing::CapturedLog;
using testing::expectRectNear;
using testing::FakeQueries;
using testing::makeComposition;
using testing::makeProject;
using testing::placedRect;
using testing::quarterTurn;
using testing::seconds;
using testing::TrackSpec;

model::PiPSegment segment(double start, double end, model::TrackType main = model::TrackType::primary) {
    model::PiPSegment s;
    s.startTime = start;
    s.endTime = end;
    s.mainTrack = main;
    return s;
}

class PiPPreview : public ::testing::Test {
protected:
    PreviewVideoBuild build(bool verbose = false) {
        return buildPiPPreviewComposition({composition, project, 0, queries, verbose});
    }
    // Each instruction's range in seconds.
    static std::vector<std::pair<double, double>> ranges(const PreviewVideoBuild& b) {
        std::vector<std::pair<double, double>> out;
        for (const auto& i : b.videoComposition.instructions)
            out.emplace_back(i.timeRange.start.seconds(), i.timeRange.end().seconds());
        return out;
    }

    composition::Composition composition = makeComposition({{1920, 1080}, {1920, 1080}});
    model::TimelineProject project = makeProject(10);
    FakeQueries queries;
};

using Ranges = std::vector<std::pair<double, double>>;

TEST_F(PiPPreview, OneSegmentShowsItsOverlayOverTheMainTrack) {
    project.pipSegments = {segment(2, 5)};
    CapturedLog log;
    const PreviewVideoBuild b = build(true);
    EXPECT_EQ(ranges(b), (Ranges{{0, 2}, {2, 5}, {5, 10}}));
    const auto& video = b.videoComposition;
    EXPECT_EQ(video.renderSize, (PixelSize{1920, 1080}));
    ASSERT_EQ(video.instructions[1].layers.size(), 2u);
    const auto& overlay = video.instructions[1].layers[0];
    EXPECT_EQ(overlay.trackId(), 2);
    EXPECT_EQ(video.instructions[1].layers[1].trackId(), 1);
    // A medium overlay at the bottom right: 576 x 324 at (1324, 736), the track at 0.3; cut in and
    // out, it is there from the segment's first frame to its last.
    expectRectNear(placedRect(overlay, {1920, 1080}, seconds(2)), {{1324, 736}, {576, 324}});
    EXPECT_NEAR(overlay.opacityAt(seconds(2)), 1, 1e-6);
    EXPECT_NEAR(overlay.opacityAt(seconds(4.999)), 1, 1e-6);
    EXPECT_EQ(video.instructions[0].layers.size(), 1u);
    EXPECT_EQ(video.instructions[0].layers[0].trackId(), 1);
    EXPECT_TRUE(composition::validate(video, composition));
    EXPECT_EQ(log.output(),
              (std::vector<std::string>{"✅ Built video composition with 3 instructions for PiP preview"}));
}

// The overlay enters and leaves by the segment's own transitions, as the export plays it: a fade of
// 0.3 s, a scale of 0.25 s from a hundredth towards the frame's origin, a slide of 0.3 s from the
// right by the canvas width, or none.
TEST_F(PiPPreview, TheOverlayEntersAndLeavesByTheSegmentsOwnTransitions) {
    using T = model::PiPTransition;
    const model::Rect inPlace{{1324, 736}, {576, 324}};
    const model::Rect shrunk{{13.24, 7.36}, {5.76, 3.24}};
    // Shifted by the canvas width in the track's own pixels, which the overlay shows at 0.3.
    const model::Rect slid{{1324 + 1920 * 0.3, 736}, {576, 324}};
    struct Probe {
        double time;
        float opacity;
        model::Rect rect;
    };
    struct Case {
        const char* name;
        T in, out;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"fade", T::fade, T::fade, {{2, 0, inPlace}, {2.15, 0.5, inPlace}, {2.3, 1, inPlace}, {4.85, 0.5, inPlace}}},
        {"scale", T::scale, T::scale, {{2, 1, shrunk}, {2.25, 1, inPlace}, {4.7, 1, inPlace}, {5 - 1e-9, 1, shrunk}}},
        {"slide in, cut out", T::slideIn, T::cut, {{2, 1, slid}, {2.3, 1, inPlace}, {4.999, 1, inPlace}}},
        {"cut", T::cut, T::cut, {{2, 1, inPlace}, {4.999, 1, inPlace}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::PiPSegment s = segment(2, 5);
        s.transitionIn = c.in;
        s.transitionOut = c.out;
        project.pipSegments = {s};
        const PreviewVideoBuild b = build();
        const auto& overlay = b.videoComposition.instructions[1].layers[0];
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(p.time);
            EXPECT_NEAR(overlay.opacityAt(seconds(p.time)), p.opacity, 0.01);
            expectRectNear(placedRect(overlay, {1920, 1080}, seconds(p.time)), p.rect, 0.5);
        }
    }
}

// A segment shorter than its entrance and exit together comes in and goes out without a jump, the
// same at the timeline's start as anywhere else.
TEST_F(PiPPreview, ShortSegmentsRampInAndOutSmoothlyWhereverTheyLie) {
    for (const testing::ShortSegmentCase& c : testing::kShortSegments) {
        SCOPED_TRACE(c.name);
        std::map<double, std::vector<double>> byStart;
        for (const double start : testing::kSegmentStarts) {
            model::PiPSegment s = segment(start, start + c.length);
            s.transitionIn = c.in;
            s.transitionOut = c.out;
            project.pipSegments = {s};
            const PreviewVideoBuild b = build();
            const auto& list = b.videoComposition.instructions;
            const auto span = std::find_if(list.begin(), list.end(),
                                           [&](const auto& i) { return i.timeRange.start == seconds(start); });
            ASSERT_NE(span, list.end());
            ASSERT_EQ(span->layers.size(), 2u);
            byStart[start] = testing::overlayPresence(span->layers[0], {1920, 1080},
                                                      pipOverlayRect(s.config, {1920, 1080}), start, c.length);
        }
        testing::expectSmoothRamps(c, byStart);
    }
}

TEST_F(PiPPreview, SegmentsPlayInStartOrderAndOverlapsAreCut) {
    project.pipSegments = {segment(8, 9), segment(2, 3)};
    EXPECT_EQ(ranges(build()), (Ranges{{0, 2}, {2, 3}, {3, 8}, {8, 9}, {9, 10}}));
    // An overlapping segment starts where the one before ended; one inside another and one that
    // ends before it starts are skipped; one past the end stops there.
    project.pipSegments = {segment(2, 5), segment(4, 6), segment(4.5, 5.5), segment(7, 6.5), segment(9, 12)};
    const PreviewVideoBuild b = build();
    EXPECT_EQ(ranges(b), (Ranges{{0, 2}, {2, 5}, {5, 6}, {6, 9}, {9, 10}}));
    EXPECT_TRUE(composition::validate(b.videoComposition, composition));
}

TEST_F(PiPPreview, ScreenAsMainSwapsTheTracksForTheSegmentOnly) {
    project.pipSegments = {segment(2, 5, model::TrackType::screen)};
    const PreviewVideoBuild b = build();
    const auto& instructions = b.videoComposition.instructions;
    ASSERT_EQ(instructions.size(), 3u);
    EXPECT_EQ(instructions[1].layers[0].trackId(), 1);  // the camera as the overlay
    EXPECT_EQ(instructions[1].layers[1].trackId(), 2);
    EXPECT_EQ(instructions[2].layers[0].trackId(), 1);
}

TEST_F(PiPPreview, PortraitOverlayIsCentredOnItsRect) {
    composition = makeComposition({{1920, 1080}, {1080, 1920}});
    project.pipSegments = {segment(2, 5)};
    const PreviewVideoBuild b = build();
    const auto& overlay = b.videoComposition.instructions[1].layers[0];
    // Scaled by 0.5333 to 576 x 1024: it reaches 350 above and below the rect.
    expectRectNear(placedRect(overlay, {1080, 1920}, seconds(2)), {{1324, 736 - 350}, {576, 1024}});
}

TEST_F(PiPPreview, RenderSizeFollowsTheFirstTrackAndOneTrackGivesOnlyASize) {
    composition = makeComposition({{1920, 1080, 10, quarterTurn(1080)}, {1920, 1080}});
    project.pipSegments = {segment(2, 5)};
    EXPECT_EQ(build().videoComposition.renderSize, (PixelSize{1080, 1920}));

    composition = makeComposition({{1280, 720}});
    const PreviewVideoBuild one = build();
    EXPECT_EQ(one.videoComposition.renderSize, (PixelSize{1920, 1080}));
    EXPECT_EQ(one.videoComposition.frameDuration, (MediaTime{1, 30}));
    EXPECT_TRUE(one.videoComposition.instructions.empty());
    EXPECT_EQ(one.panelLayout, PanelLayoutChange::keep());
}

// With layout transitions the segments lie over the layout's compositor segments, which fill the
// rest and keep their own ranges (a transition cut by a segment still runs over its whole span).
TEST_F(PiPPreview, WithLayoutTransitionsTheSegmentsLieOverTheLayoutSegments) {
    model::LayoutTransitionSegment transition;
    transition.time = 4;
    transition.duration = 2;
    transition.toLayout.mode = model::VideoLayout::LayoutMode::sideBySide;
    project.layoutTransitions = {transition};
    project.pipOverlayEnabled = true;
    project.pipSegments = {segment(1, 3), segment(5, 8)};
    const PreviewVideoBuild b = buildPiPOverLayoutSegments({composition, project, 0, queries, false});
    const auto& video = b.videoComposition;
    EXPECT_EQ(ranges(b), (Ranges{{0, 1}, {1, 3}, {3, 4}, {4, 5}, {5, 8}, {8, 10}}));
    EXPECT_TRUE(video.hasCustomCompositor());
    EXPECT_EQ(video.renderSize, (PixelSize{1280, 720}));
    // Layered spans carry the overlay and the main picture; the layout's spans draw by compositor.
    const size_t layered[] = {0, 2, 0, 0, 2, 0};
    for (size_t i = 0; i < video.instructions.size(); ++i)
        EXPECT_EQ(video.instructions[i].layers.size(), layered[i]) << i;
    // The overlay sits on the layout's canvas, framed with the look's corners and border.
    const auto& overlay = video.instructions[1].layers[0];
    expectRectNear(placedRect(overlay, {1920, 1080}, seconds(2)), {{882.0 + 2.0 / 3, 490.0 + 2.0 / 3}, {384, 216}});
    ASSERT_TRUE(overlay.frame());
    EXPECT_NEAR(overlay.frame()->width, 1920, 1e-6);
    // The look's border is 2 on a canvas 1920 wide: on this one two thirds of it, in the track's
    // pixels (the overlay shows the track at 0.2).
    EXPECT_NEAR(overlay.frame()->borderWidth, 2 * (1280.0 / 1920) / 0.2, 1e-6);
    EXPECT_TRUE(composition::validate(video, composition));
    // Every span renders: the layout's through the compositor, the segments' through their layers.
    for (const auto& instruction : video.instructions) {
        composition::CompositorRequest request{&instruction, instruction.timeRange.start, video.renderSize, {}};
        const Result<graphics::Frame> frame = video.customCompositor.render(request);
        ASSERT_TRUE(frame.ok());
        EXPECT_EQ(frame.value().width(), 1280);
    }
}

}  // namespace
}  // namespace glimra::preview
