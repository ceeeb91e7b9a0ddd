// Picture-in-picture segments: the camera alone between them, the overlay on top during them, and
// its entrances and exits.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/pip_exporter.h"
#include "Glimra/export/pip_segment_instructions.h"
#include "tests/export/export_fixtures.h"
#include "tests/preview/pip_ramp_profile.h"
#include "tests/preview/preview_composition_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::exporter {
namespace {

using model::PiPTransition;
using model::Rect;
using preview::testing::expectRectNear;
using preview::testing::makeComposition;
using preview::testing::makeProject;
using preview::testing::placedRect;
using preview::testing::seconds;

// The times are stored unchecked, so a case can pass a backwards or empty segment such as (3, 1).
// The config keeps its defaults, which is what the overlay rectangles expected below rest on.
model::PiPSegment segment(double start, double end, PiPTransition in = PiPTransition::cut,
                          PiPTransition out = PiPTransition::cut) {
    model::PiPSegment s;
    s.startTime = start;
    s.endTime = end;
    s.transitionIn = in;
    s.transitionOut = out;
    return s;
}

// (start, end, layer count) of each instruction.
std::vector<std::tuple<double, double, size_t>> shape(const std::vector<composition::VideoInstruction>& list) {
    std::vector<std::tuple<double, double, size_t>> out;
    for (const auto& i : list)
        out.emplace_back(i.timeRange.start.seconds(), i.timeRange.end().seconds(), i.layers.size());
    return out;
}

class PiPSegments : public ::testing::Test {
protected:
    // Replaces the project's whole segment list on each call, so a test can build several variants
    // in turn without one leaking into the next. Track 1 is the camera and track 2 the overlay's
    // source, on a 1920 x 1080 canvas.
    std::vector<composition::VideoInstruction> build(std::vector<model::PiPSegment> segments, double duration = 10) {
        project.pipSegments = std::move(segments);
        return buildPiPSegmentInstructions(project, *c.track(1), *c.track(2), seconds(duration), {1920, 1080});
    }
    // Layer 0 is the overlay only in a two-layer instruction. In a camera-only one it is the
    // camera, and track 2's size would be the wrong one to place it with, so pass only a segment's
    // own instruction.
    Rect overlayAt(const composition::VideoInstruction& i, double t) const {
        return placedRect(i.layers.at(0), c.track(2)->naturalSize, seconds(t));
    }

    composition::Composition c = makeComposition({{1920, 1080}, {1920, 1080}});
    model::TimelineProject project = makeProject(10);
};

TEST_F(PiPSegments, SegmentsAreCutIntoTheTimelineInStartOrder) {
    using Shape = std::vector<std::tuple<double, double, size_t>>;
    struct Case {
        const char* name;
        std::vector<model::PiPSegment> segments;
        Shape expected;
    };
    // Expected times follow from sorting by start and cutting each segment to what is free. In the
    // overlapping case the first keeps 2 to 6, and the second, 4 to 12, is left with 6 to 10 once
    // trimmed by its neighbour and the duration. A segment that ends before it starts, has no
    // length, lies within an earlier one or begins past the end adds no instruction.
    const Case cases[] = {
        {"one in the middle", {segment(2, 7)}, {{0, 2, 1}, {2, 7, 2}, {7, 10, 1}}},
        {"from 0 to the end", {segment(0, 10)}, {{0, 10, 2}}},
        {"adjacent", {segment(5, 8), segment(2, 5)}, {{0, 2, 1}, {2, 5, 2}, {5, 8, 2}, {8, 10, 1}}},
        {"overlapping and past the end", {segment(2, 6), segment(4, 12)}, {{0, 2, 1}, {2, 6, 2}, {6, 10, 2}}},
        {"backwards and inside another",
         {segment(3, 1), segment(2, 8), segment(4, 5)},
         {{0, 2, 1}, {2, 8, 2}, {8, 10, 1}}},
        {"none left", {segment(12, 14), segment(5, 5)}, {{0, 10, 1}}},
    };
    // This c hides the fixture's composition of the same name inside the loop; build still uses
    // the member.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = build(c.segments);
        EXPECT_EQ(shape(list), c.expected);
        // The last layer is the bottom one, so the check holds for camera-only and two-layer
        // instructions alike.
        for (const auto& i : list)
            EXPECT_EQ(i.layers.back().trackId(), 1);  // the camera underneath
    }
    EXPECT_EQ(build({}, 0).size(), 1u);  // never empty
}

TEST_F(PiPSegments, OverlayPlacementAndEntrances) {
    // The width is 0.3 of 1920, and the box ends at 1900 and 1060, leaving 20 pixels to the right
    // and bottom edges.
    const Rect overlay{{1324, 736}, {576, 324}};  // medium, bottom right
    // Index 1 is the segment, because the camera-only stretch from 0 to 2 comes first.
    expectRectNear(overlayAt(build({segment(2, 7)})[1], 2), overlay);
    const auto slide = build({segment(2, 7, PiPTransition::slideIn)})[1];
    // The slide begins one overlay width to the right, at x = 1900, and has come to rest 0.3 s
    // later.
    expectRectNear(overlayAt(slide, 2), {{1324 + 576, 736}, {576, 324}});
    expectRectNear(overlayAt(slide, 2.3), overlay);
    const auto scale = build({segment(2, 7, PiPTransition::scale)})[1];
    // Position and size are both a hundredth of their final values: the box grows from the frame's
    // origin, not from its own centre.
    expectRectNear(overlayAt(scale, 2), {{13.24, 7.36}, {5.76, 3.24}});
    expectRectNear(overlayAt(scale, 2.25), overlay);
    const auto fade = build({segment(2, 7, PiPTransition::fade, PiPTransition::fade)})[1];
    EXPECT_FLOAT_EQ(fade.layers[0].opacityAt(seconds(2)), 0);
    // Half of a 0.3 s fade. The fade out mirrors it, starting at 7 - 0.3 = 6.7 and reaching half
    // at 6.85.
    EXPECT_FLOAT_EQ(fade.layers[0].opacityAt(seconds(2.15)), 0.5);
    EXPECT_FLOAT_EQ(fade.layers[0].opacityAt(seconds(6.7)), 1);
    EXPECT_FLOAT_EQ(fade.layers[0].opacityAt(seconds(6.85)), 0.5);
}

TEST_F(PiPSegments, ExitsEndWithTheSegmentAndStayInsideIt) {
    // Ending at 0.3 s, as long as its fade out: the fade runs over the whole segment.
    const auto early = build({segment(0, 0.3, PiPTransition::cut, PiPTransition::fade)});
    // Index 0 here, as a segment starting at 0 has no camera-only instruction before it.
    EXPECT_FLOAT_EQ(early[0].layers[0].opacityAt(seconds(0)), 1);
    EXPECT_FLOAT_EQ(early[0].layers[0].opacityAt(seconds(0.15)), 0.5);
    // A 0.2 s segment at 3 s: the slide out runs over the segment alone.
    const auto shortSlide = build({segment(3, 3.2, PiPTransition::cut, PiPTransition::slideIn)});
    // A full 0.3 s slide would have to start at 2.9, before the segment; cut to 0.2 s it starts
    // from the resting place at 3.
    expectRectNear(overlayAt(shortSlide[1], 3), {{1324, 736}, {576, 324}});
    expectRectNear(overlayAt(shortSlide[1], 3.2), {{1324 + 576, 736}, {576, 324}});
}

// The export's own planning on files made here: a segment shorter than its entrance and exit
// together ramps in and out as the preview's does, wherever it lies.
TEST(PiPExportRamps, ShortSegmentsRampInAndOutSmoothlyWhereverTheyLie) {
    const std::filesystem::path folder = glimra::testing::makeTempFolder("pip-ramps");
    const auto take = [&](const std::string& name) {
        glimra::testing::TestClipSpec spec;
        spec.width = 320;
        spec.height = 180;
        spec.seconds = 9;
        spec.audio = false;
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and this lambda
        // returns a string.
        EXPECT_EQ(glimra::testing::writeTestClip(folder / name, spec), "");
        return (folder / name).string();
    };
    model::TimelineProject project = model::TimelineProject::makeNew("Ramps");
    project.tracks = {testing::trackOf(model::TrackType::primary, {testing::clipOf(take("camera.mov"), 0, 9)}),
                      testing::trackOf(model::TrackType::screen, {testing::clipOf(take("screen.mov"), 0, 9)})};
    project.pipOverlayEnabled = true;
    for (const preview::testing::ShortSegmentCase& c : preview::testing::kShortSegments) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so ramps are compared only between different starts of the same
        // segment shape.
        std::map<double, std::vector<double>> byStart;
        for (const double start : preview::testing::kSegmentStarts) {
            project.pipSegments = {segment(start, start + c.length, c.in, c.out)};
            PiPExporter exporter(project);
            // The state is made from the exporter's own project and filled by prepare; the
            // instructions, tracks and render size read below are valid only after that call. The
            // test stops at planning, so the path is just a name.
            ExportState state{exporter.project(), (folder / "unused.mp4").string()};
            const std::atomic<bool> cancelled{false};
            ASSERT_EQ(exporter.prepare(state, cancelled), std::nullopt);
            const auto& list = state.videoComposition.instructions;
            // Found by start and layer count instead of by index, because the position depends on
            // whether a camera-only stretch comes first.
            const auto span = std::find_if(list.begin(), list.end(), [&](const composition::VideoInstruction& i) {
                return i.timeRange.start == seconds(start) && i.layers.size() == 2;
            });
            ASSERT_NE(span, list.end());
            // The size is looked up through the layer's own track id, so it belongs to the track
            // that the layer places.
            const media::PixelSize stored = state.composition->track(span->layers[0].trackId())->naturalSize;
            byStart[start] = preview::testing::overlayPresence(
                span->layers[0], stored, pipOverlayRect(project.pipSegments[0].config, state.renderSize), start,
                c.length);
        }
        // Runs once every start has been collected, as it needs them all together.
        preview::testing::expectSmoothRamps(c, byStart);
    }
}

}  // namespace
}  // namespace glimra::exporter
