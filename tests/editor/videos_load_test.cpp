/*
 * Checks how media files become tracks, both when a whole set is loaded and when one file is added
 * to an open project, and how switch points become picture-in-picture segments. A scripted probe
 * answers for each file's length and size, so the tests need no real media. A load first examines
 * the files, then changes the project, then waits for a preview build before it reports that it is
 * done, so the tests settle the dispatcher and finish the builds before they look for that report.
 * Files that cannot be used are checked through the message the editor shows.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "tests/editor/captured_log.h"
#include "tests/editor/scripted_media_probe.h"

namespace glimra::editor {
namespace {

using model::SwitchPoint;
using model::TrackType;
using testing::CapturedLog;
using testing::makeClip;
using testing::makeTrack;
using testing::mediaUrl;

class VideosLoadTest : public testing::MediaIntakeFixture {
protected:
    // Hands loadVideos the completion that runUntilRebuilt supplies and returns its result, which
    // the tests assert before they look at the project. The videos are moved into the load, so the
    // lambda serves for one call.
    bool load(ImportedVideos videos) {
        return runUntilRebuilt(
            [&](std::function<void()> done) { editor->loadVideos(std::move(videos), std::move(done)); });
    }
};

TEST_F(VideosLoadTest, FilesShareTheShortestLengthWithoutLosingTheirTrims) {
    probe->addFile("camera.mov", 30.0);
    probe->addFile("screen.mov", 28.4, {2560, 1440});
    openScripted();
    ImportedVideos videos;
    videos.cameraFile = mediaUrl("camera.mov");
    videos.screenFile = mediaUrl("screen.mov");
    // The trim leaves 30 - 0.4 = 29.6 s of the camera, still more than the 28.4 s of the screen
    // recording, so both clips end at 28.4.
    videos.cameraTrim = 0.4;
    ASSERT_TRUE(load(videos));

    ASSERT_EQ(project().tracks.size(), 2u);
    EXPECT_EQ(track(0).type, TrackType::primary);
    EXPECT_EQ(track(1).type, TrackType::screen);
    const model::TimelineClip& camera = clip(0, 0);
    // The camera uses its source from 0.4 to 28.8 and leaves 1.2 s over. That rest is not written
    // to trimEnd, which stays 0.
    testing::expectPlaced(camera, {.start = 0, .end = 28.4, .trimStart = 0.4, .trimEnd = 0, .sourceDuration = 30});
    testing::expectPlaced(clip(1, 0), {.start = 0, .end = 28.4, .trimStart = 0, .trimEnd = 0, .sourceDuration = 28.4});
    // Clips loaded together carry one link group. The id must be present before the comparison,
    // since two empty ids would also be equal.
    ASSERT_TRUE(camera.linkGroupId);
    EXPECT_EQ(clip(1, 0).linkGroupId, camera.linkGroupId);
    EXPECT_EQ(editor->sourceInfos().at(TrackType::screen).naturalSize, (model::Size{2560, 1440}));
    EXPECT_EQ(editor->playback().duration().value(), 28.4);
    // A load is the starting point of the history: it can't be undone and leaves nothing to save.
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
}

TEST_F(VideosLoadTest, ImportedFilesBecomeCameraTracksFromTheStart) {
    probe->addFile("a.mov", 12);
    probe->addFile("b.mov", 9);
    // Each case gives the end of the clip expected on each track, so the length of ends is also
    // the number of tracks. Files of 12 s and 9 s both end at 9, and a trim of 20 s into a 12 s
    // file leaves a clip of 0.05 s rather than a negative length.
    const struct {
        const char* name;
        std::optional<std::string> second;
        double trim;
        std::vector<double> ends;
        std::optional<std::string> refusal;
    } cases[] = {
        {"one file", std::nullopt, 0, {12}, std::nullopt},
        {"two files", "b.mov", 0, {9, 9}, std::nullopt},
        {"trim past the end", std::nullopt, 20, {0.05}, std::nullopt},
        // A file that cannot be read gives no track; the readable one keeps its length, unlinked.
        {"unreadable second file",
         "gone.mov",
         0,
         {12},
         "\u201cgone.mov\u201d cannot be imported. The file could not be found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScripted();
        ImportedVideos videos;
        videos.cameraFile = mediaUrl("a.mov");
        videos.cameraTrim = c.trim;
        // Without a second name the field stays unset, which is a different case from naming a
        // file that can't be read.
        if (c.second)
            videos.secondCameraFile = mediaUrl(*c.second);
        ASSERT_TRUE(load(videos));
        ASSERT_EQ(project().tracks.size(), c.ends.size());
        for (size_t i = 0; i < c.ends.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(track(i).type, i == 0 ? TrackType::primary : TrackType::secondary);
            ASSERT_EQ(track(i).clips.size(), 1u);
            EXPECT_EQ(clip(i, 0).startTime, 0);
            EXPECT_NEAR(clip(i, 0).endTime, c.ends[i], 1e-9);
            // A link needs at least two loaded clips, so a file that ends up alone has none, even
            // if a second one was asked for.
            EXPECT_EQ(clip(i, 0).linkGroupId.has_value(), c.ends.size() > 1);
            // For a single track this compares the clip with itself; with two it shows that both
            // share the group.
            EXPECT_EQ(clip(i, 0).linkGroupId, clip(0, 0).linkGroupId);
        }
        EXPECT_EQ(editor->intakeRefusal().value(), c.refusal);
    }
}

// A file whose length reads 0 after every look makes no clip of length 0: the load leaves it out
// and says why, naming it, while the other files load as they would alone.
TEST_F(VideosLoadTest, AFileWithoutALengthGivesNoTrackAndIsNamedWithItsReason) {
    probe->addFile("camera.mov", 10);
    // The two scripted files fail differently: the damaged one brings its own reason, while the
    // empty one reports a picture size but neither length nor reason, so the load has to supply
    // the sentence. The name gone.mov is never given to the probe.
    probe->addAnswers("damaged.mov", {MediaFacts{std::nullopt, {}, "The file is damaged or incomplete."}});
    probe->addAnswers("empty.mov", {MediaFacts{std::nullopt, {1920, 1080}, std::nullopt}});
    const struct {
        const char* screen;
        const char* reason;
    } cases[] = {{"gone.mov", "The file could not be found."},
                 {"damaged.mov", "The file is damaged or incomplete."},
                 {"empty.mov", "Its length cannot be read."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        // A fresh capture for each case keeps the counts of log lines below from adding up over
        // the loop.
        CapturedLog log;
        openScripted();
        ImportedVideos videos;
        videos.cameraFile = mediaUrl("camera.mov");
        videos.screenFile = mediaUrl(c.screen);
        bool done = false;
        // This calls loadVideos directly instead of through load, because the clock has to be
        // moved on between settling and finishing the builds.
        editor->loadVideos(videos, [&] { done = true; });
        settle();
        dispatcher.advance(std::chrono::seconds(1));  // the pauses between the looks at a file without a length
        preview->finishBuilds();
        ASSERT_TRUE(done);
        ASSERT_EQ(project().tracks.size(), 1u);
        EXPECT_EQ(track(0).type, TrackType::primary);
        EXPECT_EQ(clip(0, 0).endTime, 10);
        EXPECT_FALSE(clip(0, 0).linkGroupId);
        EXPECT_FALSE(editor->sourceInfos().count(TrackType::screen));
        EXPECT_EQ(editor->intakeRefusal().value(),
                  "\u201c" + std::string(c.screen) + "\u201d cannot be imported. " + c.reason);
        EXPECT_FALSE(editor->errorMessage().value()) << "a preview build would clear it before it is seen";
        EXPECT_TRUE(log.outputContaining("Failed to detect source dimensions").empty()) << "no second look";
        EXPECT_EQ(log.outputContaining("Left out of the load: ").size(), 1u);
    }
}

TEST_F(VideosLoadTest, SwitchPointsAreKeptInTheirGivenOrderAndOtherwiseTheProjectKeepsItsOwn) {
    probe->addFile("a.mov", 30);
    probe->addFile("b.mov", 30);
    // The local project hides the fixture's project(), which is why the state of the editor is
    // read through this-> below.
    model::TimelineProject project = model::TimelineProject::makeNew("Import");
    model::PiPSegment kept;
    kept.endTime = 5;
    project.pipSegments = {kept};
    project.cursorEvents = {model::CursorEvent{1.5, {0.2, 0.2}, model::CursorEvent::EventType::click}};
    ImportedVideos videos;
    videos.cameraFile = mediaUrl("a.mov");
    videos.secondCameraFile = mediaUrl("b.mov");

    openScripted(project);
    ASSERT_TRUE(load(videos));
    // With no switch points given, the segment the project already had survives the load.
    EXPECT_EQ(this->project().pipSegments, std::vector{kept});
    EXPECT_EQ(this->project().cursorEvents, project.cursorEvents);

    // Given points replace the kept segment. They are deliberately out of time order, to show that
    // the load does not sort them.
    videos.switchPoints = {{20, 0, 0, "cut"}, {5, 0, 1, "cut"}};
    openScripted(project);
    ASSERT_TRUE(load(videos));
    ASSERT_EQ(this->project().switchPoints.size(), 2u);
    EXPECT_EQ(this->project().switchPoints[0].time, 20);
    EXPECT_EQ(this->project().switchPoints[1].time, 5);
    // 20 ... 5 runs backwards and gives nothing; 5 ... 30 gives one segment.
    ASSERT_EQ(this->project().pipSegments.size(), 1u);
    EXPECT_EQ(this->project().pipSegments[0].startTime, 5);
}

TEST_F(VideosLoadTest, WithNoFileTheProjectLosesItsTracksAndIsStillRebuilt) {
    // The project starts with a track so that its removal can be seen.
    openScripted({makeTrack(TrackType::primary, {makeClip(0, 5)})});
    ASSERT_TRUE(load(ImportedVideos{}));
    EXPECT_TRUE(project().tracks.empty());
    EXPECT_TRUE(editor->sourceInfos().empty());
}

// ---- Switch points and added tracks.

class SwitchPointsAndAddedTracksTest : public testing::MediaIntakeFixture {};

TEST_F(SwitchPointsAndAddedTracksTest, IntervalsLongerThanHalfASecondBecomePictureInPictureSegments) {
    CapturedLog log;
    openScripted({makeTrack(TrackType::primary, {makeClip(0, 30)})});
    // The size is set before the conversion, so the check for large below shows that each segment
    // takes the project's configuration.
    editor->changeProjectWithoutUndo(
        [](model::TimelineProject& p) { p.pipConfig.size = model::PiPConfig::PiPSize::large; });
    // Each segment runs from its point to the next one, and the last to the end of the project at
    // 30. The stretch from 10 to 10.3 lasts only 0.3 s and is dropped, so four points give three
    // segments. The third value of a point picks the main track: 0 gives primary, while 1 and 2
    // both give secondary, with the other of the two as the small picture.
    editor->convertSwitchPointsToPiPSegments(
        {{0, 0, 2, "cut"}, {10, 1, 0, "cut"}, {10.3, 0, 1, "cut"}, {20, 1, 0, "cut"}});
    const auto& segments = project().pipSegments;
    ASSERT_EQ(segments.size(), 3u);
    const struct {
        double start, end;
        TrackType main, small;
    } expected[] = {{0, 10, TrackType::secondary, TrackType::primary},
                    {10.3, 20, TrackType::secondary, TrackType::primary},
                    {20, 30, TrackType::primary, TrackType::secondary}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segments[i].startTime, expected[i].start);
        EXPECT_EQ(segments[i].endTime, expected[i].end);
        EXPECT_EQ(segments[i].mainTrack, expected[i].main);
        EXPECT_EQ(segments[i].pipTrack, expected[i].small);
        EXPECT_EQ(segments[i].config.size, model::PiPConfig::PiPSize::large);
        EXPECT_EQ(segments[i].transitionIn, model::PiPTransition::scale);
        EXPECT_EQ(segments[i].transitionOut, model::PiPTransition::scale);
    }
    EXPECT_EQ(log.outputContaining("✅ Created 3 PiP segments from 4 switch points").size(), 1u);
    // The conversion changes the project without an undo step and without asking the preview for a
    // rebuild.
    EXPECT_TRUE(editor->undoStack().empty());
    settle();
    EXPECT_TRUE(preview->rebuilds.empty());

    // From 29.6 to the end at 30 is 0.4 s, too short for a segment. The three earlier segments go
    // all the same, because a conversion replaces the list instead of adding to it.
    editor->convertSwitchPointsToPiPSegments({{29.6, 0, 1, ""}});
    EXPECT_TRUE(project().pipSegments.empty());
    editor->convertSwitchPointsToPiPSegments({});
    EXPECT_EQ(log.outputContaining("✅ Created").size(), 2u);
}

TEST_F(SwitchPointsAndAddedTracksTest, AnAddedFileIsANewSecondaryTrackAfterTheOthers) {
    CapturedLog log;
    probe->addFile("extra.mov", 8.0);
    openScripted({makeTrack(TrackType::primary, {makeClip(0, 5)}), makeTrack(TrackType::screen, {makeClip(0, 5)})});
    bool done = false;
    editor->addTrackFromFile(mediaUrl("extra.mov"), [&] { done = true; });
    settle();
    ASSERT_EQ(project().tracks.size(), 3u);
    EXPECT_EQ(track(2).type, TrackType::secondary);
    ASSERT_EQ(track(2).clips.size(), 1u);
    EXPECT_EQ(clip(2, 0).startTime, 0);
    EXPECT_EQ(clip(2, 0).endTime, 8.0);
    EXPECT_EQ(clip(2, 0).sourceDuration, 8.0);
    EXPECT_FALSE(clip(2, 0).linkGroupId);
    // The added clip outlasts the others, so the playback length grows from 5 to 8.
    EXPECT_EQ(editor->playback().duration().value(), 8.0);
    EXPECT_TRUE(editor->hasUnsavedChanges().value());
    EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::structural});
    // The track is already in the project here, but its success is logged only once the preview
    // build has finished.
    EXPECT_TRUE(log.outputContaining("➕").empty());
    preview->finishBuilds();
    EXPECT_TRUE(done);
    EXPECT_EQ(log.outputContaining("➕ Added new track from extra.mov").size(), 1u);
}

TEST_F(SwitchPointsAndAddedTracksTest, TheAddIsOneUndoStepOfItsOwnTakenOnceTheFileIsKnown) {
    probe->addFile("extra.mov", 8.0);
    openScripted({makeTrack(TrackType::primary, {makeClip(0, 5)})});
    editor->addTrackFromFile(mediaUrl("extra.mov"));
    // Draining the main queue alone starts the add but leaves the examination open, so the move
    // below lands between the request and the new track.
    dispatcher.drainMain();  // the file is being examined
    editor->moveClip(clip(0, 0).id, 2);
    settle();
    ASSERT_EQ(project().tracks.size(), 2u);
    EXPECT_EQ(clip(0, 0).startTime, 2);
    editor->undo();
    EXPECT_EQ(project().tracks.size(), 1u);
    // Undo removes the track but keeps the move. A step taken when the add was requested would
    // have held the start at 0 and lost the move.
    EXPECT_EQ(clip(0, 0).startTime, 2);

    // A file that cannot be read leaves the history, redo included, as it was, and is named with
    // the reason.
    editor->addTrackFromFile(mediaUrl("gone.mov"));
    settle();
    EXPECT_EQ(editor->errorMessage().value(),
              "Could not load video file \u201cgone.mov\u201d. The file could not be found.");
    EXPECT_EQ(project().tracks.size(), 1u);
    EXPECT_TRUE(editor->canRedo().value());
    // The step left is the move; the undone add is still there to redo.
    EXPECT_EQ(editor->undoStack().size(), 1u);
}

}  // namespace
}  // namespace glimra::editor
