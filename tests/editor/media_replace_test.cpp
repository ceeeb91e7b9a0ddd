/*
 * Checks how a timeline clip gets a new source file: the selected clip through replaceClipMedia,
 * or a track's clip through replaceClipVideo. The tests open a project with a 10 s camera clip
 * linked to a screen clip, start a replacement with a file known or unknown to the scripted probe,
 * and then let the queues and the preview rebuild run. The work is asynchronous, so some tests
 * stop between the start and finish() to edit the project and see whether the replacement still
 * applies. Outcomes are read from the clip, the error message, the undo history, the log and the
 * callback.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "tests/editor/captured_log.h"
#include "tests/editor/scripted_media_probe.h"

namespace glimra::editor {
namespace {

using model::TrackType;
using testing::CapturedLog;
using testing::makeClip;
using testing::makeTrack;
using testing::mediaUrl;

constexpr const char* kTooShort = "Replacement video is too short for the current timeline slot";
constexpr const char* kCouldNotLoad =
    "Could not load replacement video \u201cnew.mov\u201d. The file could not be found.";

class MediaReplaceTest : public testing::MediaIntakeFixture {
protected:
    // A 10 s clip at 5 ... 15 showing "stream.mov" from 3 s on, linked to a screen clip.
    void openTenSecondClip(double trimStart = 3) {
        model::TimelineClip camera = makeClip(5, 15, trimStart, 1);
        camera.sourceURL = mediaUrl("stream.mov");
        camera.linkGroupId = group;
        camera.remoteBackupSessionID = "session-1";
        model::TimelineClip screen = makeClip(5, 15);
        screen.linkGroupId = group;
        openScripted({makeTrack(TrackType::primary, {camera}), makeTrack(TrackType::screen, {screen})});
    }
    // Runs the replacement's steps and ends the rebuild it waits for.
    void finish() {
        // The order matters: settle() brings the replacement to the point where it has asked for
        // its rebuild, and only then is there a build for finishBuilds() to end.
        settle();
        preview->finishBuilds();
    }
    // Starts replaceClipVideo as the application does for a phone backup; the answer lands in `result`.
    void replaceWithBackup(const std::string& backup, std::optional<model::Url> expected = mediaUrl("stream.mov")) {
        // Clears the previous answer, so that a second call in the same test cannot pass on the
        // first call's true.
        result.reset();
        editor->replaceClipVideo(TrackType::primary, mediaUrl(backup), expected, true,
                                 [this](bool replaced) { result = replaced; });
    }

    Uuid group = Uuid::random();
    std::optional<bool> result;
};

TEST_F(MediaReplaceTest, TheNewFileFillsTheClipsPlaceKeepingWhatTrimStartItCan) {
    // The slot stays 10 s long, so the old start trim is limited to 0 ... fileSeconds - 10 and the
    // end trim takes the rest. A 12 s file with a trim of 3 gets 2, leaving 12 - 10 - 2 = 0; a 20
    // s file keeps 3 and leaves 7; a trim of -4 becomes 0 and leaves 2.
    const struct {
        double fileSeconds;
        double trimStart;
        double newTrimStart;
        double newTrimEnd;
    } cases[] = {{12, 3, 2, 0}, {10.005, 3, 0.005, 0}, {20, 3, 3, 7}, {12, -4, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileSeconds);
        openTenSecondClip(c.trimStart);
        // Both are copies, since the checks below need the values from before the replacement.
        const model::TimelineClip before = clip(0, 0);
        const model::TimelineClip linkedBefore = clip(1, 0);
        editor->selectedClipId().set(before.id);
        probe->addFile("new.mov", c.fileSeconds);
        bool done = false;
        editor->replaceClipMedia(mediaUrl("new.mov"), [&] { done = true; });
        finish();
        EXPECT_TRUE(done);
        const model::TimelineClip& after = clip(0, 0);
        EXPECT_EQ(after.sourceURL, mediaUrl("new.mov"));
        EXPECT_NEAR(after.trimStart, c.newTrimStart, 1e-9);
        EXPECT_NEAR(after.trimEnd, c.newTrimEnd, 1e-9);
        EXPECT_EQ(after.sourceDuration, c.fileSeconds);
        EXPECT_EQ(after.startTime, 5);
        EXPECT_EQ(after.endTime, 15);
        EXPECT_EQ(after.id, before.id);
        EXPECT_EQ(after.linkGroupId, group);
        EXPECT_EQ(after.remoteBackupSessionID, "session-1");
        // Linked clips are not replaced together: the screen clip shares the group but must come
        // out equal to its old value.
        EXPECT_EQ(clip(1, 0), linkedBefore);
        EXPECT_FALSE(editor->errorMessage().value());
        EXPECT_TRUE(editor->hasUnsavedChanges().value());
        EXPECT_EQ(editor->undoStack().size(), 1u);
        EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::structural});
    }
}

TEST_F(MediaReplaceTest, ReplacingTheSelectedClipClearsItsSeparateSoundAndLogsAfterTheRebuild) {
    CapturedLog log;
    openTenSecondClip();
    // Gives the clip a separate sound first; without one, the check that it is cleared would prove
    // nothing.
    editor->changeProjectWithoutUndo(
        [](model::TimelineProject& p) { p.tracks[0].clips[0].audioSourceURL = mediaUrl("mic.m4a"); });
    editor->selectedClipId().set(clip(0, 0).id);
    probe->addFile("new.mov", 12);
    editor->replaceClipMedia(mediaUrl("new.mov"));
    settle();
    EXPECT_FALSE(clip(0, 0).audioSourceURL);
    // The success line belongs to the end of the rebuild, so it is absent after settle() and
    // appears once after finishBuilds().
    EXPECT_TRUE(log.outputContaining("Replaced").empty());
    preview->finishBuilds();
    EXPECT_EQ(log.outputContaining("🔄 Replaced clip media with new.mov").size(), 1u);
    EXPECT_EQ(editor->selectedClipId().value(), clip(0, 0).id);
}

TEST_F(MediaReplaceTest, RefusalsLeaveTheProjectAndTheHistoryAlone) {
    // A case without a message is refused silently, as when nothing is selected. The callback runs
    // in all three cases, so it tells that the attempt is over, not that it succeeded.
    const struct {
        const char* name;
        std::optional<double> fileSeconds;  // none: no file
        bool select;
        std::optional<std::string> message;
    } cases[] = {{"too short", 9.98, true, kTooShort},
                 {"missing", std::nullopt, true, kCouldNotLoad},
                 {"nothing selected", 12, false, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openTenSecondClip();
        const model::TimelineProject before = project();
        // The probe keeps its files when a project is opened again, so the 9.98 s file of the
        // first case would otherwise still be there for the "missing" case.
        probe->removeFile("new.mov");
        if (c.fileSeconds)
            probe->addFile("new.mov", *c.fileSeconds);
        if (c.select)
            editor->selectedClipId().set(clip(0, 0).id);
        bool done = false;
        editor->replaceClipMedia(mediaUrl("new.mov"), [&] { done = true; });
        finish();
        EXPECT_TRUE(done);
        EXPECT_EQ(project(), before);
        EXPECT_EQ(editor->errorMessage().value(), c.message);
        EXPECT_TRUE(editor->undoStack().empty());
        EXPECT_TRUE(preview->rebuilds.empty());
    }
}

TEST_F(MediaReplaceTest, TheSelectedClipIsLookedUpAgainAfterTheWait) {
    openTenSecondClip();
    editor->selectedClipId().set(clip(0, 0).id);
    probe->addFile("new.mov", 12);
    editor->replaceClipMedia(mediaUrl("new.mov"));
    dispatcher.drainMain();  // the file is still being examined
    // The replacement must work on the clip as it is after the wait: the new start of 20 survives,
    // and the trim is still limited to 12 - 10 = 2.
    editor->moveClip(clip(0, 0).id, 20);
    finish();
    EXPECT_EQ(clip(0, 0).sourceURL, mediaUrl("new.mov"));
    EXPECT_EQ(clip(0, 0).startTime, 20);
    EXPECT_NEAR(clip(0, 0).trimStart, 2, 1e-9);

    openTenSecondClip();
    editor->selectedClipId().set(clip(0, 0).id);
    editor->replaceClipMedia(mediaUrl("new.mov"));
    dispatcher.drainMain();
    editor->deleteClip(clip(0, 0).id);
    // Taken after the deletion, which is itself a change. The late replacement must add nothing to
    // it and must not report an error either.
    const model::TimelineProject afterDelete = project();
    finish();
    EXPECT_EQ(project(), afterDelete);
    EXPECT_FALSE(editor->errorMessage().value());
}

TEST_F(MediaReplaceTest, ABackupTakesThePictureWhileTheStreamedFileKeepsTheSound) {
    CapturedLog log;
    openTenSecondClip();
    probe->addFile("backup.mov", 12);
    replaceWithBackup("backup.mov");
    finish();
    EXPECT_EQ(result, true);
    const model::TimelineClip& replaced = clip(0, 0);
    EXPECT_EQ(replaced.sourceURL, mediaUrl("backup.mov"));
    EXPECT_EQ(replaced.audioSourceURL, mediaUrl("stream.mov"));
    EXPECT_NEAR(replaced.trimStart, 2, 1e-9);
    EXPECT_NEAR(replaced.trimEnd, 0, 1e-9);
    EXPECT_EQ(replaced.endTime, 15);
    // The replaced clip ends up selected, although this test never selects it.
    EXPECT_EQ(editor->selectedClipId().value(), replaced.id);
    EXPECT_EQ(log.outputContaining("🔄 Replaced Primary clip video with backup.mov; audio remains stream.mov").size(),
              1u);

    // The second delivery of the same backup finds the clip by the backup and changes nothing more,
    // so the history keeps its one step.
    const model::TimelineClip once = clip(0, 0);
    // Still names stream.mov as the expected file, although the clip's sourceURL is backup.mov by
    // now.
    replaceWithBackup("backup.mov");
    finish();
    EXPECT_EQ(result, true);
    EXPECT_EQ(clip(0, 0), once);
    EXPECT_EQ(editor->undoStack().size(), 1u);
}

TEST_F(MediaReplaceTest, WithoutKeepingTheSoundTheFirstClipOfTheTrackTakesTheFileWhole) {
    CapturedLog log;
    openTenSecondClip();
    probe->addFile("backup.mov", 12);
    // With no expected file the clip is not checked against one, and with false for the sound no
    // audioSourceURL is left behind. The log then says "clip media" instead of "clip video".
    editor->replaceClipVideo(TrackType::primary, mediaUrl("backup.mov"), std::nullopt, false,
                             [this](bool replaced) { result = replaced; });
    finish();
    EXPECT_EQ(result, true);
    EXPECT_FALSE(clip(0, 0).audioSourceURL);
    EXPECT_EQ(log.outputContaining("🔄 Replaced Primary clip media with backup.mov").size(), 1u);
}

TEST_F(MediaReplaceTest, ABackupIsRefusedWhenItsClipIsGoneMovedOrChangedMeanwhile) {
    CapturedLog log;
    probe->addFile("backup.mov", 12);
    probe->addFile("other.mov", 12);

    openTenSecondClip();
    replaceWithBackup("backup.mov", mediaUrl("elsewhere.mov"));  // no clip shows that file
    finish();
    EXPECT_EQ(result, false);

    openTenSecondClip();
    replaceWithBackup("backup.mov");
    dispatcher.drainMain();
    // A shift of 1 ms is enough to refuse a backup, whereas replaceClipMedia follows its selected
    // clip even when that moves from 5 to 20.
    editor->moveClip(clip(0, 0).id, 5.001);
    const model::TimelineProject moved = project();
    finish();
    EXPECT_EQ(result, false);
    EXPECT_EQ(project(), moved);

    openTenSecondClip();
    replaceWithBackup("backup.mov");
    dispatcher.drainMain();
    // Changes the source while the backup is being examined, so the clip matched stream.mov at the
    // start but no longer does when the replacement is applied.
    editor->changeProjectWithoutUndo(
        [](model::TimelineProject& p) { p.tracks[0].clips[0].sourceURL = mediaUrl("other.mov"); });
    finish();
    EXPECT_EQ(result, false);
    EXPECT_EQ(clip(0, 0).sourceURL, mediaUrl("other.mov"));
    // The log has been captured since the top of the test, so the single match also shows that the
    // refusal after the move did not write this line.
    EXPECT_EQ(
        log.outputContaining("⚠️ Skipped Primary clip replacement; current clip does not match stream.mov").size(),
        1u);

    openTenSecondClip();
    probe->addFile("short.mov", 9.98);
    replaceWithBackup("short.mov");
    finish();
    EXPECT_EQ(result, false);
    EXPECT_EQ(editor->errorMessage().value(), kTooShort);
    EXPECT_TRUE(editor->undoStack().empty());
}

}  // namespace
}  // namespace glimra::editor
