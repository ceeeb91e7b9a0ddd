/*
 * Checks how a pointer drag on a timeline clip becomes a move or a trim, and how clip blocks and
 * the zoom curve are laid out. A drag goes through clipDragChanged for each pointer change and
 * then clipDragEnded, which returns the edit to commit and clears the state. SharedClipDrag
 * carries the dragged clip, its offset and the snap guide, while LaneClipDrag carries the mode and
 * the trimmed times. Where a scale is passed it is 60 points a second.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/timeline_view/core/clip_block_layout.h"
#include "Glimra/timeline_view/core/clip_drag.h"
#include "Glimra/timeline_view/core/zoom_curve.h"

namespace glimra::timeline_view {
namespace {

using Kind = ClipEdit::Kind;
constexpr auto kLeft = ClipResizeEdge::left;
constexpr auto kRight = ClipResizeEdge::right;

// The source is exactly as long as the clip, so the clip starts out untrimmed.
model::TimelineClip clipAt(double start, double end) {
    model::TimelineClip clip;
    clip.startTime = start;
    clip.endTime = end;
    clip.sourceDuration = end - start;
    return clip;
}

// The trim zones fit 12 % of the width, held between 14 and 28 points, with the boundary inside
// the zone: at 100 points the right zone starts at 100 - 14 = 86, at 300 it starts at 272.
// Positions outside the block fall to the nearer edge.
TEST(ClipDragTest, HitZones) {
    const struct {
        double width, x;
        ClipDragMode mode;
    } cases[] = {
        {100, 14, ClipDragMode::resize(kLeft)},  // 12 is raised to 14; the boundary trims
        {100, 14.5, ClipDragMode::move()},        {100, 86, ClipDragMode::resize(kRight)},
        {100, 85.5, ClipDragMode::move()},        {300, 28, ClipDragMode::resize(kLeft)},  // 36 lowered to 28
        {300, 29, ClipDragMode::move()},          {300, 272, ClipDragMode::resize(kRight)},
        {24, 12, ClipDragMode::resize(kLeft)},  // narrow blocks only trim, the middle the start
        {24, 12.5, ClipDragMode::resize(kRight)}, {24, 40, ClipDragMode::resize(kRight)},
        {24, -5, ClipDragMode::resize(kLeft)},    {0, 0, ClipDragMode::resize(kLeft)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " @ " << c.x);
        EXPECT_EQ(hitTestClipDragMode(c.width, c.x), c.mode);
    }
}

TEST(ClipDragTest, MoveSnapsAsAGuideAndCommitsTheRawPosition) {
    std::vector<model::TimelineTrack> tracks(2);
    tracks[0].clips = {clipAt(0, 15), clipAt(20, 30)};
    tracks[1].clips = {clipAt(14.95, 18)};
    const auto dragged = tracks[0].clips[1];
    SharedClipDrag shared;
    LaneClipDrag lane;
    // Starts in the middle of a 600-point block (10 s at 60 pps): a move. New start 18, on the
    // other lane's clip end.
    EXPECT_TRUE(clipDragChanged(shared, lane, dragged, tracks, 300, -120, 60));
    EXPECT_EQ(shared.draggedClipId, dragged.id);
    EXPECT_EQ(shared.dragOffset, -120);
    EXPECT_FALSE(lane.resizeEdge());
    EXPECT_EQ(shared.snapLineTime, 18);
    EXPECT_DOUBLE_EQ(clipOffsetX(dragged, shared, lane, 60), 20 * 60 - 120);

    // New start 15.03: within 8 points of 15 (an end) and of 14.95 (a start); the last clip in
    // track and clip order wins, not the nearest edge.
    EXPECT_FALSE(clipDragChanged(shared, lane, dragged, tracks, 300, -298, 60));
    // -298 points are -4.967 s, so the start is 15.033: 2 points from 15 and 5 points from 14.95.
    EXPECT_EQ(shared.snapLineTime, 14.95);
    // -1500 points put the start at -5 s. The guide goes, although a clip starts at 0, so the
    // start is not raised to 0 before the comparison.
    EXPECT_FALSE(clipDragChanged(shared, lane, dragged, tracks, 300, -1500, 60));
    EXPECT_FALSE(shared.snapLineTime);
    EXPECT_FALSE(clipDragChanged(shared, lane, dragged, tracks, 300, -298, 60));

    const ClipEdit edit = clipDragEnded(shared, lane, dragged, -298, 60);
    EXPECT_EQ(edit.kind, Kind::move);
    EXPECT_DOUBLE_EQ(edit.time, 20 - 298.0 / 60);  // the pointer's position, not the guide's
    EXPECT_FALSE(shared.draggedClipId);
    EXPECT_FALSE(shared.snapLineTime);
    EXPECT_EQ(shared.dragOffset, 0);
    EXPECT_FALSE(lane.mode);
}

TEST(ClipDragTest, TrimsStopAtHalfASecondAndAtZero) {
    // Without tracks there are no edges to snap to, so the limits alone shape the trims.
    const std::vector<model::TimelineTrack> tracks;
    const auto clip = clipAt(1, 3);
    SharedClipDrag shared;
    LaneClipDrag lane;
    clipDragChanged(shared, lane, clip, tracks, 119, -60, 60);  // end zone of a 120-point block
    EXPECT_EQ(lane.resizeEdge(), kRight);
    EXPECT_EQ(lane.resizeEndTime, 2);
    clipDragChanged(shared, lane, clip, tracks, 119, -120, 60);  // would leave 0 s: keeps 2
    // A trim that would leave too little is ignored rather than cut to the limit, so the end stays
    // at 2 and does not become 1.5.
    EXPECT_EQ(lane.resizeEndTime, 2);
    clipDragChanged(shared, lane, clip, tracks, 119, -90, 60);  // exactly 0.5 s left
    EXPECT_EQ(lane.resizeEndTime, 1.5);
    EXPECT_EQ(clipDragEnded(shared, lane, clip, -90, 60), (ClipEdit{Kind::trimEnd, clip.id, 1.5}));

    clipDragChanged(shared, lane, clip, tracks, 2, -600, 60);  // start zone, far past 0
    EXPECT_EQ(lane.resizeEdge(), kLeft);
    // -600 points would put the start at 1 - 10 = -9 s; here the value is clamped instead.
    EXPECT_EQ(lane.resizeStartTime, 0);
    EXPECT_EQ(clipOffsetX(clip, shared, lane, 60), 0);
    EXPECT_EQ(clipDragEnded(shared, lane, clip, -600, 60), (ClipEdit{Kind::trimStart, clip.id, 0}));
    // A release without a change commits nothing.
    EXPECT_EQ(clipDragEnded(shared, lane, clip, 0, 60).kind, Kind::none);
}

TEST(ClipDragTest, VisibleClipsKeepTheDraggedOne) {
    model::TimelineTrack track;
    track.clips = {clipAt(0, 5), clipAt(10, 12), clipAt(30, 40)};
    // The range includes its bounds: the clip ending at 5 counts. The one at 30 is kept below just
    // because it is being dragged.
    EXPECT_EQ(visibleClipIndexes(track, std::nullopt, {5, 11}), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(visibleClipIndexes(track, track.clips[2].id, {5, 11}), (std::vector<size_t>{0, 1, 2}));
}

TEST(ClipBlockLayoutTest, WidthLabelsAndLengthText) {
    const struct {
        double seconds;
        double width;
        ClipLabel label;
    } widths[] = {{0.5, 40, ClipLabel::none},
                  {1, 60, ClipLabel::icon},
                  {2, 120, ClipLabel::name},
                  {3, 180, ClipLabel::full},
                  {-1, 40, ClipLabel::none}};
    for (const auto& w : widths) {
        SCOPED_TRACE(w.seconds);
        // Blocks are at least 40 points wide: 0.5 s would give 30, and a negative length also gets
        // 40.
        EXPECT_EQ(blockWidth(w.seconds, 60), w.width);
        EXPECT_EQ(clipLabelFor(blockWidth(w.seconds, 60)), w.label);
    }
    const struct {
        double seconds;
        const char* text;
    } lengths[] = {{12.5, "12.5s"}, {0.04, "0.0s"},    {59.99, "59.9s"}, {60, "1:00"},
                   {65.9, "1:05"},  {43200, "720:00"}, {-3, "0.0s"}};
    // Tenths and seconds are cut, not rounded, so 59.99 does not read "60.0s". Minutes run on past
    // 60 without hours, and negative lengths read as zero.
    for (const auto& l : lengths)
        EXPECT_EQ(formatClipDuration(l.seconds), l.text) << l.seconds;

    auto clip = clipAt(2, 4);
    clip.sourceURL = model::Url::fileUrl("/media/Take 3.final.mov");
    // The last extension alone is removed; the earlier dot stays.
    EXPECT_EQ(clipDisplayName(clip), "Take 3.final");
    // The clip runs from 2 to 4. The right edge takes the live end, 5.5 - 2, the left edge the
    // live start, 4 - 1, and with no edge both live values are ignored.
    EXPECT_EQ(liveLength(clip, kRight, 0, 5.5), 3.5);
    EXPECT_EQ(liveLength(clip, kLeft, 1, 0), 3);
    EXPECT_EQ(liveLength(clip, std::nullopt, 1, 9), 2);

    EXPECT_FALSE(trimOutline(clip, kRight, 60));  // never trimmed: no outline
    clip.trimStart = 1;
    clip.sourceDuration = 5;
    EXPECT_FALSE(trimOutline(clip, std::nullopt, 60));
    // The outline shows the whole source: it starts 1 s, or 60 points, before the block and is 5
    // s, or 300 points, wide.
    EXPECT_EQ(trimOutline(clip, kLeft, 60), (SpanX{-60, 300}));
}

TEST(ZoomCurveTest, PointsInTimeOrderAtTheSmallerSide) {
    std::vector<model::ZoomPanKeyframe> keyframes(3);
    keyframes[0].time = 4;
    keyframes[1].time = 1;
    keyframes[1].rect.size = {0.5, 0.8};
    keyframes[2].time = 4;
    keyframes[2].rect.size = {0.25, 0.25};
    // Height is the smaller side times 40: 0.5 by 0.8 gives 20. The two keyframes at 4 s keep
    // their given order, 40 before 10.
    EXPECT_EQ(zoomCurvePoints(keyframes, 60, 40), (std::vector<Point>{{60, 20}, {240, 40}, {240, 10}}));
    // A single keyframe makes no curve.
    keyframes.resize(1);
    EXPECT_TRUE(zoomCurvePoints(keyframes, 60, 40).empty());
}

}  // namespace
}  // namespace glimra::timeline_view
