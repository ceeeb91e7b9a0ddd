// The plain arrangements: the stacked bands and the portrait crop of a single camera.
#include <gtest/gtest.h>

#include "Glimra/export/arrangement_instructions.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::exporter {
namespace {

using model::Rect;
using preview::testing::expectRectNear;
using preview::testing::makeComposition;
using preview::testing::makeProject;
using preview::testing::placedRect;
using preview::testing::seconds;
using Align = model::VideoLayout::CropAlignment;
using Order = model::VideoLayout::StackOrder;

// Where a layer lands on the canvas. The track is looked up by the layer's own id, so the result
// stays right when the stack order swaps the layers.
Rect placed(const composition::VideoInstruction& instruction, size_t layer, const composition::Composition& c) {
    const composition::LayerInstruction& l = instruction.layers.at(layer);
    return placedRect(l, c.track(l.trackId())->naturalSize);
}

TEST(ArrangementInstructions, StackedBandsWithMarginsAndGap) {
    // Track 1 plays the camera and track 2 the screen, matching the argument order of the call
    // below.
    const auto c = makeComposition({{1920, 1080}, {1920, 1080}});
    model::TimelineProject project = makeProject(10);
    project.layout.stackRatio = 0.5;
    project.layout.stackOrder = Order::screenOnTop;
    const auto list = buildStackedInstructions(project, *c.track(1), *c.track(2), seconds(10), {1920, 1080});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].timeRange, (MediaTimeRange{seconds(0), seconds(10)}));
    ASSERT_EQ(list[0].layers.size(), 2u);
    // Bands of 452.4 under a margin of 76.8 (4 % of the width, also vertically) and a gap of 21.6.
    EXPECT_EQ(list[0].layers[0].trackId(), 1);  // the lower panel first
    // The bands share 1080 - 2 * 76.8 - 21.6 = 904.8 of height, half each at ratio 0.5. A 16:9
    // picture fitted to that height is about 804.3 wide and is centred in the 1766.4 between the
    // side margins, so its left edge is near 557.9.
    const double w = 452.4 * 16 / 9;
    expectRectNear(placed(list[0], 1, c), {{76.8 + (1766.4 - w) / 2, 76.8}, {w, 452.4}});
    expectRectNear(placed(list[0], 0, c), {{76.8 + (1766.4 - w) / 2, 76.8 + 452.4 + 21.6}, {w, 452.4}});

    // A ratio beyond 0.2 ... 0.8 is held there, as the preview and the compositor hold it: the camera
    // on top keeps 0.2 of the 904.8 high bands.
    project.layout.stackOrder = Order::cameraOnTop;
    // The ratio is the screen's share: 1.0 is held at 0.8, which leaves the camera 0.2, a band of
    // 180.96.
    project.layout.stackRatio = 1.0;
    const auto held = buildStackedInstructions(project, *c.track(1), *c.track(2), seconds(10), {1920, 1080});
    // The screen is now the lower panel, so it comes first in the layers and the camera moves to
    // index 1.
    EXPECT_EQ(held[0].layers[0].trackId(), 2);
    const double band = 0.2 * 904.8;
    expectRectNear(placed(held[0], 1, c), {{76.8 + (1766.4 - band * 16 / 9) / 2, 76.8}, {band * 16 / 9, band}});
}

TEST(ArrangementInstructions, PortraitCropFollowsTheAlignment) {
    struct Case {
        const char* name;
        preview::testing::TrackSpec camera;
        Align align;
        Rect expected;
    };
    // About 3413.3, so 2333.3 of the width falls outside the 1080 wide frame. The alignment
    // decides which side loses it: x is 0 for left, about -1166.7 for the middle and -2333.3 for
    // right.
    const double wide = 1920.0 * 1920 / 1080;  // a landscape camera at the portrait frame's height
    // The scale is the larger of the two side ratios, so the frame is always covered. For
    // 1000x2000 that is max(1.08, 0.96) = 1.08, giving 1080x2160: no width is left to align, and
    // the extra 240 of height is split evenly. The turned camera measures 1080x1920 after its
    // rotation and fits exactly.
    const Case cases[] = {
        {"left edge", {1920, 1080}, Align::left, {{0, 0}, {wide, 1920}}},
        {"middle", {1920, 1080}, Align::center, {{(1080 - wide) / 2, 0}, {wide, 1920}}},
        {"right edge", {1920, 1080}, Align::right, {{1080 - wide, 0}, {wide, 1920}}},
        {"narrower: centred vertically", {1000, 2000}, Align::right, {{0, -120}, {1080, 2160}}},
        {"turned upright", {1920, 1080, 10, preview::testing::quarterTurn(1080)}, Align::left, {{0, 0}, {1080, 1920}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto composition = makeComposition({c.camera});
        model::TimelineProject project = makeProject(10);
        project.layout.cropAlignment = c.align;
        const auto list =
            buildStackedSingleTrackInstructions(project, *composition.track(1), seconds(10), {1080, 1920});
        ASSERT_EQ(list.size(), 1u);
        expectRectNear(placed(list[0], 0, composition), c.expected);
    }
    // A track without a size offers nothing to divide by, yet it still yields an instruction with
    // a layer, left untransformed.
    const auto empty = makeComposition({{0, 0}});
    const auto list = buildStackedSingleTrackInstructions(makeProject(10), *empty.track(1), seconds(10), {1080, 1920});
    EXPECT_TRUE(list[0].layers[0].transformAt(seconds(0)).isIdentity());
}

TEST(ArrangementInstructions, SingleTrackFillsFromTheRangeStart) {
    const auto c = makeComposition({{1440, 1080}});
    const auto instruction = singleTrackInstruction(*c.track(1), {seconds(2), seconds(3)}, {1920, 1080});
    EXPECT_EQ(instruction.timeRange, (MediaTimeRange{seconds(2), seconds(3)}));
    ASSERT_EQ(instruction.layers.size(), 1u);
    // The fill transform is set at the start of the range, 2 s, so a time before it still reads as
    // identity.
    EXPECT_TRUE(instruction.layers[0].transformAt(seconds(1)).isIdentity());
    // Filling 1920x1080 from 1440x1080 scales by 4/3 to 1920x1440, and the 360 of surplus height
    // is cut equally at top and bottom.
    expectRectNear(placedRect(instruction.layers[0], {1440, 1080}, seconds(2)), {{0, -180}, {1920, 1440}});
    EXPECT_EQ(instruction.layers[0].opacityAt(seconds(4)), 1.0f);
}

}  // namespace
}  // namespace glimra::exporter
