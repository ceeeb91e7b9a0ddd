#include <gtest/gtest.h>

#include "Glimra/preview/pip_preview_composition.h"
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
    s.transitionIn = model::PiPTransition::slideIn;  // the preview always fades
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

TEST_F(PiPPreview, OneSegmentFadesItsOverlayInAndOut) {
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
    struct Probe {
        double time;
        float opacity;
    } probes[] = {{2.0, 0}, {2.15, 0.5}, {2.3, 1}, {4.0, 1}, {4.7, 1}, {4.85, 0.5}, {4.999, 0.0}};
    for (const Probe& p : probes)
        EXPECT_NEAR(overlay.opacityAt(seconds(p.time)), p.opacity, 0.01) << p.time;
    // A medium overlay at the bottom right: 576 x 324 at (1324, 736), the track at 0.3.
    expectRectNear(placedRect(overlay, {1920, 1080}, seconds(2)), {{1324, 736}, {576, 324}});
    EXPECT_EQ(video.instructions[0].layers.size(), 1u);
    EXPECT_EQ(video.instructions[0].layers[0].trackId(), 1);
    EXPECT_TRUE(composition::validate(video, composition));
    EXPECT_EQ(log.output(),
              (std::vector<std::string>{"✅ Built video composition with 3 instructions for PiP preview"}));
}

TEST_F(PiPPreview, FadeOutOnlyForSegmentsLongerThanThreeFades) {
    struct Case {
        double start, end;
        bool fadesOut;
        Ranges ranges;
    } cases[] = {
        {0.0, 0.8, false, {{0, 0.8}, {0.8, 10}}},
        {1.0, 1.9, false, {{0, 1}, {1, 1.9}, {1.9, 10}}},
        {1.0, 1.95, true, {{0, 1}, {1, 1.95}, {1.95, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end - c.start);
        project.pipSegments = {segment(c.start, c.end)};
        const PreviewVideoBuild b = build();
        EXPECT_EQ(ranges(b), c.ranges);
        const auto& overlay = b.videoComposition.instructions[c.start > 0 ? 1 : 0].layers[0];
        EXPECT_NEAR(overlay.opacityAt(seconds(c.start + 0.3)), 1.0f, 1e-6);
        EXPECT_NEAR(overlay.opacityAt(seconds(c.end - 0.01)), c.fadesOut ? 0.033f : 1.0f, 0.01);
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

}  // namespace
}  // namespace glimra::preview
