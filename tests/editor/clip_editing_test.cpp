/*
 * Runs the editor's clip commands, from splitting and trimming to moving, deleting and linking, on
 * small timelines and checks the clips, undo steps, selection and preview requests that follow.
 * open() sets up the tracks, a command acts on a clip given by id or by selection, and clip(track,
 * index) reads the result by stored position. Rebuild requests are made from a queued task, so
 * settle() has to run before the preview's list is compared. Linked clips need the most care,
 * because one command then reaches into other tracks, where each clip has bounds of its own.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/editor/clip_trim_rules.h"
#include "Glimra/editor/timeline_editor.h"
#include "tests/editor/captured_log.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor {
namespace {

using model::TimelineClip;
using model::TrackType;
using testing::CapturedLog;
using testing::makeClip;
using testing::makeTrack;

// Ordering comparisons with NaN are false, so a bounds check alone can let it through; the
// commands have to turn it down.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class ClipEditingTest : public testing::EditorFixture {
protected:
    // The worked clip: 10 to 20 showing source 2 to 12 of 15.
    static TimelineClip workedClip() { return makeClip(10, 20, 2, 3, 15); }

    // The four numbers hang together: for the worked clip, trimStart + length + trimEnd stays at
    // the source's 15 s, as 2 + 10 + 3 does.
    void expectTimes(const TimelineClip& c, double start, double end, double trimStart, double trimEnd) {
        EXPECT_DOUBLE_EQ(c.startTime, start);
        EXPECT_DOUBLE_EQ(c.endTime, end);
        EXPECT_DOUBLE_EQ(c.trimStart, trimStart);
        EXPECT_DOUBLE_EQ(c.trimEnd, trimEnd);
    }
};

// ---- Splitting.

TEST_F(ClipEditingTest, SplitCutsAtTheTimeAndSelectsTheLeftPiece) {
    const TimelineClip original = workedClip();
    open({makeTrack(TrackType::screen, {}), makeTrack(TrackType::primary, {original})});
    // The other track is selected first, so the check below shows that the split moves the track
    // selection too.
    editor->selectedTrackId().set(track(0).id);
    // The cut is 4 s in. The left piece hides the 6 s after it, trimEnd 3 + 6 = 9, and the right
    // piece the 4 s before it, trimStart 2 + 4 = 6.
    editor->splitClip(original.id, 14);
    ASSERT_EQ(track(1).clips.size(), 2u);
    expectTimes(clip(1, 0), 10, 14, 2, 9);
    expectTimes(clip(1, 1), 14, 20, 6, 3);
    // Neither piece keeps the old id, so an id held from before the split names no clip any more.
    EXPECT_NE(clip(1, 0).id, original.id);
    EXPECT_NE(clip(1, 1).id, original.id);
    EXPECT_EQ(clip(1, 1).sourceURL, original.sourceURL);
    EXPECT_FALSE(clip(1, 0).linkGroupId);
    EXPECT_EQ(editor->selectedClipId().value(), clip(1, 0).id);
    EXPECT_EQ(editor->selectedTrackId().value(), track(1).id);
    EXPECT_TRUE(editor->hasUnsavedChanges().value());
    EXPECT_TRUE(preview->rebuilds.empty());  // asked from a task, after the split returned
    settle();
    EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::structural});
}

TEST_F(ClipEditingTest, SplitAtAnEdgeCutsNothingAndRecordsNothing) {
    for (const double time : {10.0, 20.0, kNaN}) {
        SCOPED_TRACE(time);
        const TimelineClip original = workedClip();
        open({makeTrack(TrackType::primary, {original})});
        // At 10 or 20 one piece would have no length, and NaN is no place to cut.
        editor->splitClip(original.id, time);
        EXPECT_EQ(track(0).clips, std::vector{original});
        settle();
        EXPECT_FALSE(editor->canUndo().value());
        EXPECT_FALSE(editor->hasUnsavedChanges().value());
        EXPECT_TRUE(preview->rebuilds.empty());
    }
}

TEST_F(ClipEditingTest, LinkedSplitGivesNewGroupsToLeftAndRightPieces) {
    const Uuid group = Uuid::random();
    TimelineClip camera = makeClip(0, 10);
    camera.linkGroupId = group;
    TimelineClip sameTrackPartner = makeClip(2, 8);
    sameTrackPartner.linkGroupId = group;
    TimelineClip screen = makeClip(0, 10);
    screen.linkGroupId = group;
    TimelineClip laterPartner = makeClip(12, 15);
    laterPartner.linkGroupId = group;
    open({makeTrack(TrackType::primary, {camera, sameTrackPartner}),
          makeTrack(TrackType::screen, {screen, laterPartner})});

    // Time 5 runs through the camera clip, its partner on the same track and the screen clip, so
    // these three are cut together. The pieces go in where their clip stood, which gives the
    // indices below.
    editor->splitClip(camera.id, 5);
    ASSERT_EQ(track(0).clips.size(), 4u);
    ASSERT_EQ(track(1).clips.size(), 3u);
    // The left pieces share one new group and the right pieces another; if both sides kept the old
    // group, later edits to one side would carry to the other.
    const auto left = clip(0, 0).linkGroupId;
    const auto right = clip(0, 1).linkGroupId;
    ASSERT_TRUE(left && right);
    EXPECT_NE(*left, *right);
    EXPECT_NE(*left, group);
    EXPECT_EQ(clip(0, 2).linkGroupId, left);  // the partner on the same track
    EXPECT_EQ(clip(0, 3).linkGroupId, right);
    EXPECT_EQ(clip(1, 0).linkGroupId, left);
    EXPECT_EQ(clip(1, 1).linkGroupId, right);
    EXPECT_EQ(clip(1, 2), laterPartner);  // does not run across the time
}

TEST_F(ClipEditingTest, SplitAtPlayheadChoosesSelectionThenPrimaryClipUnderThePlayhead) {
    const Uuid group = Uuid::random();
    TimelineClip screen = makeClip(0, 10);
    screen.linkGroupId = group;
    TimelineClip camera = makeClip(0, 10);
    camera.linkGroupId = group;
    open({makeTrack(TrackType::screen, {screen}), makeTrack(TrackType::primary, {camera})});
    setPlayhead(4);
    editor->splitAtPlayhead();
    // Both clips are under the playhead and the screen track is stored first, yet the primary
    // track's clip is chosen; the screen clip is cut through the link.
    EXPECT_EQ(editor->selectedClipId().value(), clip(1, 0).id);  // the primary track's piece
    EXPECT_EQ(track(0).clips.size(), 2u);

    // Again without moving: the selected left piece ends at the playhead and nothing is cut.
    editor->splitAtPlayhead();
    // The selection is tried first, although the right piece is the one under the playhead.
    EXPECT_EQ(track(0).clips.size(), 2u);
    EXPECT_EQ(track(1).clips.size(), 2u);

    // A stale selection with the playhead on no clip only clears the selection.
    editor->selectedClipId().set(Uuid::random());
    setPlayhead(30);
    const auto before = project();
    editor->splitAtPlayhead();
    EXPECT_FALSE(editor->selectedClipId().value());
    EXPECT_EQ(project(), before);
}

TEST_F(ClipEditingTest, PlayheadLookupTakesTheNextClipAtABoundary) {
    const TimelineClip a = makeClip(0, 5);
    const TimelineClip b = makeClip(5, 9);
    open({makeTrack(TrackType::primary, {a, b})});
    // A clip holds its start but not its end: 5 belongs to the second clip, and 9 to none.
    setPlayhead(5);
    EXPECT_EQ(editor->clipIdAtPlayhead(), b.id);
    setPlayhead(9);
    EXPECT_FALSE(editor->clipIdAtPlayhead());
}

// ---- Trimming and moving.

TEST_F(ClipEditingTest, TrimsStopAtTheSourceAndKeepHalfASecond) {
    // Going to 7 would need 3 s of hidden source but 2 s are there, so it stops at 8; going to 30
    // stops at 23, when the 3 s hidden at the end are used up. Start 19.9 and end 0 are held to a
    // length of 0.5 s: 20 - 0.5 = 19.5 with trimStart 2 + 9.5 = 11.5, and 10 + 0.5 = 10.5 with
    // trimEnd 3 + 9.5 = 12.5.
    const struct Case {
        const char* name;
        std::optional<double> start;
        std::optional<double> end;
        double startTime, endTime, trimStart, trimEnd;
    } cases[] = {
        {"start to 7", 7, std::nullopt, 8, 20, 0, 3},
        {"end to 30", std::nullopt, 30, 10, 23, 2, 0},
        {"start to 19.9", 19.9, std::nullopt, 19.5, 20, 11.5, 3},
        {"end before the start", std::nullopt, 0, 10, 10.5, 2, 12.5},
        {"both edges", 11, 19, 11, 19, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineClip original = workedClip();
        open({makeTrack(TrackType::primary, {original})});
        editor->trimClip(original.id, c.start, c.end);
        expectTimes(clip(0, 0), c.startTime, c.endTime, c.trimStart, c.trimEnd);
        EXPECT_TRUE(editor->canUndo().value());
        EXPECT_TRUE(editor->hasUnsavedChanges().value());
        settle();
        EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::structural});
    }
}

TEST_F(ClipEditingTest, TrimsThatChangeNothingRecordNothing) {
    // A shift of 0.0004 s is too small to count as a change. An infinite end is turned down rather
    // than run out to the end of the source at 23.
    const struct Case {
        const char* name;
        std::optional<double> start;
        std::optional<double> end;
    } cases[] = {{"a click", 10.0004, std::nullopt},
                 {"no edge", std::nullopt, std::nullopt},
                 {"not a number", kNaN, std::nullopt},
                 {"infinite", std::nullopt, std::numeric_limits<double>::infinity()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineClip original = workedClip();
        open({makeTrack(TrackType::primary, {original})});
        editor->trimClip(original.id, c.start, c.end);
        EXPECT_EQ(clip(0, 0), original);
        EXPECT_FALSE(editor->canUndo().value());
        settle();
        EXPECT_TRUE(preview->rebuilds.empty());
    }
    open({makeTrack(TrackType::primary, {workedClip()})});
    editor->trimClip(Uuid::random(), 12, std::nullopt);
    EXPECT_FALSE(editor->canUndo().value());
}

TEST_F(ClipEditingTest, TrimsNeverGoNegativeWhenLittleSourceIsLeft) {
    // Less than 0.5 s of source after the end trim: the start trim's bound is below zero.
    const TimelineClip original = makeClip(5, 5.2, 0.1, 1.2, 1.5);
    open({makeTrack(TrackType::primary, {original})});
    // The bound is 1.5 - 1.2 - 0.5 = -0.2, held at 0. So asking for a later start gives an earlier
    // one: trimStart goes from 0.1 to 0 and the start from 5 to 4.9.
    editor->trimClip(original.id, 6, std::nullopt);
    EXPECT_DOUBLE_EQ(clip(0, 0).trimStart, 0);
    EXPECT_DOUBLE_EQ(clip(0, 0).startTime, 4.9);
}

TEST_F(ClipEditingTest, LinkedTrimCarriesTheChangeWithinEachClipsBounds) {
    const Uuid group = Uuid::random();
    TimelineClip camera = makeClip(10, 20, 2, 0, 12);
    camera.linkGroupId = group;
    TimelineClip partner = makeClip(11, 20, 1, 0, 10);  // can only give back 1 s
    partner.linkGroupId = group;
    TimelineClip screen = makeClip(10, 20, 2, 0, 60);
    screen.linkGroupId = group;
    const TimelineClip unlinked = makeClip(10, 20, 2, 0, 12);
    open({makeTrack(TrackType::primary, {camera, partner, unlinked}), makeTrack(TrackType::screen, {screen})});

    // The change of -1.5 s is what travels, not the new time. The partner has just 1 s hidden at
    // its start, so it stops at 10 while the camera and screen clips reach 8.5.
    editor->trimClip(camera.id, 8.5, std::nullopt);  // trimStart 2 -> 0.5
    expectTimes(clip(0, 0), 8.5, 20, 0.5, 0);
    expectTimes(clip(0, 1), 10, 20, 0, 0);
    expectTimes(clip(1, 0), 8.5, 20, 0.5, 0);
    EXPECT_EQ(clip(0, 2), unlinked);
    // The linked clips change under the same undo step as the trimmed one.
    EXPECT_EQ(editor->undoStack().size(), 1u);
}

TEST_F(ClipEditingTest, LinkedTrimRulesOnTheirOwn) {
    const Uuid group = Uuid::random();
    TimelineClip trimmed = makeClip(0, 60, 0, 0, 60);
    trimmed.linkGroupId = group;
    TimelineClip screen = makeClip(0, 60, 0, 0, 60);
    screen.linkGroupId = group;
    TimelineClip shortSource = makeClip(0, 7, 0, 3, 10);
    shortSource.linkGroupId = group;
    // A local project, so the rules run with no editor, undo or preview around them.
    model::TimelineProject project;
    project.tracks = {makeTrack(TrackType::primary, {trimmed}), makeTrack(TrackType::screen, {screen, shortSource})};

    model::TimelineProject tiny = project;
    applyLinkedTrim(tiny, group, trimmed.id, 0.0004, -0.0004);
    EXPECT_EQ(tiny, project);

    // The trimmed clip is named so that it can be passed over: the change is for the rest of its
    // group, and it stays as it is here.
    applyLinkedTrim(project, group, trimmed.id, 20, 0);
    EXPECT_EQ(project.tracks[0].clips[0], trimmed);
    expectTimes(project.tracks[1].clips[0], 20, 60, 20, 0);
    expectTimes(project.tracks[1].clips[1], 6.5, 7, 6.5, 3);  // at most 10 - 3 - 0.5
}

TEST_F(ClipEditingTest, MovesClampAtZeroAndCarryTheLinkGroup) {
    const TimelineClip single = makeClip(4, 6);
    open({makeTrack(TrackType::primary, {single})});
    // The second argument is the new start, not an offset. -3 is held at 0 and the 2 s length is
    // kept.
    editor->moveClip(single.id, -3);
    expectTimes(clip(0, 0), 0, 2, 0, 0);
    EXPECT_TRUE(editor->hasUnsavedChanges().value());

    const Uuid group = Uuid::random();
    TimelineClip moved = makeClip(5, 8);
    moved.linkGroupId = group;
    TimelineClip other = makeClip(2, 4);
    other.linkGroupId = group;
    const TimelineClip neighbour = makeClip(6, 9);
    open({makeTrack(TrackType::primary, {moved, neighbour}), makeTrack(TrackType::screen, {other})});
    // The partner follows by the same -3 s, but 2 - 3 = -1 is held at 0, so the two starts are 2 s
    // apart afterwards and no longer 3.
    editor->moveClip(moved.id, 2);
    EXPECT_DOUBLE_EQ(clip(0, 0).startTime, 2);
    EXPECT_DOUBLE_EQ(clip(0, 0).endTime, 5);
    EXPECT_DOUBLE_EQ(clip(1, 0).startTime, 0);  // would reach -1
    EXPECT_DOUBLE_EQ(clip(1, 0).endTime, 2);
    EXPECT_EQ(clip(0, 1), neighbour);  // stored order kept, overlap allowed

    // A start 0.0004 s from the present one and NaN both count as no move.
    for (const double start : {2.0004, kNaN}) {
        const size_t steps = editor->undoStack().size();
        editor->moveClip(moved.id, start);
        EXPECT_EQ(editor->undoStack().size(), steps);
        EXPECT_DOUBLE_EQ(clip(0, 0).startTime, 2);
    }
}

TEST_F(ClipEditingTest, TrimQueriesAnswerFalseForUnknownClips) {
    const TimelineClip c = workedClip();
    const TimelineClip untrimmed = makeClip(0, 1);
    open({makeTrack(TrackType::primary, {c, untrimmed})});
    EXPECT_TRUE(editor->hasTrimmedStart(c.id));
    EXPECT_TRUE(editor->hasTrimmedEnd(c.id));
    EXPECT_FALSE(editor->hasTrimmedStart(untrimmed.id));
    EXPECT_FALSE(editor->hasTrimmedEnd(Uuid::random()));
}

// ---- Deleting.

TEST_F(ClipEditingTest, DeleteLeavesTheGapAndRippleDeleteClosesOnlyTheClipsLength) {
    const TimelineClip a = makeClip(0, 5), b = makeClip(5, 9), c = makeClip(12, 15);
    open({makeTrack(TrackType::primary, {a, b, c})});
    editor->deleteClip(b.id);
    EXPECT_EQ(track(0).clips, (std::vector{a, c}));

    open({makeTrack(TrackType::primary, {a, b, c})});
    editor->selectedClipId().set(b.id);
    editor->selectedTrackId().set(track(0).id);
    // Later clips move by the 4 s of the deleted clip and no more: the last goes from 12 to 8, and
    // the 3 s gap that lay in front of it remains.
    editor->rippleDeleteClip(b.id);
    ASSERT_EQ(track(0).clips.size(), 2u);
    EXPECT_EQ(clip(0, 0), a);
    expectTimes(clip(0, 1), 8, 11, 0, 0);
    EXPECT_FALSE(editor->selectedClipId().value());
    EXPECT_EQ(editor->selectedTrackId().value(), track(0).id);
    settle();
    EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::structural});
}

TEST_F(ClipEditingTest, RippleDeleteOfALinkedClipClosesEachTracksOwnGap) {
    const Uuid group = Uuid::random();
    TimelineClip camera = makeClip(0, 10);
    camera.linkGroupId = group;
    TimelineClip screen = makeClip(0, 6);
    screen.linkGroupId = group;
    const TimelineClip cameraLater = makeClip(10, 12);
    const TimelineClip screenLater = makeClip(8, 9);
    const TimelineClip overlapping = makeClip(2, 4);  // starts inside the removed clip
    const TimelineClip audio = makeClip(20, 25);
    open({makeTrack(TrackType::primary, {camera, cameraLater, overlapping}),
          makeTrack(TrackType::screen, {screen, screenLater}), makeTrack(TrackType::audio, {audio})});
    // Each track closes by the length of its own linked clip: 10 s for the camera, 6 s for the
    // screen, where 8 becomes 2. The audio track lost nothing and does not shift.
    editor->rippleDeleteClip(camera.id);
    expectTimes(clip(0, 0), 0, 2, 0, 0);
    // Never before the gap's start: it would have landed at -8.
    expectTimes(clip(0, 1), 0, 2, 0, 0);
    expectTimes(clip(1, 0), 2, 3, 0, 0);
    EXPECT_EQ(clip(2, 0), audio);
}

TEST_F(ClipEditingTest, DeletingAnUnknownClipChangesNothing) {
    const TimelineClip a = makeClip(0, 5);
    open({makeTrack(TrackType::primary, {a})});
    editor->rippleDeleteClip(Uuid::random());
    settle();
    EXPECT_EQ(track(0).clips, std::vector{a});
    EXPECT_FALSE(editor->canUndo().value());
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
    EXPECT_TRUE(preview->rebuilds.empty());
}

TEST_F(ClipEditingTest, OnlyTheLastClipOfABackupSessionAsksForItsDeletion) {
    TimelineClip left = makeClip(0, 5), right = makeClip(5, 9), other = makeClip(9, 10);
    left.remoteBackupSessionID = right.remoteBackupSessionID = "session-1";
    other.remoteBackupSessionID = "session-2";
    open({makeTrack(TrackType::primary, {left, right, other})});
    std::vector<std::string> asked;
    editor->onRemoteBackupDeleteRequested = [&](const std::string& session) { asked.push_back(session); };
    // The right clip still carries session-1, so the backup is needed until that clip goes too.
    editor->deleteClip(left.id);
    EXPECT_TRUE(asked.empty());
    editor->deleteClip(right.id);
    // Both ways of deleting ask, and the sole clip of session-2 counts as its last.
    editor->rippleDeleteClip(other.id);
    EXPECT_EQ(asked, (std::vector<std::string>{"session-1", "session-2"}));
}

// ---- Link groups.

TEST_F(ClipEditingTest, LinkTakesOverlappingClipsButNotThoseTouchingAnEdge) {
    CapturedLog log;
    const TimelineClip camera = makeClip(0, 10);
    const TimelineClip s1 = makeClip(0, 4), s2 = makeClip(4, 10), s3 = makeClip(10, 12);
    open({makeTrack(TrackType::primary, {camera}), makeTrack(TrackType::screen, {s1, s2, s3})});
    editor->selectedClipId().set(camera.id);
    EXPECT_FALSE(editor->isSelectedClipLinked());
    // An overlap needs shared time: the first two screen clips share some with the camera clip,
    // while the third starts at 10, just as the camera clip ends, and is left out.
    editor->linkClips();
    const auto group = clip(0, 0).linkGroupId;
    ASSERT_TRUE(group);
    EXPECT_EQ(clip(1, 0).linkGroupId, group);
    EXPECT_EQ(clip(1, 1).linkGroupId, group);
    EXPECT_FALSE(clip(1, 2).linkGroupId);
    EXPECT_EQ(log.outputContaining("🔗"), std::vector<std::string>{"🔗 Linked clips in group " + group->string()});
    settle();
    EXPECT_TRUE(preview->rebuilds.empty());

    // Unlinking one clip leaves the rest of the group linked.
    editor->selectedClipId().set(clip(1, 0).id);
    editor->unlinkClip();
    EXPECT_FALSE(clip(1, 0).linkGroupId);
    editor->selectedClipId().set(clip(1, 1).id);
    EXPECT_TRUE(editor->isSelectedClipLinked());
    // Any member can dissolve what is left of the group; here the second screen clip takes the
    // camera clip with it.
    editor->unlinkGroup();
    EXPECT_FALSE(clip(0, 0).linkGroupId);
    EXPECT_FALSE(clip(1, 1).linkGroupId);

    // Dissolving the group of an unlinked clip records nothing and prints nothing.
    const size_t steps = editor->undoStack().size();
    // Nested in the first capture, so it holds just the lines from here on.
    CapturedLog quiet;
    editor->unlinkGroup();
    EXPECT_EQ(editor->undoStack().size(), steps);
    EXPECT_TRUE(quiet.output().empty());
}

TEST_F(ClipEditingTest, LinkingMovesAPartnerOutOfItsOldGroup) {
    const Uuid old = Uuid::random();
    const TimelineClip lone = makeClip(20, 30);
    TimelineClip partner = makeClip(0, 5), formerMate = makeClip(40, 45);
    partner.linkGroupId = formerMate.linkGroupId = old;
    open({makeTrack(TrackType::primary, {lone}), makeTrack(TrackType::screen, {partner, formerMate}),
          makeTrack(TrackType::audio, {makeClip(3, 4)})});
    editor->selectedClipId().set(partner.id);
    // The partner goes into a new group with the audio clip at 3 to 4. Its former mate does not
    // follow: it keeps the old id, now as the last clip in that group.
    editor->linkClips();
    EXPECT_NE(clip(1, 0).linkGroupId, old);
    EXPECT_EQ(clip(2, 0).linkGroupId, clip(1, 0).linkGroupId);
    EXPECT_EQ(clip(1, 1).linkGroupId, old);
    EXPECT_FALSE(clip(0, 0).linkGroupId);

    // A clip that overlaps nothing gets a group of its own.
    editor->selectedClipId().set(lone.id);
    editor->linkClips();
    EXPECT_TRUE(editor->isSelectedClipLinked());
}

}  // namespace
}  // namespace glimra::editor
