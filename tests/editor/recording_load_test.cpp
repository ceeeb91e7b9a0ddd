/*
 * Runs the editor's loading and appending of recorded takes and checks the project that comes out.
 * A test gives the probe its files, opens a project on it, and hands over takes whose trims,
 * switch points and cursor events are in take time. The load examines the files, writes clips and
 * events in project time, asks for one structural rebuild, and calls its completion once that
 * rebuild has ended. Files must be added and the editor opened before the load starts. Tests that
 * step into the middle of a load call the editor directly; the last one uses real files on disk.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "tests/editor/captured_log.h"
#include "tests/editor/scripted_media_probe.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::editor {
namespace {

using model::CursorEvent;
using model::RecordingSegment;
using model::SourceClassification;
using model::SwitchPoint;
using model::TrackType;
using testing::mediaUrl;

// A missing name leaves its URL unset, which means the take never had that file. This differs from
// a name the probe does not know, which is a file that fails to be read and is reported.
RecordingSegment take(int index, std::optional<std::string> camera, std::optional<std::string> screen = std::nullopt) {
    RecordingSegment segment;
    segment.index = index;
    if (camera)
        segment.primaryURL = mediaUrl(*camera);
    if (screen)
        segment.screenURL = mediaUrl(*screen);
    return segment;
}

// The time counts from the start of the event's take. The load adds the take's start, so 2.5 in a
// take that begins at 11.5 ends up at 14.0.
CursorEvent eventAt(double seconds) {
    CursorEvent event;
    event.timestamp = seconds;
    event.position = {0.5, 0.5};
    return event;
}

// Reduces the points to their times in stored order, without sorting, so a comparison with a
// literal list also checks the order the load left them in.
std::vector<double> times(const std::vector<SwitchPoint>& points) {
    std::vector<double> out;
    for (const SwitchPoint& p : points)
        out.push_back(p.time);
    return out;
}

std::vector<double> times(const std::vector<CursorEvent>& events) {
    std::vector<double> out;
    for (const CursorEvent& e : events)
        out.push_back(e.timestamp);
    return out;
}

class RecordingLoadTest : public testing::MediaIntakeFixture {
protected:
    // True means that the completion was still held back when the rebuild was asked for and ran
    // once the rebuild ended. The helper also expects exactly one structural rebuild since the
    // list was last empty, so a second load in the same test must clear that list first.
    bool load(std::vector<RecordingSegment> takes, IntakeCancellation cancel = {}) {
        return runUntilRebuilt([&](std::function<void()> done) {
            editor->loadRecording(std::move(takes), std::move(done), std::move(cancel));
        });
    }
};

TEST_F(RecordingLoadTest, TakesLieEndToEndAsLinkedClipsAsLongAsTheirShortestFile) {
    // The first camera file has 12.0 - 0.3 = 11.7 s left after its start trim and the screen file
    // has 11.5 s, so the take lasts 11.5 s. The camera clip hides the remaining 12.0 - 0.3 - 11.5
    // = 0.2 s as its end trim.
    probe->addFile("cam1.mov", 12.0, {1280, 720});
    probe->addFile("screen1.mov", 11.5, {2880, 1800});
    probe->addFile("cam2.mov", 5.0);
    probe->addFile("screen2.mov", 6.0, {1000, 1000});
    RecordingSegment first = take(1, "cam1.mov", "screen1.mov");
    first.primaryTrimStart = 0.3;
    first.cursorEvents = {eventAt(1.0)};
    RecordingSegment second = take(2, "cam2.mov", "screen2.mov");
    // The second take runs from 11.5 to 16.5, 5 s long. The point at 2.0 becomes 13.5, the one at
    // -1.0 is held at 0 and becomes 11.5, and the one at 9.0 is held at 5.0 and becomes 16.5. They
    // are given out of order so that sorting is tested too.
    second.switchPoints = {{2.0, 0, 1, "cut"}, {-1.0, 1, 0, "cut"}, {9.0, 0, 1, "cut"}};
    // Events are treated more strictly than switch points: the one at 40.0 is dropped instead of
    // being held at the take's end, and 2.5 becomes 14.0.
    second.cursorEvents = {eventAt(40.0), eventAt(2.5)};
    openScripted();

    ASSERT_TRUE(load({first, second}));
    ASSERT_EQ(project().tracks.size(), 2u);
    EXPECT_EQ(track(0).type, TrackType::primary);
    EXPECT_EQ(track(1).type, TrackType::screen);

    const model::TimelineClip& camera = clip(0, 0);
    const model::TimelineClip& screen = clip(1, 0);
    EXPECT_EQ(camera.sourceURL, mediaUrl("cam1.mov"));
    testing::expectPlaced(camera, {.start = 0, .end = 11.5, .trimStart = 0.3, .trimEnd = 0.2, .sourceDuration = 12});
    testing::expectPlaced(screen, {.start = 0, .end = 11.5, .trimStart = 0, .trimEnd = 0, .sourceDuration = 11.5});
    ASSERT_TRUE(camera.linkGroupId);
    EXPECT_EQ(screen.linkGroupId, camera.linkGroupId);

    EXPECT_EQ(clip(0, 1).startTime, 11.5);
    EXPECT_EQ(clip(0, 1).endTime, 16.5);
    EXPECT_EQ(clip(1, 1).endTime, 16.5);
    EXPECT_NEAR(clip(1, 1).trimEnd, 1.0, 1e-9);
    EXPECT_EQ(clip(1, 1).linkGroupId, clip(0, 1).linkGroupId);
    // Each take has a link group of its own. If two takes shared one, clips of different takes
    // would count as linked to each other.
    EXPECT_NE(clip(0, 1).linkGroupId, camera.linkGroupId);

    // Switch points are held within their take and sorted; an event past its take's end is left
    // out rather than landing in another take.
    EXPECT_EQ(times(project().switchPoints), (std::vector<double>{11.5, 13.5, 16.5}));
    EXPECT_EQ(times(project().cursorEvents), (std::vector<double>{1.0, 14.0}));
    EXPECT_EQ(editor->playback().duration().value(), 16.5);
    // Three switch points give two segments, because the third lies on the project's end at 16.5
    // and has no time left to cover.
    ASSERT_EQ(project().pipSegments.size(), 2u);
    EXPECT_EQ(project().pipSegments[0].startTime, 11.5);
    EXPECT_EQ(project().pipSegments[1].startTime, 13.5);

    // Each kind of source is described by its first usable file.
    ASSERT_EQ(editor->sourceInfos().size(), 2u);
    EXPECT_EQ(editor->sourceInfos().at(TrackType::primary).classification, SourceClassification::camera);
    EXPECT_EQ(editor->sourceInfos().at(TrackType::screen).naturalSize, (model::Size{2880, 1800}));

    // A first load is the project's starting state and not an edit: there is nothing to undo and
    // nothing counts as unsaved. Appending, tested next, does leave unsaved changes and an undo
    // step.
    EXPECT_TRUE(editor->undoStack().empty());
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
    EXPECT_FALSE(editor->errorMessage().value());
}

// Takes added to a project the user has changed go after its end, on the tracks of their kind,
// and leave every change of the user's in place; one undo takes them back out.
TEST_F(RecordingLoadTest, AppendedTakesGoAfterTheProjectsEndAndKeepTheUsersChanges) {
    probe->addFile("cam1.mov", 6.0);
    probe->addFile("cam2.mov", 4.0);
    probe->addFile("screen2.mov", 4.0, {1920, 1080});
    openScripted();
    ASSERT_TRUE(load({take(1, "cam1.mov")}));
    editor->renameProject("Mine");
    // The cut moves the project's end from 6.0 to 5.0, so the appended take must start at 5.0. A
    // start at 6.0 would mean that the file's length was used instead of the edited clip.
    editor->changeProjectWithoutUndo([](model::TimelineProject& project) {
        project.tracks.front().clips.front().endTime = 5.0;  // trimmed by the user
        model::EffectSegment filter;
        filter.effectType = model::EffectType::filter;
        filter.endTime = 2;
        project.effectSegments.push_back(filter);
    });
    // A copy, not a reference: the project is changed by the append, and the checks below need the
    // state as it was just before it.
    const model::TimelineProject before = project();

    RecordingSegment second = take(2, "cam2.mov", "screen2.mov");
    second.switchPoints = {{1.0, 1, 0, "cut"}};
    second.cursorEvents = {eventAt(0.5)};
    // The first load left its own rebuild in the list, and the helper compares the whole list with
    // a single structural entry.
    preview->rebuilds.clear();
    ASSERT_TRUE(runUntilRebuilt([&](std::function<void()> done) { editor->appendRecording({second}, done); }));

    EXPECT_EQ(project().name, "Mine");
    EXPECT_EQ(project().effectSegments, before.effectSegments);
    ASSERT_EQ(project().tracks.size(), 2u);
    EXPECT_EQ(track(0).type, TrackType::primary);
    ASSERT_EQ(track(0).clips.size(), 2u);
    EXPECT_EQ(clip(0, 0), before.tracks.front().clips.front());
    EXPECT_EQ(clip(0, 1).sourceURL, mediaUrl("cam2.mov"));
    EXPECT_EQ(clip(0, 1).startTime, 5.0);
    EXPECT_EQ(clip(0, 1).endTime, 9.0);
    EXPECT_EQ(track(1).type, TrackType::screen);
    EXPECT_EQ(clip(1, 0).startTime, 5.0);
    ASSERT_TRUE(clip(0, 1).linkGroupId);
    EXPECT_EQ(clip(1, 0).linkGroupId, clip(0, 1).linkGroupId);
    // Take times are moved by the project's old end: the switch point at 1.0 becomes 6.0 and the
    // event at 0.5 becomes 5.5.
    EXPECT_EQ(times(project().switchPoints), (std::vector<double>{6.0}));
    EXPECT_EQ(times(project().cursorEvents), (std::vector<double>{5.5}));
    // The single segment opens at the switch point and runs to the new project end, 5.0 + 4.0 =
    // 9.0.
    ASSERT_EQ(project().pipSegments.size(), 1u);
    EXPECT_EQ(project().pipSegments[0].startTime, 6.0);
    EXPECT_EQ(project().pipSegments[0].endTime, 9.0);
    EXPECT_EQ(editor->playback().duration().value(), 9.0);
    EXPECT_TRUE(editor->hasUnsavedChanges().value());

    // One undo removes the new clips together with the screen track that the append had to create.
    // The name stays, since renaming is not part of the undo history.
    editor->undo();
    EXPECT_EQ(project().tracks, before.tracks);
    EXPECT_EQ(project().name, "Mine");
}

TEST_F(RecordingLoadTest, TakesAreLaidOutByTheirNumbers) {
    probe->addFile("one.mov", 1);
    probe->addFile("two.mov", 2);
    probe->addFile("three.mov", 3);
    openScripted();
    // The takes are passed as 3, 1, 2 and come out by index. With lengths of 1, 2 and 3 s each
    // start is the sum of the lengths before it: 0, 1 and 3.
    ASSERT_TRUE(load({take(3, "three.mov"), take(1, "one.mov"), take(2, "two.mov")}));
    ASSERT_EQ(track(0).clips.size(), 3u);
    const char* expected[] = {"one.mov", "two.mov", "three.mov"};
    const double starts[] = {0, 1, 3};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clip(0, i).sourceURL, mediaUrl(expected[i]));
        EXPECT_EQ(clip(0, i).startTime, starts[i]);
        EXPECT_FALSE(clip(0, i).linkGroupId);  // one file a take: nothing to link
    }
}

TEST_F(RecordingLoadTest, FilesThatCannotBeUsedAreLeftOutAndATakeWithoutAnyTakesNoTime) {
    probe->addFile("short.mov", 2);
    probe->addFile("screen.mov", 4, {1080, 2340});
    probe->addFile("cam.mov", 3);
    // Neither file of this take can be used: the camera file is unknown to the probe and the
    // screen file is trimmed away. The take then has no length, so the next one starts at 0 and
    // this take's switch point and event vanish with it.
    RecordingSegment unusable = take(1, "missing.mov", "short.mov");
    unusable.screenTrimStart = 5;  // cut to the file's end less 0.05 s, which is too little to use
    unusable.switchPoints = {{0.5, 0, 1, ""}};
    unusable.cursorEvents = {eventAt(0.5)};
    // A screen file first present in a later take starts the screen track there.
    RecordingSegment later = take(2, "cam.mov", "screen.mov");
    later.screenTrimStart = -2;  // counts as 0
    openScripted();

    ASSERT_TRUE(load({unusable, later}));
    ASSERT_EQ(project().tracks.size(), 2u);
    EXPECT_EQ(clip(0, 0).sourceURL, mediaUrl("cam.mov"));
    EXPECT_EQ(clip(0, 0).startTime, 0);
    EXPECT_EQ(clip(1, 0).sourceURL, mediaUrl("screen.mov"));
    EXPECT_EQ(clip(1, 0).startTime, 0);
    EXPECT_EQ(clip(1, 0).trimStart, 0);
    // The screen file is 4 s long, but the camera file beside it has 3 s, and the shorter one sets
    // the take's length.
    EXPECT_EQ(clip(1, 0).endTime, 3);
    EXPECT_TRUE(project().switchPoints.empty());
    EXPECT_TRUE(project().cursorEvents.empty());
    EXPECT_EQ(editor->sourceInfos().at(TrackType::screen).classification, SourceClassification::phoneScreen);
    // The file that could not be read is named with its reason; the one cut too short by its trim
    // was a usable file, left out by the take's rules.
    EXPECT_EQ(editor->intakeRefusal().value(),
              "\u201cmissing.mov\u201d cannot be imported. The file could not be found.");
}

// A take of a picture or two (stopped at once on a slow disk) is in the project as long as it is,
// as every take the window counted: only its longest file when all are that short, while a file that
// short beside a usable one is still left out.
TEST_F(RecordingLoadTest, ATakeOfAPictureOrTwoIsInTheProjectWithItsLongestFile) {
    // One picture at 60 per second, about 0.0167 s. The second take's files last one and two
    // pictures, so the longer screen file is kept and the take lasts about 0.0333 s.
    const double picture = 1.0 / 60;
    probe->addFile("cam1.mov", 3);
    probe->addFile("cam2.mov", picture);
    probe->addFile("screen2.mov", 2 * picture);
    probe->addFile("cam3.mov", 2);
    probe->addFile("screen3.mov", picture);
    RecordingSegment shortest = take(2, "cam2.mov", "screen2.mov");
    shortest.primaryTrimStart = 0.3;  // a file that short keeps it whole
    openScripted();

    ASSERT_TRUE(load({take(1, "cam1.mov"), shortest, take(3, "cam3.mov", "screen3.mov")}));
    ASSERT_EQ(project().tracks.size(), 2u);
    ASSERT_EQ(track(0).clips.size(), 2u);
    ASSERT_EQ(track(1).clips.size(), 1u);
    // The short take has its clip on the screen track alone, so the camera track holds the first
    // and third takes with a gap of two pictures between them.
    const model::TimelineClip& second = clip(1, 0);
    EXPECT_EQ(second.sourceURL, mediaUrl("screen2.mov"));
    testing::expectPlaced(
        second, {.start = 3, .end = 3 + 2 * picture, .trimStart = 0, .trimEnd = 0, .sourceDuration = 2 * picture});
    EXPECT_EQ(clip(0, 1).sourceURL, mediaUrl("cam3.mov"));
    EXPECT_DOUBLE_EQ(clip(0, 1).startTime, 3 + 2 * picture);
    EXPECT_DOUBLE_EQ(clip(0, 1).endTime, 5 + 2 * picture);
    EXPECT_FALSE(clip(0, 1).linkGroupId) << "the third take's short screen file was left out";
    // Files left out for being short were read without trouble, so nothing is reported to the
    // user.
    EXPECT_FALSE(editor->intakeRefusal().value());
}

TEST_F(RecordingLoadTest, TheStreamedFileBecomesTheCameraClipsSoundOnlyWhenItIsAnotherFile) {
    probe->addFile("backup.mov", 4);
    probe->addFile("screen.mov", 4);
    const struct {
        const char* proxy;
        std::optional<model::Url> sound;
    } cases[] = {{"stream.mov", mediaUrl("stream.mov")}, {"./sub/../backup.mov", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxy);
        RecordingSegment segment = take(1, "backup.mov", "screen.mov");
        segment.primaryProxyURL = mediaUrl(c.proxy);
        segment.remoteBackupSessionID = "session-7";
        openScripted();
        ASSERT_TRUE(load({segment}));
        EXPECT_EQ(clip(0, 0).audioSourceURL, c.sound);
        EXPECT_EQ(clip(0, 0).remoteBackupSessionID, "session-7");
        // The sound file and the backup session belong to the camera clip. The screen clip of the
        // same take gets neither.
        EXPECT_FALSE(clip(1, 0).audioSourceURL);
        EXPECT_FALSE(clip(1, 0).remoteBackupSessionID);
    }
}

TEST_F(RecordingLoadTest, WithNothingUsableTheProjectIsEmptiedAndStillRebuilt) {
    // The project starts with content so that the test can tell what a load clears from what it
    // leaves: tracks and cursor events go, while the picture-in-picture segments stay because no
    // switch points came to replace them.
    model::TimelineProject project = model::TimelineProject::makeNew("Test");
    project.tracks = {testing::makeTrack(TrackType::primary, {testing::makeClip(0, 5)})};
    project.cursorEvents = {eventAt(1)};
    model::PiPSegment kept;
    kept.endTime = 4;
    project.pipSegments = {kept};
    openScripted(project);
    RecordingSegment missing = take(1, "gone.mov");
    ASSERT_TRUE(load({missing}));
    // The local variable hides the fixture's function of the same name, so the current project has
    // to be reached through this.
    EXPECT_TRUE(this->project().tracks.empty());
    EXPECT_TRUE(this->project().cursorEvents.empty());
    EXPECT_EQ(this->project().pipSegments, std::vector{kept});
    EXPECT_TRUE(editor->sourceInfos().empty());
    EXPECT_EQ(editor->playback().duration().value(), 0);
}

TEST_F(RecordingLoadTest, TheProjectIsWrittenOnlyWhenEveryFileWasExamined) {
    probe->addFile("cam.mov", 4);
    probe->addFile("screen.mov", 4);
    openScripted({testing::makeTrack(TrackType::primary, {testing::makeClip(0, 9)})});
    const model::TimelineProject before = project();
    // Called directly and not through the helper, because the test has to stop between the start
    // of the load and its end.
    editor->loadRecording({take(1, "cam.mov", "screen.mov")});
    dispatcher.drainMain();  // the first file is being examined
    EXPECT_EQ(project(), before);
    // The load builds its result from the takes and then replaces the tracks, so neither the old 9
    // s clip nor its move to 3 survives.
    editor->moveClip(clip(0, 0).id, 3);  // an edit meanwhile is replaced by the load
    settle();
    ASSERT_EQ(project().tracks.size(), 2u);
    EXPECT_EQ(clip(0, 0).sourceURL, mediaUrl("cam.mov"));
    EXPECT_EQ(clip(0, 0).startTime, 0);
}

TEST_F(RecordingLoadTest, ACancelledLoadFinishesWithTheFilesExaminedSoFar) {
    probe->addFile("cam.mov", 4);
    probe->addFile("screen.mov", 4);
    probe->addFile("cam2.mov", 4);
    openScripted();
    IntakeCancellation cancel;
    // The task is cancelled while the camera file is being looked at.
    probe->onLook = [&](const std::string& path) {
        if (path == mediaUrl("cam.mov").path())
            cancel.cancel();
    };
    bool done = false;
    editor->loadRecording(
        {take(1, "cam.mov", "screen.mov"), take(2, "cam2.mov")}, [&] { done = true; }, cancel);
    settle();
    preview->finishBuilds();
    // A cancelled load still calls its completion, so a caller waiting on it is not left hanging.
    EXPECT_TRUE(done);
    ASSERT_EQ(project().tracks.size(), 1u);
    EXPECT_EQ(track(0).clips.size(), 1u);
    EXPECT_EQ(clip(0, 0).sourceURL, mediaUrl("cam.mov"));
    EXPECT_EQ(probe->looksAt("screen.mov"), 0);
    EXPECT_EQ(probe->looksAt("cam2.mov"), 0);
    EXPECT_FALSE(editor->intakeRefusal().value()) << "files not looked at are not called unreadable";
}

TEST_F(RecordingLoadTest, AnEditorReleasedDuringALoadRunsNothingMore) {
    probe->addFile("cam.mov", 4);
    probe->addFile("screen.mov", 4);
    openScripted();
    bool done = false;
    editor->loadRecording({take(1, "cam.mov", "screen.mov")}, [&] { done = true; });
    // Lets the load get under way before the editor goes; without this step the test would cover a
    // load that had not yet begun.
    dispatcher.drainMain();
    editor.reset();
    settle();
    // The completion is dropped, not called late, and the second file is never looked at. Work
    // already queued must therefore check that the editor still exists.
    EXPECT_FALSE(done);
    EXPECT_EQ(probe->looksAt("screen.mov"), 0);
}

TEST_F(RecordingLoadTest, TwoRecordedTakesLoadFromRealFiles) {
    using ::glimra::testing::TestClipSpec;
    const std::filesystem::path folder = ::glimra::testing::makeTempFolder("takes");
    const auto write = [&](const std::string& name, TestClipSpec spec) {
        EXPECT_EQ(::glimra::testing::writeTestClip(folder / name, spec), "");
        return model::Url::fileUrl((folder / name).string());
    };
    RecordingSegment first;
    first.index = 1;
    // The camera file lasts about 1.0 s and the screen file 1.5 s, so the screen clip is cut to
    // the camera's length.
    first.primaryURL = write("cam-1.mov", {.seconds = 1.0});
    first.screenURL = write("screen-1.mp4", {.width = 320, .height = 180, .seconds = 1.5, .audio = false});
    first.cursorEvents = {eventAt(0.5)};
    RecordingSegment second;
    second.index = 2;
    second.primaryURL = write("cam-2.mov", {.seconds = 1.0, .rotationDegrees = 90});
    open(model::TimelineProject::makeNew("Real"));  // the file probe

    // The takes are passed in reverse, so the order of the clips below must come from their
    // indexes.
    editor->loadRecording({second, first});
    settle();
    ASSERT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::structural});
    ASSERT_EQ(project().tracks.size(), 2u);
    ASSERT_EQ(track(0).clips.size(), 2u);
    EXPECT_EQ(clip(0, 0).sourceURL, *first.primaryURL);
    // A written movie's length need not be exactly the one asked for, so this check has a
    // tolerance. The clips are compared with each other exactly, because both ends come from the
    // same take length.
    EXPECT_NEAR(clip(0, 0).endTime, 1.0, 0.05);
    EXPECT_EQ(clip(1, 0).endTime, clip(0, 0).endTime);
    EXPECT_EQ(clip(0, 1).startTime, clip(0, 0).endTime);
    EXPECT_EQ(clip(0, 1).sourceURL, *second.primaryURL);
    // The size belongs to the first take's camera file, although the rotated second take was
    // passed first.
    EXPECT_EQ(editor->sourceInfos().at(TrackType::primary).naturalSize, (model::Size{160, 120}));
    EXPECT_EQ(editor->sourceInfos().at(TrackType::screen).classification, SourceClassification::desktopScreen);
    EXPECT_EQ(times(project().cursorEvents), std::vector{0.5});
}

}  // namespace
}  // namespace glimra::editor
