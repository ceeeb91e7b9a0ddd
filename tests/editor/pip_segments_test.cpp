/*
 * Checks how picture-in-picture segments are added, deleted, moved, resized and dragged through
 * the editor. Edits go into the project at once, keep the segments sorted by start time and record
 * an undo step, while the preview rebuild is asked for from a queued task. The tests therefore
 * read segments() and undoSteps() directly but go through rebuildsAfterSettling() for the
 * rebuilds. A drag is bracketed by a begin and an end call, which join its edits into one undo
 * step and keep a performance span open meanwhile.
 */
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "tests/editor/captured_log.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor {
namespace {

using model::PiPSegment;
using model::TimelineProject;
using model::TrackType;
using testing::CapturedLog;
using testing::makeClip;
using testing::makeTrack;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Sets only the times and tracks; the other fields keep the defaults of PiPSegment.
PiPSegment segment(double start, double end) {
    return {.startTime = start, .endTime = end, .mainTrack = TrackType::primary, .pipTrack = TrackType::screen};
}

class PiPSegmentsTest : public testing::EditorFixture {
protected:
    // A 10 s project holding the segments, overlay on.
    void openWith(std::vector<PiPSegment> segments) {
        // The single 10 s clip gives the project its length, which is the upper limit that the
        // move and resize cases run into.
        TimelineProject project = TimelineProject::makeNew("PiP");
        project.tracks = {makeTrack(TrackType::primary, {makeClip(0, 10)})};
        project.pipSegments = std::move(segments);
        project.pipOverlayEnabled = true;
        open(std::move(project));
    }
    const std::vector<PiPSegment>& segments() const { return project().pipSegments; }
    size_t undoSteps() const { return editor->undoStack().size(); }
    void expectTimes(const PiPSegment& s, double start, double end) {
        EXPECT_NEAR(s.startTime, start, 1e-9);
        EXPECT_NEAR(s.endTime, end, 1e-9);
    }
    // Runs the queued tasks and answers the rebuilds asked for since the last call.
    std::vector<PreviewRebuildReason> rebuildsAfterSettling() {
        // Must come before the list is read, because an edit's rebuild is not in it until the
        // queued tasks have run.
        settle();
        std::vector<PreviewRebuildReason> asked = std::move(preview->rebuilds);
        // A moved-from vector has no specified content, so it is emptied explicitly; the next call
        // then reports only newer rebuilds.
        preview->rebuilds.clear();
        return asked;
    }
};

// ---- Adding.

TEST_F(PiPSegmentsTest, AddingStoresTheTimesAsGivenAndTurnsTheOverlayOn) {
    // Built by hand instead of with openWith(), which would turn the overlay on beforehand. The
    // local copy stays as it was before the edit and serves for comparison; it also hides the
    // fixture's project(), hence this->project() further down.
    TimelineProject project = TimelineProject::makeNew("PiP");
    project.pipConfig.cornerRadius = 30;
    project.pipSegments = {segment(4, 6)};
    open(project);
    ASSERT_FALSE(project.pipOverlayEnabled);
    editor->selectedPiPSegmentId().set(segments()[0].id);

    editor->addPiPSegment(TrackType::screen, TrackType::primary, 3, 1);  // end before start: kept
    ASSERT_EQ(segments().size(), 2u);
    // Index 0 although it was added last: its start of 3 sorts before the existing segment's 4.
    const PiPSegment& added = segments()[0];
    expectTimes(added, 3, 1);
    EXPECT_EQ(added.mainTrack, TrackType::screen);
    EXPECT_EQ(added.pipTrack, TrackType::primary);
    // The new segment takes the project's settings, recognizable by the corner radius of 30 set
    // above.
    EXPECT_EQ(added.config, project.pipConfig);
    EXPECT_EQ(added.transitionIn, model::PiPTransition::scale);
    EXPECT_EQ(added.transitionOut, model::PiPTransition::scale);
    EXPECT_NE(added.id, project.pipSegments[0].id);
    EXPECT_TRUE(this->project().pipOverlayEnabled);
    EXPECT_EQ(editor->selectedPiPSegmentId().value(), project.pipSegments[0].id);
    EXPECT_EQ(undoSteps(), 1u);
    // Nothing is asked for until the queue runs; the next line runs it and finds exactly one
    // rebuild.
    EXPECT_TRUE(preview->rebuilds.empty());
    EXPECT_EQ(rebuildsAfterSettling(), std::vector{PreviewRebuildReason::visualStyle});
}

TEST_F(PiPSegmentsTest, SegmentsWithEqualStartsKeepTheOrderInWhichTheyWereAdded) {
    openWith({});
    editor->addPiPSegment(TrackType::primary, TrackType::screen, 5, 6);
    editor->addPiPSegment(TrackType::primary, TrackType::secondary, 2, 3);
    editor->addPiPSegment(TrackType::primary, TrackType::screen, 5, 8);
    ASSERT_EQ(segments().size(), 3u);
    expectTimes(segments()[0], 2, 3);
    // The two segments starting at 5 differ only in their end, so 6 before 8 shows the order of
    // adding.
    expectTimes(segments()[1], 5, 6);
    expectTimes(segments()[2], 5, 8);
}

TEST_F(PiPSegmentsTest, TimesThatAreNotNumbersAddNothing) {
    openWith({});
    const TimelineProject before = project();
    // One call has a bad start and the other a bad end; either is enough to reject the whole
    // segment.
    editor->addPiPSegment(TrackType::primary, TrackType::screen, kNaN, 2);
    editor->addPiPSegment(TrackType::primary, TrackType::screen, 1, kInfinity);
    EXPECT_EQ(project(), before);
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_TRUE(rebuildsAfterSettling().empty());
}

// ---- Deleting.

TEST_F(PiPSegmentsTest, DeletingTheLastSelectedSegmentKeepsTheOverlayOn) {
    openWith({segment(1, 3)});
    // A copy of the id, needed after the segment itself has gone from the project.
    const Uuid id = segments()[0].id;
    editor->selectedPiPSegmentId().set(id);
    editor->deletePiPSegment(id);
    EXPECT_TRUE(segments().empty());
    EXPECT_TRUE(project().pipOverlayEnabled);
    EXPECT_FALSE(editor->selectedPiPSegmentId().value());
    EXPECT_EQ(undoSteps(), 1u);
    // This also empties the list, so the check at the end of the test sees only rebuilds asked for
    // after it.
    EXPECT_EQ(rebuildsAfterSettling(), std::vector{PreviewRebuildReason::visualStyle});

    editor->deletePiPSegment(id);  // gone already: no step, no rebuild
    editor->undo();
    editor->deletePiPSegment(Uuid::random());
    EXPECT_EQ(segments().size(), 1u);
    EXPECT_TRUE(editor->redoStack().size() == 1u);  // nothing recorded since the undo
    // Only the undo's, which shows the segment again.
    EXPECT_EQ(rebuildsAfterSettling(), std::vector{PreviewRebuildReason::visualStyle});
}

TEST_F(PiPSegmentsTest, DeletingADraggedSegmentEndsItsSpanAndItsLiveEdit) {
    openWith({segment(1, 3), segment(4, 6)});
    const Uuid dragged = segments()[0].id;
    editor->beginPiPSegmentLiveEdit(dragged);
    CapturedLog log;
    editor->deletePiPSegment(dragged);
    EXPECT_TRUE(editor->activePiPSegmentLiveEdits().empty());
    EXPECT_TRUE(editor->perfSpans().activeDragPerfSpans().empty());
    // Deletion closes the drag's span itself and logs it with its own status, because the segment
    // can no longer be dragged to a normal end.
    EXPECT_EQ(log.errorsContaining("status=pip-deleted").size(), 1u);
    EXPECT_EQ(rebuildsAfterSettling(), std::vector{PreviewRebuildReason::visualStyle});

    // The drag's own end may still arrive after the deletion; it finds no live edit and asks for
    // no rebuild.
    editor->endPiPSegmentLiveEdit(dragged, PreviewRebuildReason::visualStyle);
    EXPECT_TRUE(rebuildsAfterSettling().empty());
}

// ---- Moving and resizing.

TEST_F(PiPSegmentsTest, MovesKeepTheLengthInsideTheProject) {
    struct Case {
        const char* name;
        double start, end, delta;
        double expectedStart, expectedEnd;
    };
    // The start is limited to 0 ... 10 - length and the end follows at the old length. 7 ... 9
    // moved by 5 would start at 12, so it stops at 10 - 2 = 8. A 12 s segment does not fit at all:
    // its start goes to 0 and its end stays beyond the project, at 12.
    const Case cases[] = {
        {"later", 7, 9, 0.5, 7.5, 9.5},
        {"past the end", 7, 9, 5, 8, 10},
        {"before the start", 7, 9, -20, 0, 2},
        {"longer than the project", 1, 13, 2, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWith({segment(c.start, c.end)});
        editor->movePiPSegment(segments()[0].id, c.delta);
        expectTimes(segments()[0], c.expectedStart, c.expectedEnd);
        EXPECT_EQ(undoSteps(), 1u);
        EXPECT_EQ(rebuildsAfterSettling(), std::vector{PreviewRebuildReason::visualStyle});
    }
}

TEST_F(PiPSegmentsTest, ResizesKeepHalfASecondAndTheStartAtZero) {
    struct Case {
        const char* name;
        double start, end;
        // An absent value means that this edge is not being dragged.
        std::optional<double> newStart, newEnd;
        double expectedStart, expectedEnd;
    };
    // The start is settled first, from 0 to the stored end less 0.5; the end is then limited to 10
    // but kept at least 0.5 after the new start. For "both edges" the start 5 becomes 4 - 0.5 =
    // 3.5 and the end 5.2 stands. From 9.8, an end of 12 is first cut to 10 and then raised to
    // 10.3.
    const Case cases[] = {
        {"left edge past the right", 1, 3, 4, std::nullopt, 2.5, 3},
        {"left edge before zero", 1, 3, -2, std::nullopt, 0, 3},
        {"right edge past the end", 2, 4, std::nullopt, 15, 2, 10},
        // The minimum length wins over the project's end.
        {"right edge near the end", 9.8, 9.9, std::nullopt, 12, 9.8, 10.3},
        {"right edge before the left", 9.8, 9.9, std::nullopt, 1, 9.8, 10.3},
        // The start stops 0.5 s before the stored end, even when the end moves too.
        {"both edges", 2, 4, 5, 5.2, 3.5, 5.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWith({segment(c.start, c.end)});
        editor->resizePiPSegment(segments()[0].id, c.newStart, c.newEnd);
        expectTimes(segments()[0], c.expectedStart, c.expectedEnd);
        EXPECT_EQ(undoSteps(), 1u);
        EXPECT_EQ(rebuildsAfterSettling(), std::vector{PreviewRebuildReason::visualStyle});
    }
}

TEST_F(PiPSegmentsTest, AMoveThatPassesAnotherSegmentResorts) {
    openWith({segment(1, 2), segment(4, 5)});
    const Uuid first = segments()[0].id;
    // 1 ... 2 becomes 6 ... 7 and so passes the segment at 4. The resize below pulls its start
    // back to 0.5, which puts it first again. An index is therefore not stable across edits; the
    // id is.
    editor->movePiPSegment(first, 5);
    EXPECT_EQ(segments()[1].id, first);
    editor->resizePiPSegment(first, 0.5, std::nullopt);
    EXPECT_EQ(segments()[0].id, first);
}

TEST_F(PiPSegmentsTest, IgnoredMovesAndResizes) {
    openWith({segment(2, 4)});
    const Uuid id = segments()[0].id;
    const TimelineProject before = project();
    // Changes of 0.4 ms count as no change, for a move as well as for both edges of a resize.
    editor->movePiPSegment(id, 0.0004);
    editor->resizePiPSegment(id, 2.0004, 3.9996);
    editor->resizePiPSegment(id, std::nullopt, std::nullopt);
    editor->movePiPSegment(id, kNaN);
    // The start of 3 would be acceptable alone, but one bad value drops the whole resize rather
    // than applying half of it.
    editor->resizePiPSegment(id, 3, kNaN);
    editor->resizePiPSegment(id, -kInfinity, std::nullopt);
    editor->movePiPSegment(Uuid::random(), 1);
    editor->resizePiPSegment(Uuid::random(), 1, 5);
    EXPECT_EQ(project(), before);
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_TRUE(rebuildsAfterSettling().empty());
}

// ---- Dragging.

TEST_F(PiPSegmentsTest, ADragIsOneUndoStepAndTwoRebuilds) {
    openWith({segment(2, 4)});
    const Uuid id = segments()[0].id;
    const TimelineProject before = project();
    editor->beginPiPSegmentLiveEdit(id);
    editor->beginPiPSegmentLiveEdit(id);  // every drag movement calls it; only the first counts
    EXPECT_EQ(editor->activePiPSegmentLiveEdits(), std::set<Uuid>{id});
    EXPECT_EQ(editor->perfSpans().activeDragPerfSpans().size(), 1u);
    EXPECT_EQ(editor->perfSpans().activePerfSpans().begin()->second.context, "pip");
    editor->movePiPSegment(id, 1);
    editor->resizePiPSegment(id, std::nullopt, 6);
    editor->endPiPSegmentLiveEdit(id, PreviewRebuildReason::structural);
    // 2 ... 4 moved by 1 is 3 ... 5, and the resize then takes the end to 6.
    expectTimes(segments()[0], 3, 6);
    EXPECT_TRUE(editor->activePiPSegmentLiveEdits().empty());
    EXPECT_TRUE(editor->perfSpans().activePerfSpans().empty());
    EXPECT_EQ(undoSteps(), 1u);
    // The closing rebuild carries the reason handed to endPiPSegmentLiveEdit, here structural, and
    // comes after those for the edits.
    EXPECT_EQ(rebuildsAfterSettling(),
              (std::vector{PreviewRebuildReason::visualStyle, PreviewRebuildReason::visualStyle,
                           PreviewRebuildReason::structural}));
    editor->undo();
    // A single undo takes back both the move and the resize.
    EXPECT_EQ(segments(), before.pipSegments);
}

TEST_F(PiPSegmentsTest, LiveEditsOfUnknownOrClosedSegmentsDoNothing) {
    openWith({segment(2, 4)});
    const Uuid id = segments()[0].id;
    editor->beginPiPSegmentLiveEdit(Uuid::random());
    // The segment exists but no drag was begun on it, so there is nothing to close and no rebuild
    // to ask for.
    editor->endPiPSegmentLiveEdit(id, PreviewRebuildReason::visualStyle);
    EXPECT_TRUE(editor->activePiPSegmentLiveEdits().empty());
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_TRUE(rebuildsAfterSettling().empty());

    // Undo in the middle of a drag closes it; the drag's own end then does nothing.
    editor->beginPiPSegmentLiveEdit(id);
    editor->movePiPSegment(id, 1);
    editor->undo();
    EXPECT_TRUE(editor->activePiPSegmentLiveEdits().empty());
    // Discards the rebuilds of the move and the undo, so that the last check sees only what the
    // late end call asks for.
    rebuildsAfterSettling();
    editor->endPiPSegmentLiveEdit(id, PreviewRebuildReason::visualStyle);
    EXPECT_TRUE(rebuildsAfterSettling().empty());
}

}  // namespace
}  // namespace glimra::editor
