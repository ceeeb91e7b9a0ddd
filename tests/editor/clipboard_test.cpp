/*
 * Drives the editor's copy, paste, duplicate, cut, selection and stepping calls and checks what
 * they leave in the project, the clipboard, the selection, the undo state and the log. A test
 * calls open() first, since the fixture holds no editor until then, and sets a selection or
 * playhead before it acts. Edits show in the project at once, while the preview rebuilds they
 * request wait in the dispatcher's queue until settle() runs. The last tests cover stepping, where
 * the time asked for and the time shown can differ while a player is seeking.
 */
#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "tests/editor/captured_log.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/fake_preview_player.h"

namespace glimra::editor {
namespace {

using model::TimelineClip;
using model::TrackType;
using testing::CapturedLog;
using testing::makeClip;
using testing::makeTrack;

class ClipboardTest : public testing::EditorFixture {};

TEST_F(ClipboardTest, CopyTakesTheSelectionOrTheClipUnderThePlayhead) {
    const TimelineClip a = makeClip(0, 5), b = makeClip(5, 9);
    open({makeTrack(TrackType::primary, {a, b})});
    CapturedLog log;
    setPlayhead(20);
    editor->copyClip();  // nothing selected, nothing under the playhead
    EXPECT_FALSE(editor->clipboardClip().value());
    EXPECT_TRUE(log.output().empty());

    setPlayhead(6);
    // A random id matches no clip, so copying falls back to the clip under the playhead: 6 lies in
    // b's 5 to 9. The fallback also repairs the selection, which ends on b.
    editor->selectedClipId().set(Uuid::random());  // stale
    editor->copyClip();
    EXPECT_EQ(editor->clipboardClip().value(), b);
    EXPECT_EQ(editor->clipboardTrackType().value(), TrackType::primary);
    EXPECT_EQ(editor->selectedClipId().value(), b.id);
    // The name is the last part of the source path that makeClip gives its clips. The exact
    // comparison also shows that the first, empty copy logged nothing.
    EXPECT_EQ(log.output(), std::vector<std::string>{"📋 Copied clip: take.mov"});
    EXPECT_FALSE(editor->canUndo().value());
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
}

TEST_F(ClipboardTest, PasteInsertsACopyAtThePlayheadOnTheFirstTrackOfItsType) {
    TimelineClip source = makeClip(2, 5);
    source.remoteBackupSessionID = "backup";
    source.linkGroupId = Uuid::random();
    const TimelineClip later = makeClip(14, 16);
    // The source's type appears on tracks 1 and 2, with a track of another type in front. Landing
    // on index 1 therefore needs a match by type first and by position second.
    open({makeTrack(TrackType::screen, {}), makeTrack(TrackType::primary, {source, later}),
          makeTrack(TrackType::primary, {})});
    editor->selectedClipId().set(source.id);
    editor->copyClip();
    // The source is 3 s long, so a paste here covers 12.5 to 15.5 and overlaps the clip starting
    // at 14. Nothing is pushed aside to make room.
    setPlayhead(12.5);
    CapturedLog log;
    editor->pasteClip();
    editor->pasteClip();
    ASSERT_EQ(track(1).clips.size(), 4u);
    // The reference points into the stored clip list, so it is taken after both pastes; another
    // insertion could move the elements and leave it dangling.
    const TimelineClip& pasted = clip(1, 1);
    EXPECT_DOUBLE_EQ(pasted.startTime, 12.5);
    EXPECT_DOUBLE_EQ(pasted.endTime, 15.5);
    EXPECT_FALSE(pasted.remoteBackupSessionID);
    EXPECT_EQ(pasted.linkGroupId, source.linkGroupId);
    EXPECT_NE(clip(1, 1).id, clip(1, 2).id);
    EXPECT_EQ(clip(1, 3), later);  // sorted by start, equal starts in paste order
    // The clipboard keeps the source with its original id. The new ids belong to the pasted clips,
    // which is why two pastes from one copy do not collide.
    EXPECT_EQ(editor->clipboardClip().value()->id, source.id);
    EXPECT_EQ(editor->selectedClipId().value(), clip(1, 2).id);
    EXPECT_EQ(editor->selectedTrackId().value(), track(1).id);
    EXPECT_EQ(log.outputContaining("Pasted"), (std::vector<std::string>(2, "📋 Pasted clip at 12.5")));
    EXPECT_TRUE(editor->hasUnsavedChanges().value());
    // Both pastes queued their rebuild, and neither has reached the preview before this call. Two
    // entries of the same reason show that the requests are not merged.
    settle();
    EXPECT_EQ(preview->rebuilds, (std::vector(2, PreviewRebuildReason::structural)));
}

TEST_F(ClipboardTest, CopiesNeverCarryThePhoneBackup) {
    TimelineClip source = makeClip(0, 2);
    source.remoteBackupSessionID = "backup";
    open({makeTrack(TrackType::primary, {source})});
    std::vector<std::string> asked;
    editor->onRemoteBackupDeleteRequested = [&](const std::string& s) { asked.push_back(s); };
    editor->selectedClipId().set(source.id);
    editor->duplicateClip();
    // The duplicate of the clip at 0 to 2 starts at 2 and is therefore at index 1. Deleting it
    // must not ask for the backup's removal, because the source still relies on it.
    editor->deleteClip(clip(0, 1).id);
    EXPECT_TRUE(asked.empty());
    editor->copyClip();  // the selection was cleared: the clip under the playhead
    setPlayhead(5);
    editor->pasteClip();
    // The pasted clip is still in the project here. The one request that goes out belongs to the
    // source, the only clip that held the session id.
    editor->deleteClip(source.id);
    EXPECT_EQ(asked, std::vector<std::string>{"backup"});
}

TEST_F(ClipboardTest, PasteReportsAnEmptyClipboardOrAMissingTrack) {
    const TimelineClip screenClip = makeClip(0, 3);
    open({makeTrack(TrackType::screen, {screenClip})});
    CapturedLog log;
    editor->pasteClip();
    EXPECT_EQ(log.output(), std::vector<std::string>{"📋 Nothing to paste"});
    EXPECT_FALSE(editor->canUndo().value());

    editor->selectedClipId().set(screenClip.id);
    editor->copyClip();
    // This replaces the editor, so the clipboard is filled by hand below. It pairs a screen clip
    // with a project whose only track is a primary one.
    open({makeTrack(TrackType::primary, {makeClip(0, 1)})});
    editor->clipboardClip().set(screenClip);
    editor->clipboardTrackType().set(TrackType::screen);
    // A fresh log starts after the copy above has written its own line, so the exact comparison
    // sees the paste message alone.
    CapturedLog second;
    editor->pasteClip();
    EXPECT_EQ(second.output(), std::vector<std::string>{"⚠️ No matching track for paste"});
    EXPECT_EQ(track(0).clips.size(), 1u);
    // Queued work runs before the check, so an undo step recorded by a later task would be noticed
    // too.
    settle();
    EXPECT_FALSE(editor->canUndo().value());
}

TEST_F(ClipboardTest, DuplicatePlacesTheCopyRightAfterTheClip) {
    const TimelineClip clipToCopy = makeClip(10, 14), next = makeClip(15, 20), first = makeClip(0, 3);
    // The clips are stored out of time order on purpose. After the duplicate the track is sorted
    // by start: 0, 10, 14, 15.
    open({makeTrack(TrackType::primary, {next, clipToCopy, first}), makeTrack(TrackType::screen, {})});
    // The selected track is not the one holding the clip. The copy still goes to the clip's own
    // track, and the track selection stays as it was.
    editor->selectedTrackId().set(track(1).id);
    editor->selectedClipId().set(clipToCopy.id);
    editor->duplicateClip();
    ASSERT_EQ(track(0).clips.size(), 4u);
    EXPECT_EQ(clip(0, 0), first);
    EXPECT_EQ(clip(0, 1), clipToCopy);
    EXPECT_DOUBLE_EQ(clip(0, 2).startTime, 14);
    EXPECT_DOUBLE_EQ(clip(0, 2).endTime, 18);  // overlaps the clip at 15
    EXPECT_EQ(clip(0, 3), next);
    EXPECT_EQ(editor->selectedClipId().value(), clip(0, 2).id);
    EXPECT_EQ(editor->selectedTrackId().value(), track(1).id);

    // Nothing selected: no fallback to the playhead.
    editor->selectedClipId().set(std::nullopt);
    // The playhead at 1 lies inside the clip at 0 to 3, so a fallback like the one in copying
    // would add a fifth clip.
    setPlayhead(1);
    editor->duplicateClip();
    EXPECT_EQ(track(0).clips.size(), 4u);
}

TEST_F(ClipboardTest, CutCopiesTheTargetAndRippleDeletesItsGroup) {
    const Uuid group = Uuid::random();
    TimelineClip camera = makeClip(0, 4), screen = makeClip(0, 4);
    // The shared group id ties the two clips together, so cutting the camera clip also removes the
    // screen clip from the other track. Only the camera clip reaches the clipboard.
    camera.linkGroupId = screen.linkGroupId = group;
    const TimelineClip after = makeClip(4, 6);
    open({makeTrack(TrackType::primary, {camera, after}), makeTrack(TrackType::screen, {screen})});
    editor->selectedClipId().set(camera.id);
    editor->cutClip();
    EXPECT_EQ(editor->clipboardClip().value(), camera);
    EXPECT_TRUE(track(1).clips.empty());
    ASSERT_EQ(track(0).clips.size(), 1u);
    // The remaining clip started at 4 and has moved up by the 4 s that the cut removed.
    EXPECT_DOUBLE_EQ(clip(0, 0).startTime, 0);
}

// ---- Selection and stepping.

TEST_F(ClipboardTest, SelectionWalksTracksInOrderAndClipsByTime) {
    // Later clips are stored before earlier ones, so walking by time and walking by storage
    // position give different results.
    const TimelineClip late = makeClip(5, 6), early = makeClip(0, 1), screenOnly = makeClip(2, 3),
                       audioA = makeClip(1, 2), audioB = makeClip(3, 4);
    open({makeTrack(TrackType::pip, {}), makeTrack(TrackType::primary, {late, early}),
          makeTrack(TrackType::screen, {screenOnly}), makeTrack(TrackType::audio, {audioB, audioA})});

    editor->selectNextClip();  // nothing selected: the first stored clip of the first non-empty track
    EXPECT_EQ(editor->selectedClipId().value(), late.id);
    EXPECT_EQ(editor->selectedTrackId().value(), track(1).id);
    editor->selectClip();  // already selected: nothing
    EXPECT_EQ(editor->selectedClipId().value(), late.id);

    // The walk order is early, late, screenOnly, audioA, audioB, starting from late. Both ends
    // hold: a further next stays on audioB and a further previous stays on early, with no wrap to
    // the other end.
    const struct Step {
        bool next;
        Uuid expected;
        size_t trackIndex;
    } steps[] = {{true, screenOnly.id, 2}, {true, audioA.id, 3},  {true, audioB.id, 3},
                 {true, audioB.id, 3},     {false, audioA.id, 3}, {false, screenOnly.id, 2},
                 {false, late.id, 1},      {false, early.id, 1},  {false, early.id, 1}};
    for (const Step& step : steps) {
        step.next ? editor->selectNextClip() : editor->selectPreviousClip();
        EXPECT_EQ(editor->selectedClipId().value(), step.expected);
        EXPECT_EQ(editor->selectedTrackId().value(), track(step.trackIndex).id);
    }

    editor->selectedClipId().set(Uuid::random());  // deleted elsewhere: no fallback
    editor->selectNextClip();
    editor->selectPreviousClip();
    EXPECT_NE(editor->selectedClipId().value(), early.id);
}

TEST_F(ClipboardTest, SteppingSeeksWithinTheProjectAndKeepsTheSelection) {
    const TimelineClip c = makeClip(0, 10);
    open({makeTrack(TrackType::primary, {c})});
    editor->playback().duration().set(10);
    editor->selectedClipId().set(c.id);
    const struct Case {
        double from;
        double by;
        bool forward;
        // The first two rows hit the limits: 9.5 plus 1 stops at the duration of 10, and 0.4 minus
        // 1 stops at 0. The other two show that a step of a fraction of a second is added
        // unrounded.
        double expected;
    } cases[] = {{9.5, 1, true, 10}, {0.4, 1, false, 0}, {3, 0.1, true, 3.1}, {3, 0.1, false, 2.9}};
    for (const Case& k : cases) {
        editor->playback().currentTime().set(k.from);
        k.forward ? editor->stepForward(k.by) : editor->stepBackward(k.by);
        EXPECT_DOUBLE_EQ(editor->playback().currentTime().value(), k.expected);
    }
    EXPECT_EQ(editor->selectedClipId().value(), c.id);

    open(model::TimelineProject::makeNew("Empty"));
    editor->stepForward(1);
    EXPECT_EQ(editor->playback().currentTime().value(), 0);
}

// Steps pressed while the player is still seeking start from the time last asked for, even where the
// playhead was put back on the player's older time in between; the player ends where the last step
// asked.
TEST_F(ClipboardTest, StepsWhileTheSeekIsOnItsWayStartFromTheTimeLastAskedFor) {
    open({makeTrack(TrackType::primary, {makeClip(0, 10)})});
    PlaybackState& playback = editor->playback();
    playback.duration().set(10);
    // The test keeps its own share of the player after attaching it, because it has to complete
    // the seeks by hand further down.
    const auto player = std::make_shared<testing::FakePreviewPlayer>();
    playback.attachPlayer(player);
    std::vector<double> asked;
    for (int press = 0; press < 4; ++press) {
        editor->stepForward(1);
        asked.push_back(playback.askedTime());
        settle();
        // Steps counted from this older time would ask for 1, 1, 2, 2 and then 0.5. Counting from
        // the time last asked for gives the expected 1, 2, 3, 4 and 3.5.
        playback.currentTime().set(press == 0 ? 0 : 1);  // the player is still at its first seek
    }
    editor->stepBackward(0.5);
    asked.push_back(playback.askedTime());
    EXPECT_EQ(asked, (std::vector<double>{1, 2, 3, 4, 3.5}));
    EXPECT_TRUE(playback.isSeeking());
    // Finishing one seek can lead to another being issued from queued work, so the loop settles
    // after each completion and runs until no seek is waiting.
    while (player->waitingSeeks() > 0) {
        player->completeNextSeek();
        settle();
    }
    EXPECT_EQ(player->seeks.back().time, MediaTime::fromSeconds(3.5));
    EXPECT_FALSE(playback.isSeeking());
    EXPECT_DOUBLE_EQ(playback.askedTime(), playback.currentTime().value());
}

}  // namespace
}  // namespace glimra::editor
