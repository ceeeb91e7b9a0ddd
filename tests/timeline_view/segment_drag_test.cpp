/*
 * Checks how pointer travel on a PiP segment's block becomes an edit, with plain numbers and no
 * widget. segmentDragChanged updates a SegmentDrag on each step, segmentOffsetX and
 * liveSegmentTimes read the live position from it, and segmentDragEnded turns it into a
 * SegmentEdit and clears it. The remaining tests cover block widths, the choice of visible
 * segments, double-click ranges and finding an added segment.
 */
#include <gtest/gtest.h>

#include "Glimra/timeline_view/core/segment_drag.h"

namespace glimra::timeline_view {
namespace {

SegmentTimes segment(double start, double end) {
    model::PiPSegment pip;
    pip.startTime = start;
    pip.endTime = end;
    return segmentTimes(pip);
}

TEST(SegmentDrag, HitZonesAreDecidedFromTheTrueLength) {
    struct Case {
        double startX;
        double lengthPoints;
        std::optional<SegmentResizeEdge> edge;
    };
    const Case cases[] = {
        {9, 300, SegmentResizeEdge::left},    {10, 300, std::nullopt},          {289, 300, std::nullopt},
        {291, 300, SegmentResizeEdge::right}, {5, 12, SegmentResizeEdge::left},  // the left zone wins
        {10, 18, SegmentResizeEdge::right},  // a block drawn 20 wide for 18 points: its right zone starts at 8
        {15, 18, SegmentResizeEdge::right},
    };
    // Both zones are 10 points deep. At 5 of 12 they overlap, since the right one already starts
    // at 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.startX << " of " << c.lengthPoints);
        EXPECT_EQ(segmentHitZone(c.startX, c.lengthPoints), c.edge);
    }
}

TEST(SegmentDrag, LiveEdgesStopHalfASecondApartAndInsideTheProject) {
    const auto s = segment(10, 20);
    const double pps = 60, duration = 30;
    SegmentDrag drag;
    // Start: the live start stays at the last step that left 0.5 s.
    ASSERT_TRUE(segmentDragChanged(drag, s, 2, 60 * 9.4, pps, duration));
    EXPECT_EQ(drag.resizeEdge, SegmentResizeEdge::left);
    EXPECT_NEAR(drag.resizeStartTime, 19.4, 1e-9);
    // A start of 19.8 would leave 0.2 s, so the step is refused and the drag keeps its state.
    EXPECT_FALSE(segmentDragChanged(drag, s, 2, 60 * 9.8, pps, duration));
    EXPECT_NEAR(drag.resizeStartTime, 19.4, 1e-9);
    EXPECT_NEAR(segmentOffsetX(s, drag, pps), 19.4 * pps, 1e-9);
    segmentDragChanged(drag, s, 2, -60 * 30, pps, duration);
    EXPECT_EQ(drag.resizeStartTime, 0);  // never before 0
    const SegmentEdit start = segmentDragEnded(drag, s, -60 * 30, pps);
    EXPECT_EQ(start, (SegmentEdit{SegmentEdit::Kind::resizeStart, s.id, 0}));
    // Ending a drag resets it, so the same object can serve the next one below.
    EXPECT_EQ(drag, SegmentDrag{});

    // End: never past the project's end, never closer than 0.5 s to the start.
    const double endX = 10 * pps - 3;
    // The block is 600 points wide, so 597 lies in the right zone. The end would reach 70 s and is
    // capped at 30.
    segmentDragChanged(drag, s, endX, 60 * 50, pps, duration);
    EXPECT_EQ(drag.resizeEdge, SegmentResizeEdge::right);
    EXPECT_EQ(drag.resizeEndTime, 30);
    EXPECT_EQ(liveSegmentTimes(s, drag), std::pair(10.0, 30.0));
    // Travel counts from the segment's original end, not the live one: 20 - 9.9 = 10.1. Counted
    // from 30 it would give 20.1 and be applied.
    segmentDragChanged(drag, s, endX, -60 * 9.9, pps, duration);
    EXPECT_EQ(drag.resizeEndTime, 30);  // a step leaving 0.1 s is not applied
    // A resize commits the live edge, so the final travel of 0 doesn't bring the end back to 20.
    EXPECT_EQ(segmentDragEnded(drag, s, 0, pps), (SegmentEdit{SegmentEdit::Kind::resizeEnd, s.id, 30}));
}

TEST(SegmentDrag, AMoveFollowsThePointerUnclampedAndEndsInItsShift) {
    const auto s = segment(10, 20);
    SegmentDrag drag;
    segmentDragChanged(drag, s, 100, 60 * 40, 60, 30);
    EXPECT_FALSE(drag.resizeEdge);
    EXPECT_EQ(segmentOffsetX(s, drag, 60), 600 + 2400);  // past the project's end while dragging
    EXPECT_EQ(segmentBlockWidth(s.startTime, s.endTime, 60), 600);
    // Unlike a resize, a move commits the travel passed at the end: 41 s, not the 40 of the last
    // step.
    EXPECT_EQ(segmentDragEnded(drag, s, 60 * 41, 60), (SegmentEdit{SegmentEdit::Kind::move, s.id, 41}));
}

TEST(SegmentDrag, BlocksAreAtLeastTwentyPointsWide) {
    // 0.1 s at 60 points a second is 6 points, raised to 20.
    EXPECT_EQ(segmentBlockWidth(1, 1.1, 60), 20);
    EXPECT_EQ(segmentBlockWidth(0, std::nan(""), 60), 20);
}

TEST(SegmentDrag, VisibleSegmentsTouchTheRangeOrAreDragged) {
    const std::vector<SegmentTimes> segments = {segment(0, 5), segment(5, 10), segment(50, 60),
                                                segment(2, std::nan(""))};
    // The segment ending exactly at 10 counts as visible, and the one with a NaN end is left out.
    EXPECT_EQ(visibleSegmentIndexes(segments, std::nullopt, {10, 40}), (std::vector<size_t>{1}));
    EXPECT_EQ(visibleSegmentIndexes(segments, segments[2].id, {10, 40}), (std::vector<size_t>{1, 2}));
}

TEST(SegmentDrag, DoubleClickRanges) {
    struct Case {
        double time;
        double duration;
        std::optional<std::pair<double, double>> range;
    };
    // A range runs 5 s from the click, cut at the project's end. At 59 only 1 s would remain, so
    // the start moves back to 58 to keep 2 s; a project shorter than that is covered whole.
    const Case cases[] = {
        {10, 60, std::pair(10.0, 15.0)},
        {56, 60, std::pair(56.0, 60.0)},
        {59, 60, std::pair(58.0, 60.0)},
        {1, 1.5, std::pair(0.0, 1.5)},
        {3, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.time << " in " << c.duration);
        EXPECT_EQ(pipSegmentRangeAt(c.time, c.duration), c.range);
    }
}

TEST(SegmentDrag, TheAddedSegmentIsTheOneWithANewId) {
    std::vector<model::PiPSegment> before(2);
    before[1].startTime = 10;
    // The copy keeps the ids, so only the inserted segment has a new one.
    auto after = before;
    model::PiPSegment added;
    added.startTime = 10.05;  // within 0.1 s of an older one that sorts first
    after.insert(after.begin() + 1, added);
    EXPECT_EQ(addedSegmentId(before, after), added.id);
    EXPECT_EQ(addedSegmentId(before, before), std::nullopt);
}

}  // namespace
}  // namespace glimra::timeline_view
