// Side-by-side panels whose widths follow the camera-size keyframes.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/side_by_side_instructions.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::exporter {
namespace {

using model::Rect;
using preview::testing::expectRectNear;
using preview::testing::makeComposition;
using preview::testing::makeProject;
using preview::testing::placedRect;
using preview::testing::seconds;
using Order = model::VideoLayout::StackOrder;

model::SideBySideCameraSizeKeyframe key(double time, double ratio) {
    model::SideBySideCameraSizeKeyframe k;
    k.time = time;
    k.ratio = ratio;
    return k;
}

// Camera is track 1 and screen is track 2. Tests change the project in place and call build()
// again, since an instruction list already built does not follow later changes.
class SideBySide : public ::testing::Test {
protected:
    // Pictures with the aspect of the panels at a camera share of 0.3, so that a fit fills its panel.
    SideBySide() : c(makeComposition({{576, 1080}, {1344, 1080}})), project(makeProject(10)) {
        project.layout.stackOrder = Order::cameraOnTop;
    }
    // Replaces all earlier keyframes and leaves the automation switched on, so a test needing it
    // off must clear the flag afterwards.
    void automate(std::vector<model::SideBySideCameraSizeKeyframe> keyframes) {
        project.sideBySideRatioAutomationEnabled = true;
        project.sideBySideRatioKeyframes = std::move(keyframes);
    }
    std::vector<composition::VideoInstruction> build(double duration = 10) const {
        return buildSideBySideInstructions(project, *c.track(1), *c.track(2), seconds(duration), {1920, 1080});
    }
    // The picture's size is looked up through the layer's own track, because the layer order
    // changes with the stack order. The time is on the project's timeline, not counted from the
    // instruction's start.
    Rect placed(const composition::VideoInstruction& i, size_t layer, double t) const {
        const auto& l = i.layers.at(layer);
        return placedRect(l, c.track(l.trackId())->naturalSize, seconds(t));
    }

    composition::Composition c;
    model::TimelineProject project;
};

TEST_F(SideBySide, KeyframesSplitTheTimelineAndRampThePanels) {
    // The later key comes first on purpose: the instructions must come out in time order all the
    // same.
    automate({key(5, 0.6), key(2, 0.3)});
    const auto list = build();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].timeRange, (MediaTimeRange{seconds(0), seconds(2)}));
    // A range is a start and a duration, so this one covers 2 s to 5 s.
    EXPECT_EQ(list[1].timeRange, (MediaTimeRange{seconds(2), seconds(3)}));
    EXPECT_EQ(list[2].timeRange, (MediaTimeRange{seconds(5), seconds(5)}));  // [5, 10)
    // Camera on the left at 0.3: (0, 0, 576, H); the screen (576, 0, 1344, H).
    EXPECT_EQ(list[0].layers[0].trackId(), 1);
    expectRectNear(placed(list[0], 0, 1), {{0, 0}, {576, 1080}});
    expectRectNear(placed(list[0], 1, 1), {{576, 0}, {1344, 1080}});
    // Ramping to 0.6: at 5 s the camera's panel is (0, 0, 1152, H), the screen's starts at 1152.
    expectRectNear(placed(list[1], 0, 2), {{0, 0}, {576, 1080}});
    // The picture already has the full height, so it keeps its 576 width and is centred in the
    // 1152 panel: (1152 - 576) / 2 = 288.
    expectRectNear(placed(list[1], 0, 5), {{288, 0}, {576, 1080}});
    EXPECT_NEAR(placed(list[1], 1, 5).minX(), 1152, 0.01);
    // Past the last key its ratio holds, so the edge stays at 0.6 * 1920 = 1152.
    EXPECT_NEAR(placed(list[2], 1, 7).minX(), 1152, 0.01);

    project.layout.stackOrder = Order::screenOnTop;  // the screen on the left
    const auto swapped = build();
    EXPECT_EQ(swapped[0].layers[0].trackId(), 2);
    // Layer 1 is now the camera, at the right: 1920 - 576 = 1344.
    expectRectNear(placed(swapped[0], 1, 1), {{1344, 0}, {576, 1080}});
}

TEST_F(SideBySide, SplitTimesMergeCloseAndOutsideKeyframes) {
    struct Case {
        const char* name;
        std::vector<model::SideBySideCameraSizeKeyframe> keyframes;
        std::vector<double> expected;
    };
    // Of two close keys the earlier time stays, while one close to the end gives way to the end
    // itself.
    const Case cases[] = {
        {"0.0003 s apart", {key(3, 0.3), key(3.0003, 0.6)}, {0, 3, 10}},
        {"just before the end", {key(9.9997, 0.3)}, {0, 10}},
        {"outside the project", {key(-4, 0.3), key(14, 0.6), key(6, 0.5)}, {0, 6, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        automate(c.keyframes);
        EXPECT_EQ(sideBySideSplitTimes(project, 10), c.expected);
    }
    // The last case's keyframes are still in the project; the flag alone must remove their splits.
    project.sideBySideRatioAutomationEnabled = false;
    EXPECT_EQ(sideBySideSplitTimes(project, 10), (std::vector<double>{0, 10}));
    EXPECT_TRUE(build(0.0001).empty());
}

TEST_F(SideBySide, PanelsAtTheWholeWidthHideOrFade) {
    // The key at 0 adds no split of its own, so the pieces are 0-4, 4-6, 6-8 and 8-10.
    automate({key(0, 1.0), key(4, 1.0), key(6, 0.5), key(8, 1.0)});
    const auto list = build();
    ASSERT_EQ(list.size(), 4u);
    const auto& screenLayer = [&](size_t i) -> const composition::LayerInstruction& { return list[i].layers[1]; };
    EXPECT_FLOAT_EQ(screenLayer(0).opacityAt(seconds(2)), 0);    // hidden at 1.0 at both ends
    // Halfway from 4 s to 6 s the opacity is halfway from 0 to 1, although the ratio there is
    // 0.75.
    EXPECT_FLOAT_EQ(screenLayer(1).opacityAt(seconds(5)), 0.5);  // fades in as the camera leaves 1.0
    EXPECT_FLOAT_EQ(screenLayer(2).opacityAt(seconds(7)), 0.5);  // fades out towards 1.0
    EXPECT_FLOAT_EQ(screenLayer(3).opacityAt(seconds(9)), 0);
    EXPECT_FLOAT_EQ(list[1].layers[0].opacityAt(seconds(5)), 1);  // the camera stays
    project.sideBySideRatioAutomationEnabled = false;             // off: one still instruction
    const auto still = build();
    ASSERT_EQ(still.size(), 1u);
    // With the automation on, the screen was hidden at this same time.
    EXPECT_FLOAT_EQ(still[0].layers[1].opacityAt(seconds(9)), 1);
}

}  // namespace
}  // namespace glimra::exporter
