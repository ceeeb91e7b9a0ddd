/*
 * Checks the chain of layout transitions that a project holds and the editor calls that change it.
 * The rule behind most tests is that the chain stays sorted and free of overlaps, with each
 * transition starting from the layout the one before it leads to and the first starting from the
 * base layout. Each test opens a small project, makes one or a few edits and then reads the
 * project, the undo stack, the log and the preview. Preview rebuilds are deferred, so tests call
 * settle() before they expect one.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/layout_transition_chain.h"
#include "Glimra/editor/timeline_editor.h"
#include "tests/editor/captured_log.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor {
namespace {

using model::Arrangement;
using model::LayoutState;
using model::LayoutTransitionSegment;
using model::LayoutTransitionStyle;
using model::TimelineProject;
using model::TrackType;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;
using testing::CapturedLog;
using testing::makeClip;
using testing::makeTrack;

// Stands for a time or ratio that is not a number, which the edits must ignore.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fields are the mode, the stack ratio, the stack order and whether the picture in picture
// shows. The full-frame state here and the last one below differ only in that final flag, so a
// test can tell whether it was carried along.
const LayoutState kScreen{Mode::fullscreen, 0.6, Order::screenOnTop, false};
const LayoutState kSideBySide{Mode::sideBySide, 0.6, Order::screenOnTop, false};
const LayoutState kStacked{Mode::vertical, 0.5, Order::cameraOnTop, false};
const LayoutState kCameraPiP{Mode::fullscreen, 0.6, Order::screenOnTop, true};

// The starting layout defaults to the full frame, which is also the base of the projects below, so
// a single transition built this way is already in order when opened.
LayoutTransitionSegment transition(double time, double duration, LayoutState to, LayoutState from = kScreen) {
    return {
        .time = time, .duration = duration, .style = LayoutTransitionStyle::morph, .fromLayout = from, .toLayout = to};
}

// A project of `duration` seconds (one camera clip) with a full-frame base layout.
TimelineProject projectOf(double duration, std::vector<LayoutTransitionSegment> transitions = {}) {
    TimelineProject project = TimelineProject::makeNew("Transitions");
    // The clip is what gives the project its length, and transitions are held within that length.
    project.tracks = {makeTrack(TrackType::primary, {makeClip(0, duration)})};
    project.layoutTransitions = std::move(transitions);
    return project;
}

class LayoutTransitionsTest : public testing::EditorFixture {
protected:
    // Reads the project as it is at the time of the call, so ids needed after an edit are copied
    // out first.
    const std::vector<LayoutTransitionSegment>& transitions() const { return project().layoutTransitions; }
    size_t undoSteps() const { return editor->undoStack().size(); }
};

// ---- Queries.

TEST_F(LayoutTransitionsTest, StatesAtTimesAroundOneTransition) {
    // The transition runs from 2 to 3. The target changes as soon as it starts, at exactly 2,
    // while the settled state waits until it has ended, at exactly 3. Between the two the answers
    // differ, as at 2.5. Times past the 10 s project keep the last state.
    const LayoutTransitionSegment sideBySide = transition(2, 1, kSideBySide);
    open(projectOf(10, {sideBySide}));
    struct Case {
        double t;
        LayoutState settled;
        LayoutState target;
    };
    const Case cases[] = {
        {1.99, kScreen, kScreen},      {2, kScreen, kSideBySide},      {2.5, kScreen, kSideBySide},
        {3, kSideBySide, kSideBySide}, {20, kSideBySide, kSideBySide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(editor->layoutState(c.t), c.settled);
        EXPECT_EQ(editor->targetLayoutState(c.t), c.target);
    }
}

// A start layout, when there is one, replaces everything the project's own layout says. Ratios
// from either source are held between 0.2 and 0.8, so 0.9 reads as 0.8 and 0.1 as 0.2.
TEST_F(LayoutTransitionsTest, BaseStateComesFromTheStartLayoutOrTheProjectLayout) {
    TimelineProject stacked = projectOf(10);
    stacked.layout.arrangement = Arrangement::stacked;
    stacked.layout.stackRatio = 0.9;
    stacked.layout.stackOrder = Order::cameraOnTop;
    open(stacked);
    const LayoutState expected{Mode::vertical, 0.8, Order::cameraOnTop, false};
    EXPECT_EQ(editor->baseLayoutState(), expected);
    EXPECT_EQ(editor->layoutState(5), expected);  // no transitions: the base state everywhere
    EXPECT_EQ(editor->targetLayoutState(5), expected);

    // The picture in picture shows only when it is on and has segments.
    TimelineProject withPiP = projectOf(10);
    withPiP.pipOverlayEnabled = true;
    open(withPiP);
    EXPECT_FALSE(editor->baseLayoutState().showPiP);
    withPiP.pipSegments.push_back(model::PiPSegment{.startTime = 1, .endTime = 2});
    open(withPiP);
    EXPECT_TRUE(editor->baseLayoutState().showPiP);

    // The project still has its picture in picture on, with a segment, yet the start layout says
    // off and wins.
    withPiP.transitionStartLayout = LayoutState{Mode::sideBySide, 0.1, Order::cameraOnTop, false};
    open(withPiP);
    EXPECT_EQ(editor->baseLayoutState(), (LayoutState{Mode::sideBySide, 0.2, Order::cameraOnTop, false}));
}

// ---- Reconciling.

TEST_F(LayoutTransitionsTest, OpeningReconcilesAnOverlappingPair) {
    // Stored out of order and overlapping: one runs from 3 to 4, the other from 2 to 4. Sorting
    // puts the second one first, and the other is pushed from 3 to 4, where its neighbour ends,
    // keeping its length of 1 s. Its stored starting layout does not match the chain and is
    // replaced.
    TimelineProject stored = projectOf(10, {transition(3, 1, kStacked, kCameraPiP), transition(2, 2, kSideBySide)});
    stored.transitionStartLayout = LayoutState{Mode::fullscreen, 0.95, Order::cameraOnTop, false};
    open(stored);
    ASSERT_EQ(transitions().size(), 2u);
    const LayoutState start{Mode::fullscreen, 0.8, Order::cameraOnTop, false};
    EXPECT_EQ(project().transitionStartLayout, start);
    // Ids stay with their transitions through the sort, so a selection or a later edit still finds
    // the right one.
    EXPECT_EQ(transitions()[0].id, stored.layoutTransitions[1].id);
    EXPECT_DOUBLE_EQ(transitions()[0].time, 2);
    EXPECT_DOUBLE_EQ(transitions()[0].duration, 2);
    EXPECT_EQ(transitions()[0].fromLayout, start);
    EXPECT_DOUBLE_EQ(transitions()[1].time, 4);
    EXPECT_DOUBLE_EQ(transitions()[1].duration, 1);
    EXPECT_EQ(transitions()[1].fromLayout, kSideBySide);
    EXPECT_EQ(transitions()[1].toLayout, kStacked);
    // Normalising takes no undo step and leaves the project saved.
    EXPECT_EQ(undoSteps(), 0u);
    // Otherwise merely opening such a project would mark it as changed.
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
}

// Without tracks there is no length to place a transition in. The start layout is left untouched,
// and its 0.95 is not even brought down to 0.8 as it is in a project that has a length.
TEST_F(LayoutTransitionsTest, AProjectWithoutLengthLosesItsTransitionsButKeepsItsStartLayout) {
    TimelineProject empty = projectOf(10, {transition(2, 1, kSideBySide)});
    empty.tracks.clear();
    empty.transitionStartLayout = LayoutState{Mode::vertical, 0.95, Order::cameraOnTop, false};
    open(empty);
    EXPECT_TRUE(transitions().empty());
    EXPECT_DOUBLE_EQ(project().transitionStartLayout->stackRatio, 0.95);
}

// Opening has already put the chain in order, so a second pass finds nothing to do. Writing anyway
// would notify every subscriber for no change.
TEST_F(LayoutTransitionsTest, ReconcileWritesTheProjectOnlyWhenItChanges) {
    open(projectOf(10, {transition(2, 1, kSideBySide)}));
    int changes = 0;
    const auto subscription = editor->project().subscribe([&changes](const TimelineProject&) { ++changes; });
    editor->reconcileLayoutTransitions();
    EXPECT_EQ(changes, 1);  // the value handed to the new subscriber
}

// ---- Removing.

TEST_F(LayoutTransitionsTest, RemovingTheSelectedTransitionRewiresTheNextAndPrintsIt) {
    open(projectOf(10, {transition(2, 1, kSideBySide), transition(5, 1, kStacked)}));
    // Copied, because the entry it comes from is about to be removed.
    const Uuid removed = transitions()[0].id;
    editor->selectedLayoutTransitionId().set(removed);
    CapturedLog log;
    editor->removeLayoutTransition(removed);
    ASSERT_EQ(transitions().size(), 1u);
    // It started from side by side while the removed transition stood before it. Now it is the
    // first, so it starts from the base layout.
    EXPECT_EQ(transitions()[0].fromLayout, kScreen);
    EXPECT_FALSE(editor->selectedLayoutTransitionId().value());
    EXPECT_EQ(undoSteps(), 1u);
    const std::vector<std::string> expected{
        "🔄 REMOVE transition: Screen → Side by Side at t=2.00. Remaining: 1",
        "🔄 === Transition Chain ===",
        "🔄 Base layout: Fullscreen, stackOrder=Screen on Top",
        "🔄 [0] t=5.00–6.00s: Screen → Stacked [Morph] showPiP: false→false",
        "🔄 =========================",
    };
    EXPECT_EQ(log.output(), expected);
    // The edit only asks for a rebuild. It reaches the preview once the pending work has settled,
    // and just once.
    EXPECT_TRUE(preview->rebuilds.empty());
    settle();
    EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::visualStyle});
}

// Unlike an ignored move, an unknown id here still prints the chain and still asks the preview for
// a rebuild. Only the undo step and the removal line are left out.
TEST_F(LayoutTransitionsTest, RemovingAnUnknownIdTakesNoStepAndPrintsTheChain) {
    open(projectOf(10, {transition(2, 1, kSideBySide)}));
    const TimelineProject before = project();
    CapturedLog log;
    editor->removeLayoutTransition(Uuid::random());
    EXPECT_EQ(transitions(), before.layoutTransitions);
    EXPECT_EQ(undoSteps(), 0u);  // nothing changed, nothing to take back
    EXPECT_TRUE(log.outputContaining("REMOVE").empty());
    EXPECT_EQ(log.outputContaining("Transition Chain").size(), 1u);
    settle();
    EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::visualStyle});
}

// ---- Moving.

TEST_F(LayoutTransitionsTest, MovesAreHeldInsideTheProjectAndLogTheRequestedTime) {
    struct Case {
        double to;
        double storedTime;
        double storedDuration;
        const char* line;
    };
    // The log shows the time that was asked for, the project the time that was possible: -3 is
    // stored as 0. At or past the end of the 10 s project the start is held at 9.95, which leaves
    // 0.05 s of the original second.
    const Case cases[] = {
        {4.25, 4.25, 1, "🔄 MOVE transition to t=4.25. Total: 1"},
        {-3, 0, 1, "🔄 MOVE transition to t=-3.00. Total: 1"},
        // The end or beyond: just before the end, so that the transition is kept.
        {10, 9.95, 0.05, "🔄 MOVE transition to t=10.00. Total: 1"},
        {30, 9.95, 0.05, "🔄 MOVE transition to t=30.00. Total: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // Each case starts from a newly opened project, so the single undo step and single rebuild
        // expected below belong to this move alone.
        open(projectOf(10, {transition(2, 1, kSideBySide)}));
        const Uuid id = transitions()[0].id;
        CapturedLog log;
        editor->moveLayoutTransition(id, c.to);
        ASSERT_EQ(transitions().size(), 1u);
        EXPECT_EQ(transitions()[0].id, id);
        EXPECT_NEAR(transitions()[0].time, c.storedTime, 1e-9);
        EXPECT_NEAR(transitions()[0].duration, c.storedDuration, 1e-9);
        EXPECT_EQ(log.output(), std::vector<std::string>{c.line});
        EXPECT_EQ(undoSteps(), 1u);
        settle();
        EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::visualStyle});
    }
}

// Moving the first transition from 2 to 7 takes it past the one at 5. The stacked one becomes the
// first and starts from the base layout, and the moved one now starts from stacked.
TEST_F(LayoutTransitionsTest, MovingPastAnotherReordersAndRewiresTheChain) {
    open(projectOf(10, {transition(2, 1, kSideBySide), transition(5, 1, kStacked)}));
    const Uuid first = transitions()[0].id;
    editor->moveLayoutTransition(first, 7);
    ASSERT_EQ(transitions().size(), 2u);
    EXPECT_EQ(transitions()[1].id, first);
    EXPECT_EQ(transitions()[0].fromLayout, kScreen);
    EXPECT_EQ(transitions()[1].fromLayout, kStacked);
}

TEST_F(LayoutTransitionsTest, IgnoredMoves) {
    open(projectOf(10, {transition(2, 1, kSideBySide)}));
    const Uuid id = transitions()[0].id;
    const TimelineProject before = project();
    CapturedLog log;
    // A shift of 0.0004 s is too small to count as a move.
    editor->moveLayoutTransition(id, 2.0004);
    editor->moveLayoutTransition(id, kNaN);
    editor->moveLayoutTransition(Uuid::random(), 5);
    settle();
    EXPECT_EQ(project(), before);
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_TRUE(log.output().empty());
    EXPECT_TRUE(preview->rebuilds.empty());
}

// ---- Stack ratio and order at the playhead.

TEST_F(LayoutTransitionsTest, StackRatioBeforeTheFirstTransitionEndsGoesToTheStartLayout) {
    TimelineProject withPiP = projectOf(10, {transition(2, 1, kSideBySide)});
    withPiP.pipOverlayEnabled = true;
    withPiP.pipSegments.push_back(model::PiPSegment{.startTime = 1, .endTime = 2});
    open(withPiP);
    // The transition runs from 2 to 3, so at 2.5 it has started but not ended. The settled layout
    // there is still the one before it, and that is the layout the edit changes.
    setPlayhead(2.5);
    editor->setStackRatioAtPlayhead(0.3);
    // Made from the base layout, with the picture in picture off.
    const LayoutState start{Mode::vertical, 0.3, Order::screenOnTop, false};
    EXPECT_EQ(project().transitionStartLayout, start);
    // Changing the start layout has to change where the first transition starts as well, or the
    // chain would jump at 2 s.
    EXPECT_EQ(transitions()[0].fromLayout, start);
    EXPECT_EQ(undoSteps(), 1u);
    settle();
    EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::visualStyle});

    // The same ratio again: no step, no rebuild.
    editor->undo();
    editor->redo();
    settle();
    preview->rebuilds.clear();  // undo's and redo's own
    // After undo and redo the ratio is 0.3 again, so setting 0.3 must leave the stack at this
    // size.
    const size_t steps = undoSteps();
    editor->setStackRatioAtPlayhead(0.3);
    settle();
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_TRUE(preview->rebuilds.empty());
}

TEST_F(LayoutTransitionsTest, StackRatioAfterATransitionEndedGoesToItsTarget) {
    open(projectOf(10, {transition(2, 1, kSideBySide), transition(5, 1, kStacked)}));
    // Exactly 2 + 1, the end of the first transition, which already counts as ended.
    setPlayhead(3);
    editor->setStackRatioAtPlayhead(0.95);
    // Setting a ratio also switches the layout to vertical, keeps the stack order and brings 0.95
    // down to 0.8.
    const LayoutState changed{Mode::vertical, 0.8, Order::screenOnTop, false};
    EXPECT_FALSE(project().transitionStartLayout);
    // The same layout is written on both sides of the gap, as the target of the ended transition
    // and the start of the next one. The start layout stays unset because the edit lies after the
    // first transition.
    EXPECT_EQ(transitions()[0].toLayout, changed);
    EXPECT_EQ(transitions()[1].fromLayout, changed);
    EXPECT_EQ(editor->layoutState(4), changed);
}

// Both the mode and the order change while the ratio of 0.5 stays. The playhead at 6 lies well
// past the transition's end at 3, so its target is what changes.
TEST_F(LayoutTransitionsTest, StackOrderSetsModeAndOrderAndKeepsTheRatio) {
    open(projectOf(10, {transition(2, 1, kStacked)}));
    setPlayhead(6);
    editor->setStackOrderAtPlayhead(Order::screenOnTop, Mode::sideBySide);
    EXPECT_EQ(transitions()[0].toLayout, (LayoutState{Mode::sideBySide, 0.5, Order::screenOnTop, false}));
}

// These edits change a layout in the chain, so they need at least one transition to work on.
TEST_F(LayoutTransitionsTest, PlayheadEditsNeedTransitionsAndFiniteRatios) {
    open(projectOf(10));
    setPlayhead(1);
    editor->setStackRatioAtPlayhead(0.3);
    editor->setStackOrderAtPlayhead(Order::cameraOnTop, Mode::vertical);
    editor->applyAutoFitStackRatioAtPlayhead(0.3);
    open(projectOf(10, {transition(2, 1, kSideBySide)}));
    const TimelineProject before = project();
    // NaN differs even from itself, so if it were stored the project would no longer equal the
    // copy taken before.
    editor->setStackRatioAtPlayhead(kNaN);
    settle();
    EXPECT_EQ(project(), before);
    EXPECT_FALSE(project().transitionStartLayout);
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_TRUE(preview->rebuilds.empty());
}

// ---- Inserting.

TEST_F(LayoutTransitionsTest, InsertingFromFullFrameToSideBySide) {
    const LayoutTransitionSegment existing = transition(6, 1, kStacked);
    open(projectOf(10, {existing}));
    // This id belongs to no transition. It is there to show that adding one leaves the selection
    // as it was.
    const Uuid selected = Uuid::random();
    editor->selectedLayoutTransitionId().set(selected);
    CapturedLog log;
    LayoutState target = kSideBySide;
    // Out of range on purpose: the stored target must come out at 0.8.
    target.stackRatio = 0.95;
    editor->addLayoutTransition(target, 2, LayoutTransitionStyle::cardFlip);

    ASSERT_EQ(transitions().size(), 2u);
    const LayoutTransitionSegment& added = transitions()[0];
    EXPECT_DOUBLE_EQ(added.time, 2);
    // No length is passed in. The card flip gets 0.4 s, while the last test in this group sees 0.6
    // s for a morph.
    EXPECT_DOUBLE_EQ(added.duration, 0.4);
    EXPECT_EQ(added.style, LayoutTransitionStyle::cardFlip);
    EXPECT_EQ(added.fromLayout, kScreen);
    EXPECT_DOUBLE_EQ(added.toLayout.stackRatio, 0.8);
    // The later transition now starts from the new one's target.
    EXPECT_EQ(transitions()[1].id, existing.id);
    EXPECT_EQ(transitions()[1].fromLayout, added.toLayout);
    EXPECT_EQ(editor->selectedLayoutTransitionId().value(), selected);
    EXPECT_EQ(undoSteps(), 1u);
    // The addition is logged first and the whole chain after it, already rewired: the second entry
    // starts from side by side.
    const std::vector<std::string> expected{
        "🔄 ADD transition: Screen → Side by Side [Card Flip] at t=2.00, dur=0.4s. Total: 2",
        "🔄 === Transition Chain ===",
        "🔄 Base layout: Fullscreen, stackOrder=Screen on Top",
        "🔄 [0] t=2.00–2.40s: Screen → Side by Side [Card Flip] showPiP: false→false",
        "🔄 [1] t=6.00–7.00s: Side by Side → Stacked [Morph] showPiP: false→false",
        "🔄 =========================",
    };
    EXPECT_EQ(log.output(), expected);
    EXPECT_TRUE(preview->rebuilds.empty());
    settle();
    EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::visualStyle});
}

// At 2.5 the first transition is still running, from 2 to 3. The new one may not overlap it, so it
// starts at 3, and its starting layout is the running one's target rather than the full frame
// still settled at 2.5.
TEST_F(LayoutTransitionsTest, InsertingStartsFromTheLayoutThatHasBegunThere) {
    open(projectOf(10, {transition(2, 1, kCameraPiP)}));
    editor->addLayoutTransition(kStacked, 2.5, LayoutTransitionStyle::morph);
    ASSERT_EQ(transitions().size(), 2u);
    // The new transition waits for the running one to end and starts from its target.
    EXPECT_EQ(transitions()[1].fromLayout, kCameraPiP);
    EXPECT_DOUBLE_EQ(transitions()[1].time, 3);
}

// At 2 the existing transition has just begun, so side by side is already the target there. A
// different style does not make the request a new one.
TEST_F(LayoutTransitionsTest, InsertingTheLayoutAlreadyThereAddsNothingAndTakesNoStep) {
    open(projectOf(10, {transition(2, 1, kSideBySide)}));
    const TimelineProject before = project();
    CapturedLog log;
    editor->addLayoutTransition(kSideBySide, 2, LayoutTransitionStyle::slideUp);
    EXPECT_EQ(transitions(), before.layoutTransitions);
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_TRUE(log.output().empty());
    settle();
    EXPECT_TRUE(preview->rebuilds.empty());

    // Times and ratios that are not numbers take no step either.
    editor->undo();
    // First a time that is not a number with a good layout, then a good time with a ratio that is
    // not a number, so that each check is tested alone.
    LayoutState notANumber = kStacked;
    notANumber.stackRatio = kNaN;
    editor->addLayoutTransition(kStacked, kNaN, LayoutTransitionStyle::morph);
    editor->addLayoutTransition(notANumber, 4, LayoutTransitionStyle::morph);
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_EQ(transitions(), before.layoutTransitions);
}

// An insertion logs the time it was held to, 12.50 in this 12.5 s project, whereas a move logs the
// time that was requested.
TEST_F(LayoutTransitionsTest, InsertingBeyondTheEndPlacesItAtTheEnd) {
    open(projectOf(12.5));
    CapturedLog log;
    editor->addLayoutTransition(kSideBySide, 40, LayoutTransitionStyle::morph);
    // Stops the test here if nothing was logged, because the next check reads the first line.
    ASSERT_FALSE(log.output().empty());
    EXPECT_NE(log.output()[0].find("at t=12.50, dur=0.6s."), std::string::npos) << log.output()[0];
}

}  // namespace
}  // namespace glimra::editor
