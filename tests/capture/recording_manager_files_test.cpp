/*
 * Checks which files a take ends up with when camera movies, a phone's backup and the screen file
 * arrive early, late, twice or with an error. The tests play the producers themselves: they put
 * small files on disk, report them through the engine or through the fake tracks' delegates, and
 * drain the dispatcher before they look at the result. A phone take goes through start,
 * registering its session, the end of the stream and the delivery of the backup, and the tests
 * move that delivery around. Results are read from recordingSegments(), where a take appears once
 * it is committed.
 */
#include "tests/capture/recording_manager_fixture.h"

namespace glimra::capture::testing {
namespace {

using model::RecordingMode;

// Takes whose primary track is the phone camera's stream, as the take writer reports it.
class PhoneBackupTest : public RecordingEngineTest {
protected:
    // The base fixture has already built an engine by now. This folder lies apart from the
    // recording folder, so a delivered backup and the copy beside the stream are different files
    // that the checks can tell apart.
    PhoneBackupTest() { backups_ = glimra::testing::makeTempFolder("Backups"); }

    // Starts a take and registers its backup session, as the writer does when it starts.
    fs::path startPhoneTake(const std::string& sessionID = "s1") {
        engine().startRecording();
        drain();
        // The path is copied out at once, because the checks still need it after the take is
        // committed, deleted or followed by another one.
        const fs::path stream = *engine().primaryOutputURL();
        engine().setPendingRemoteBackupSessionID(sessionID);
        engine().addRemoteBackupProxy(sessionID, stream);
        // Set by hand, since no fake camera reports a start for the phone's stream.
        engine().setPrimaryRecordingStartWallClock(wall_);
        return stream;
    }
    // The writer finished the stream file.
    void streamFinished(const fs::path& stream) {
        // The file has to be on disk before the report, as a writer that has finished would leave
        // it.
        glimra::testing::writeTextFile(stream, "stream");
        engine().remoteCameraRecordingDidFinish(stream);
        drain();
    }
    // Passing nullopt plays a backup that names no session. The returned path is the delivered
    // file itself, which a take uses directly when the copy fails.
    fs::path deliverBackup(const std::string& name, std::optional<std::string> sessionID = "s1") {
        const fs::path backup = backups_ / name;
        glimra::testing::writeTextFile(backup, "backup of the take");
        engine().handleRemoteBackupFile(backup, sessionID);
        drain();
        return backup;
    }
    // For a stream "x_take1.mov" this gives "x_take1_iphone_backup.mov" in the same folder. The
    // ending is .mov whatever the backup is called, also for a backup without an extension.
    static fs::path copyOf(const fs::path& stream) {
        return stream.parent_path() / (stream.stem().string() + "_iphone_backup.mov");
    }

    fs::path backups_;
};

TEST_F(PhoneBackupTest, TheBackupBecomesThePrimaryFileWhenEverItArrives) {
    // The order of the values counts: the checks below use >=, so the arrivals after the commit
    // have to stay last.
    enum class Arrival { beforeTheStreamEnds, beforeTheCommit, afterTheCommit, afterTheEditorOpened };
    for (const Arrival arrival : {Arrival::beforeTheStreamEnds, Arrival::beforeTheCommit, Arrival::afterTheCommit,
                                  Arrival::afterTheEditorOpened}) {
        SCOPED_TRACE(int(arrival));
        // Each round needs a new engine, or the take of the round before would still be in the
        // list and the size check of 1 would fail.
        makeEngine();
        // A screen track holds the commit back until the screen stops.
        setMode(RecordingMode::cameraPlusScreen);
        CapturedLog log;
        const fs::path stream = startPhoneTake();
        screenStartReturns();
        firstScreenFrame();
        // Only the last arrival asks for the editor with the stop, which is why
        // recordingJustFinished() is expected for that one alone.
        engine().stopRecording(arrival == Arrival::afterTheEditorOpened);
        if (arrival == Arrival::beforeTheStreamEnds)
            deliverBackup("B71C.mov");
        // Where the backup came first, this late end of the stream must not put the stream back as
        // the primary file. The "Keeping" line checked below is the sign that the engine took that
        // path.
        streamFinished(stream);
        if (arrival == Arrival::beforeTheCommit)
            deliverBackup("B71C.mov");
        // The screen is the last track the take waits for, so its stop is what commits the take.
        screenStops(true);
        ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
        if (arrival >= Arrival::afterTheCommit)
            deliverBackup("B71C.mov");

        const auto& take = engine().recordingSegments().value()[0];
        EXPECT_EQ(take.primaryURL->path(), copyOf(stream).string());
        EXPECT_EQ(take.primaryProxyURL->path(), stream.string());
        // Replaced before the commit, the take needs no session any more; afterwards it keeps it.
        EXPECT_EQ(take.remoteBackupSessionID.has_value(), arrival >= Arrival::afterTheCommit);
        EXPECT_EQ(engine().lastRecordedFile().value(), copyOf(stream));
        ASSERT_TRUE(engine().remoteBackupReplacement().value());
        EXPECT_EQ(engine().remoteBackupReplacement().value()->proxyURL.path(), stream.string());
        EXPECT_EQ(engine().remoteBackupReplacement().value()->sessionID, "s1");
        // The session's entry is gone once its backup has been used, even where the committed take
        // still carries the session ID. The second delivery below therefore finds nothing to
        // replace.
        EXPECT_TRUE(engine().remoteBackupProxyURLsBySessionID().empty());
        EXPECT_EQ(log.count("✅ Keeping high-quality GlimraCam backup as primary recording"),
                  arrival == Arrival::beforeTheStreamEnds ? 1u : 0u);
        EXPECT_EQ(engine().recordingJustFinished().value(), arrival == Arrival::afterTheEditorOpened);

        // A second delivery of the same session is ignored.
        deliverBackup("B71C-again.mov");
        EXPECT_EQ(log.count("📥 Ignoring GlimraCam backup without an active recording session: B71C-again.mov"), 1u);
    }
}

TEST_F(PhoneBackupTest, TheDurationRuleAndTheFailures) {
    struct Case {
        const char* name;
        // An empty value means that the fake tracks are told no length for that file.
        std::optional<double> backup, stream;
        bool copyFails;
        bool unreadableBackup;
        bool replaced;
        const char* line;
        const char* backupName = "B71C.mov";
    };
    // The first two rows enclose the limit: a backup 10.75 - 10.00 = 0.75 s shorter than the
    // stream still replaces it, while one 10.75 - 9.99 = 0.76 s shorter does not. An unknown
    // length does not stop the replacement, and neither does a failed copy, but an unreadable
    // backup does.
    const Case cases[] = {
        {"10.00 vs 10.75", 10.00, 10.75, false, false, true,
         "⏱️ GlimraCam backup/proxy duration delta: backup=10.000s proxy=10.750s"},
        {"9.99 vs 10.75", 9.99, 10.75, false, false, false,
         "⚠️ GlimraCam backup is shorter than streamed proxy; not replacing. backup=9.990s proxy=10.750s"},
        {"unknown length", std::nullopt, 10.75, false, false, true, "✅ GlimraCam high-quality backup ready"},
        {"no extension", 10.0, 10.0, false, false, true, "✅ GlimraCam high-quality backup ready", "B71C"},
        {"failed copy", 10.0, 10.0, true, false, true, "⚠️ Could not copy GlimraCam backup into project folder"},
        {"unreadable", 10.0, 10.0, false, true, false, "⚠️ GlimraCam backup is not readable: B71C.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine();
        const fs::path stream = startPhoneTake();
        engine().stopRecording();
        streamFinished(stream);
        ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
        // The fakes are set up after makeEngine(), which creates new fake tracks; anything set
        // before it would be lost with the old ones.
        tracks().copyFails = c.copyFails;
        if (c.unreadableBackup)
            tracks().unreadable.insert(c.backupName);
        if (c.backup) {
            tracks().durations[c.backupName] = *c.backup;
            // The copy gets the same length as the delivered file, so the outcome does not depend
            // on which of the two is measured.
            tracks().durations[copyOf(stream).filename().string()] = *c.backup;
        }
        if (c.stream)
            tracks().durations[stream.filename().string()] = *c.stream;
        // Opened only now, so that the counts cover the delivery and not the take before it.
        CapturedLog log;
        const fs::path backup = deliverBackup(c.backupName);
        EXPECT_EQ(log.count(c.line), 1u);
        const auto& take = engine().recordingSegments().value()[0];
        if (!c.replaced) {
            EXPECT_EQ(take.primaryURL->path(), stream.string());
            EXPECT_FALSE(engine().remoteBackupReplacement().value());
            // A refused backup leaves its session registered, unlike a replacement, which removes
            // the entry.
            EXPECT_TRUE(engine().remoteBackupProxyURLsBySessionID().contains("s1"));
            continue;
        }
        // When the copy fails, the take points at the delivered file in its own folder instead of
        // a copy beside the stream.
        const fs::path used = c.copyFails ? backup : copyOf(stream);
        EXPECT_EQ(take.primaryURL->path(), used.string());
        EXPECT_EQ(engine().remoteBackupReplacement().value()->url.path(), used.string());
        EXPECT_TRUE(fs::exists(used));
    }
}

TEST_F(PhoneBackupTest, BackupsOfTakesThatWentAreIgnoredAndTheirFilesGoWithTheTake) {
    // A discard before the commit (held back by the screen) removes the stream and the copy.
    setMode(RecordingMode::cameraPlusScreen);
    const fs::path stream = startPhoneTake();
    screenStartReturns();
    firstScreenFrame();
    engine().stopRecording();
    // Written but not reported as finished: the stream is on disk and the take still counts as
    // running its course.
    glimra::testing::writeTextFile(stream, "partial stream");
    deliverBackup("B71C.mov");
    // Without this check, the later one that the copy is gone would also pass if no copy had ever
    // been made.
    ASSERT_TRUE(fs::exists(copyOf(stream)));
    ASSERT_TRUE(engine().recordingSegments().value().empty());
    engine().resetFailedTake("Remote camera recording failed: writer failed", true, false);
    drain();
    EXPECT_FALSE(fs::exists(copyOf(stream)));
    EXPECT_FALSE(fs::exists(stream));
    // Back to the camera alone, so that the next take commits on its stream and does not wait for
    // a screen.
    setMode(RecordingMode::cameraOnly);
    EXPECT_EQ(tracks().phone.back(), "cancel");
    EXPECT_TRUE(tracks().backupCommands.empty());  // the replacement had cleared the pending session

    // A backup for a deleted take is ignored; the deletion asked the phone to drop its backup.
    const fs::path second = startPhoneTake("s2");
    engine().stopRecording();
    streamFinished(second);
    // No backup came for this committed take, so its session is still open and the phone is told
    // to delete what it holds.
    engine().deleteTake();
    drain();
    EXPECT_EQ(tracks().backupCommands, std::vector<std::string>{"delete s2"});
    CapturedLog log;
    deliverBackup("late.mov", "s2");
    deliverBackup("nameless.mov", std::nullopt);
    // The text leaves out the file name, so it counts both deliveries: the one for a deleted
    // take's session and the one without a session.
    EXPECT_EQ(log.count("📥 Ignoring GlimraCam backup without an active recording session"), 2u);
    EXPECT_FALSE(fs::exists(copyOf(second)));

    // A failing take with a pending session stops and deletes the phone's backup.
    startPhoneTake("s3");
    // This take fails while it is still recording, without a stop before it.
    engine().resetFailedTake("Remote camera recording failed: writer failed", true, true);
    drain();
    // One engine serves the whole test, so the list still holds "delete s2" from above. The stop
    // has to come before the delete of the same session.
    EXPECT_EQ(tracks().backupCommands, (std::vector<std::string>{"delete s2", "stop s3", "delete s3"}));
}

TEST_F(RecordingEngineTest, CameraFileEventsCompleteOrFailTheTake) {
    CaptureDevice phoneScreen = makeTestCamera("iPhone", {{640, 480}});
    phoneScreen.uniqueID = "phone-1";
    CaptureDevice second = makeTestCamera("Second Camera", {{640, 480}});
    second.uniqueID = "camera-2";
    // camera_ has to stay in the list, because makeEngine() chooses it as the primary camera each
    // time.
    devices_.setDevices({camera_, phoneScreen, second}, {});
    const Error diskFull{"The disk is full.", std::make_error_code(std::errc::no_space_on_device)};
    struct Case {
        const char* name;
        const CaptureDevice* secondary;
        Camera failing;
        // Tells whether the failing camera leaves a file on disk before it reports its error.
        bool withData;
        const char* message;  // none: the take completes
    };
    // The first two rows differ only in the device, and that alone changes the message. The last
    // two show that data on disk saves a take from a failing secondary camera but not from a
    // failing primary one.
    const Case cases[] = {
        {"phone screen, disk full", &phoneScreen, Camera::secondary, false,
         "Disk full - cannot save iPhone recording."},
        {"second camera, disk full", &second, Camera::secondary, false,
         "Secondary recording failed: The disk is full."},
        {"secondary with data is kept", &second, Camera::secondary, true, nullptr},
        {"primary with data still fails", &second, Camera::primary, true,
         "Primary recording failed: The disk is full."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine();
        engine().setSecondaryVideoDevice(*c.secondary);
        drain();
        engine().startRecording();
        drain();
        cameraStarted(Camera::primary);
        // The primary camera starts 0.2 s before the secondary, so a take that is kept must cut
        // 0.2 s from the primary's beginning.
        wall_ = wall_ + 200ms;
        cameraStarted(Camera::secondary);
        EXPECT_TRUE(engine().secondaryRecordingStartWallClock().value());
        engine().stopRecording();
        const Camera other = c.failing == Camera::primary ? Camera::secondary : Camera::primary;
        // The healthy camera finishes first, which leaves the outcome of the take to the failing
        // one.
        cameraFinished(other);
        cameraFinished(c.failing, diskFull, c.withData);
        if (c.message) {
            EXPECT_EQ(engine().errorMessage().value(), c.message);
            EXPECT_TRUE(engine().recordingSegments().value().empty());
            // This is the primary's file even in the rows where the secondary fails: a failed take
            // also removes what the healthy camera wrote.
            EXPECT_FALSE(fs::exists(tracks().movies[0].file));
            continue;
        }
        ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
        const auto& take = engine().recordingSegments().value()[0];
        EXPECT_EQ(take.secondaryURL->path(), tracks().movies[1].file.string());
        EXPECT_NEAR(take.primaryTrimStart, 0.2, 1e-9);
    }
}

TEST_F(RecordingEngineTest, StaleAndProcessedCameraFiles) {
    recordCameraTake();
    const auto before = engine().recordingSegments().value();
    CapturedLog log;
    // Events of a file that is not the current take's change nothing.
    tracks().movies[0].delegate.didStartRecording((folder() / "old_take9.mov").string(), Instant::now());
    // Both events come through the delegate of the real movie and differ only in the path, so the
    // path has to be what marks them as stale.
    tracks().movies[0].delegate.didFinishRecording({(folder() / "old_take9.mov").string(), std::nullopt});
    drain();
    EXPECT_EQ(log.count("⚠️ Ignoring stale Primary recording callback: old_take9.mov"), 2u);  // start, finish
    EXPECT_EQ(engine().recordingSegments().value(), before);

    // A phone camera's clip comes back processed under a new name: the take uses that file.
    tracks().processedPrimary = "processed.mov";
    engine().startRecording();
    drain();
    cameraStarted(Camera::primary);
    engine().stopRecording();
    cameraFinished(Camera::primary);
    ASSERT_EQ(engine().recordingSegments().value().size(), 2u);
    EXPECT_EQ(engine().lastRecordedFile().value(), folder() / "processed.mov");
    // The file the camera wrote is kept as the proxy, while the processed one becomes the take's
    // main file.
    EXPECT_EQ(engine().recordingSegments().value()[1].primaryProxyURL->path(), tracks().movies[0].file.string());
}

// The camera of a thrown-away take finishes its file only once the next take records under the same
// name: that finish is neither taken for the next take's nor removes its file.
TEST_F(RecordingEngineTest, ALateFileOfAThrownAwayTakeLeavesTheNextTakeAlone) {
    recordCameraTake();
    engine().startRecording();
    drain();
    cameraStarted(Camera::primary);
    // Kept by value, because the next start sets up movies[0] anew and the late finish has to come
    // through the old delegate.
    const FakeTracks::Movie thrownAway = tracks().movies[0];
    engine().resetFailedTake("Primary recording failed: boom", true, true);
    engine().cancelPendingSession();
    engine().startRecording();
    drain();
    // The test depends on both takes having the same path; with different names, the path alone
    // would tell the old finish apart.
    ASSERT_EQ(tracks().movies[0].file, thrownAway.file);
    cameraStarted(Camera::primary);
    engine().stopRecording();
    glimra::testing::writeTextFile(thrownAway.file, "movie");
    thrownAway.delegate.didFinishRecording({thrownAway.file.string(), std::nullopt});
    drain();
    EXPECT_TRUE(fs::exists(thrownAway.file));
    EXPECT_TRUE(engine().isWaitingForCurrentSegment().value()) << "the old file was taken for the new take's";
    EXPECT_EQ(engine().recordingSegments().value().size(), 1u);
    // Only the finish that comes through the new take's own delegate completes it.
    cameraFinished(Camera::primary);
    ASSERT_EQ(engine().recordingSegments().value().size(), 2u);
    EXPECT_TRUE(fs::exists(engine().recordingSegments().value()[1].primaryURL->path()));
}

}  // namespace
}  // namespace glimra::capture::testing

namespace glimra::capture::testing {
namespace {

TEST_F(PhoneBackupTest, EveryCommittedTakeOfTheSessionIsUpdated) {
    // Two takes that share a backup session (the second writer reused it).
    const fs::path first = startPhoneTake("s1");
    engine().stopRecording();
    streamFinished(first);
    // Registers the second stream under the same session, in place of the first one. That is why
    // both takes below are expected to use the copy beside the second stream.
    const fs::path second = startPhoneTake("s1");
    engine().stopRecording();
    streamFinished(second);
    ASSERT_EQ(engine().recordingSegments().value().size(), 2u);
    deliverBackup("B71C.mov");
    for (const auto& take : engine().recordingSegments().value()) {
        EXPECT_EQ(take.primaryURL->path(), copyOf(second).string());
        EXPECT_EQ(take.primaryProxyURL->path(), second.string());
        EXPECT_EQ(take.remoteBackupSessionID, "s1");
    }
}

TEST_F(RecordingEngineTest, TheLastCursorEventsRunOnOneTimeLineOverTheTakes) {
    // Takes of 1 s each (real movies, so their lengths are read from the files).
    setMode(model::RecordingMode::cameraPlusScreen);
    for (int take = 1; take <= 3; ++take) {
        SCOPED_TRACE(take);
        // The same click at 0.25 s in each take, so any difference in the final times comes from
        // the lengths of the takes before it.
        tracks().cursorEvents = {{0.25, {0.5, 0.5}, model::CursorEvent::EventType::click}};
        engine().startRecording();
        drain();
        screenStartReturns();
        firstScreenFrame();
        cameraStarted(Camera::primary);
        engine().stopRecording();
        fs::copy_file(glimra::testing::standardClip(glimra::testing::StandardClip::VideoOnly), tracks().movies[0].file,
                      fs::copy_options::overwrite_existing);
        // The file is not written here, since that would replace the real clip just copied with
        // plain text whose length cannot be read.
        cameraFinished(Camera::primary, std::nullopt, false);
        fs::copy_file(glimra::testing::standardClip(glimra::testing::StandardClip::VideoOnly), tracks().screenFile,
                      fs::copy_options::overwrite_existing);
        // Called directly for the same reason: screenStops(true) would write text over the clip.
        tracks().screenStopped(tracks().screenFile);
        drain();
    }
    const auto events = engine().lastCursorEvents().value();
    ASSERT_EQ(events.size(), 3u);
    // Each event is moved by the length of the takes before it: 0.25, then 1 + 0.25 = 1.25, then 2
    // + 0.25 = 2.25. The tolerance widens because small differences in clip length add up from
    // take to take.
    EXPECT_NEAR(events[0].timestamp, 0.25, 1e-6);
    EXPECT_NEAR(events[1].timestamp, 1.25, 0.05);
    EXPECT_NEAR(events[2].timestamp, 2.25, 0.1);
}

}  // namespace
}  // namespace glimra::capture::testing
