/*
 * Runs whole recording sessions against the engine and checks when a start is refused, how files
 * are named, how tracks are aligned, and what remains after a failure, a deletion or a discard. A
 * take goes from its start through the first samples and the stop to its finished files, and it is
 * committed to recordingSegments() once the tracks it waits for have reported. The tests play
 * those reports by hand, often late or out of order, to show that a take that is over cannot
 * change the next one. Time moves only when a test moves it, which makes the trims exact: wait()
 * also advances the dispatcher's clock, while adding to wall_ leaves that clock alone.
 */
#include "tests/capture/recording_manager_fixture.h"

namespace glimra::capture::testing {
namespace {

using model::RecordingMode;

TEST_F(RecordingEngineTest, ANewEngineIsIdle) {
    // Built apart from the fixture's engine, for which makeEngine() has already chosen a camera.
    // It is given no wall clock either.
    RecordingManager fresh({dispatcher_,
                            devices_,
                            *settings_,
                            {},
                            {},
                            {},
                            [](RecordingManager&) { return std::make_unique<FakeTracks>(); },
                            {}});
    EXPECT_TRUE(fresh.videoDevices().value().empty());
    EXPECT_FALSE(fresh.primaryVideoDevice().value());
    EXPECT_EQ(fresh.recordingDuration().value(), "00:00");
    EXPECT_EQ(fresh.syncWarningThresholdMs(), 250);
    EXPECT_FALSE(fresh.isRecordingSessionActive().value());
    EXPECT_TRUE(fresh.recordingSegments().value().empty());

    // The mode and the switch must both ask for the screen: a camera-only take ignores a switch
    // that is on, and a screen mode records no screen while it is off.
    const std::tuple<RecordingMode, bool, bool> cases[] = {
        {RecordingMode::cameraOnly, true, false},      {RecordingMode::screenOnly, true, true},
        {RecordingMode::cameraPlusScreen, true, true}, {RecordingMode::cameraPlusScreen, false, false},
        {RecordingMode::screenOnly, false, false},
    };
    for (const auto& [mode, toggle, records] : cases) {
        setMode(mode, toggle);
        EXPECT_EQ(engine().shouldRecordScreen(), records) << int(mode) << toggle;
    }
}

TEST_F(RecordingEngineTest, StartsAreRefusedWhileBusyOrWithoutASource) {
    recordCameraTake();
    ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
    engine().startRecording();
    drain();
    ASSERT_TRUE(engine().isRecording().value());
    // Remembered before the refused starts, so that the comparison shows whether one of them
    // reached the camera.
    const int starts = tracks().movies[0].starts;
    engine().startRecording();  // while recording
    engine().stopRecording();
    engine().startRecording();  // while the files are awaited
    EXPECT_EQ(tracks().movies[0].starts, starts);
    EXPECT_TRUE(engine().isWaitingForCurrentSegment().value());
    cameraFinished(Camera::primary);
    // Exactly one take was added, although a start was asked for three times.
    ASSERT_EQ(engine().recordingSegments().value().size(), 2u);
    engine().setPreparing(true);
    engine().startRecording();  // while a start is prepared
    EXPECT_FALSE(engine().isRecording().value());
    engine().setPreparing(false);

    engine().setPrimaryVideoDevice(std::nullopt);
    drain();
    for (const RecordingMode mode : {RecordingMode::cameraOnly, RecordingMode::cameraPlusScreen}) {
        setMode(mode);
        // Cleared in each round, because the message of the round before would otherwise satisfy
        // the check.
        engine().errorMessage().set(std::nullopt);
        engine().startRecording();
        EXPECT_EQ(engine().errorMessage().value(), "No video source connected");
        EXPECT_FALSE(engine().isRecording().value());
    }
    // A take of the screen alone needs no camera, so the same engine that has just refused two
    // modes starts here.
    setMode(RecordingMode::screenOnly);
    engine().errorMessage().set(std::nullopt);
    engine().startRecording();
    EXPECT_TRUE(engine().isRecording().value());
    EXPECT_FALSE(engine().errorMessage().value());
}

TEST_F(RecordingEngineTest, TakesOfASessionShareTheBaseNameAndCountUp) {
    // The export format decides the extension of the recorded files: .mp4 here, .mov for ProRes
    // further down.
    settings_->setExportFormat(model::ExportFormat::mp4);
    recordCameraTake();
    recordCameraTake();
    // Changing the mode between takes does not start a new session: the base name stays and the
    // count goes on to 3.
    setMode(RecordingMode::cameraPlusScreen);
    engine().startRecording();
    drain();
    // Copied now, to be compared with the next session's name after this session is over.
    const std::string base = *engine().recordingSessionBaseName();
    EXPECT_EQ(*engine().primaryOutputURL(), folder() / (base + "_take3.mp4"));
    EXPECT_EQ(*engine().screenOutputURL(), folder() / (base + "_take3_screen.mp4"));
    EXPECT_EQ(tracks().screenFile, *engine().screenOutputURL());
    // Throws away only the running third take. The two committed ones stay and give
    // finishRecordingSession() something to open.
    engine().discardRecordingSession(false, true);

    // After the editor opened, the next take starts a new session.
    settings_->setExportFormat(model::ExportFormat::prores);
    setMode(RecordingMode::cameraOnly);
    engine().finishRecordingSession();
    ASSERT_TRUE(engine().recordingJustFinished().value());
    recordCameraTake();
    // The fixture's naming clock moves on by one second for each base name, so two sessions cannot
    // share one by chance.
    EXPECT_NE(*engine().recordingSessionBaseName(), base);
    ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
    // Both the list and the numbering begin again with the new session.
    EXPECT_EQ(engine().recordingSegments().value()[0].index, 1);
    EXPECT_EQ(fs::path(engine().recordingSegments().value()[0].primaryURL->path()).filename().string(),
              *engine().recordingSessionBaseName() + "_take1.mov");
}

TEST_F(RecordingEngineTest, APhoneScreenAsSecondaryIsNamedByWhetherTheScreenIsRecorded) {
    CaptureDevice phoneScreen = makeTestCamera("iPhone", {{640, 480}});
    phoneScreen.uniqueID = "phone-1";
    devices_.setDevices({camera_, phoneScreen}, {});
    engine().setSecondaryVideoDevice(phoneScreen);
    drain();
    ASSERT_TRUE(engine().hasSecondaryVideo().value());
    for (const bool screen : {true, false}) {
        SCOPED_TRACE(screen);
        setMode(RecordingMode::cameraPlusScreen, screen);
        engine().startRecording();
        drain();
        // Without a recorded screen there is no start to answer and no first picture to deliver.
        if (screen) {
            screenStartReturns();
            firstScreenFrame();
        }
        const std::string take = *engine().recordingSessionBaseName() + "_take1";
        // The recorded screen takes the plain "_screen" name. The phone's file gets that name only
        // when the screen is not recorded, which keeps the two files of a take apart.
        EXPECT_EQ(tracks().movies[1].file.filename().string(), take + (screen ? "_device_screen.mov" : "_screen.mov"));
        // The count runs on, since both rounds use the same engine: one after the first round, two
        // after the second.
        EXPECT_EQ(tracks().passthroughs, screen ? 1 : 2);
        // With no committed take the discard ends the session, so the next round counts from take
        // 1 again.
        engine().discardRecordingSession(false, false);
    }
}

TEST_F(RecordingEngineTest, AScreenThatEndsDuringTheTakeIsToldOnlyForThatTake) {
    setMode(RecordingMode::cameraPlusScreen);
    engine().startRecording();
    drain();
    screenStartReturns();
    firstScreenFrame();
    ASSERT_TRUE(tracks().screenEnded);
    tracks().screenEnded("Screen recording stopped: the shared screen went away.");
    EXPECT_EQ(engine().errorMessage().value(), "Screen recording stopped: the shared screen went away.");
    EXPECT_TRUE(engine().isRecording().value());  // the cameras go on

    // A copy, since the member may be cleared or set anew once the take is over, while a real
    // capture could still call the handler it was given.
    const auto handler = tracks().screenEnded;
    engine().discardRecordingSession(false, false);
    drain();
    // Emptied so that a message from the late call would show.
    engine().errorMessage().set(std::nullopt);
    handler("late");  // a capture of a take that is over says nothing
    EXPECT_FALSE(engine().errorMessage().value());
}

TEST_F(RecordingEngineTest, AScreenFileThatCannotBeWrittenEndsTheTakeAtOnceAndKeepsWhatItHas) {
    const std::string full = "Screen recording stopped: Disk full - there is no space left to write a_screen.mov";
    setMode(RecordingMode::screenOnly);
    engine().startRecording();
    drain();
    screenStartReturns();
    firstScreenFrame();
    wait(1000ms);
    ASSERT_TRUE(tracks().screenFileFailed);
    const auto handler = tracks().screenFileFailed;
    // The failure alone ends the take: nobody calls stopRecording(), and still the recording is
    // over and the screen has been stopped once.
    handler(full);
    EXPECT_FALSE(engine().isRecording().value());
    EXPECT_EQ(tracks().screenStops, 1);
    EXPECT_EQ(engine().errorMessage().value(), full);
    // The name is put together while the take is still waiting for its file, and the final message
    // has to contain it.
    const std::string take = *engine().recordingSessionBaseName() + "_take1";
    // The screen still delivers a file with what was written up to the failure, and that file
    // commits the take.
    screenStops(true);
    ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
    EXPECT_EQ(engine().recordingSegments().value()[0].screenURL->path(), tracks().screenFile.string());
    // Once the take is kept, the window says so, with its name.
    EXPECT_EQ(engine().errorMessage().value(), full + ". The take up to that moment was kept as " + take + ".");

    engine().errorMessage().set(std::nullopt);
    handler("late");  // a capture of a take that is over says nothing
    EXPECT_FALSE(engine().errorMessage().value());
    // The count is still 1, so the late call has not stopped the screen again either.
    EXPECT_EQ(tracks().screenStops, 1);
}

// The take's files were completed, but one stayed as it was recorded because the disk had no room
// for its regular copy: the window names it once the take is kept, and a take thrown away says
// nothing of it.
TEST_F(RecordingEngineTest, AFileLeftInFragmentsForLackOfSpaceIsToldWhenTheTakeIsKept) {
    setMode(RecordingMode::screenOnly);
    // The kept round runs first on the same engine, so the second round throws away a take in a
    // session that already has one.
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "thrown away");
        engine().errorMessage().set(std::nullopt);
        engine().startRecording();
        drain();
        screenStartReturns();
        firstScreenFrame();
        wait(1000ms);
        engine().stopRecording();
        drain();
        ASSERT_TRUE(tracks().screenFragmentsKept);
        // Reported after the stop and before the screen's file is handed over, so the engine has
        // to hold the news back until it knows whether the take is kept.
        tracks().screenFragmentsKept(tracks().screenFile, std::make_error_code(std::errc::no_space_on_device));
        // The discard falls between the report and the end of the file, the moment at which the
        // news must be dropped with the take.
        if (!kept)
            engine().discardRecordingSession(false, false);
        // The flag also decides whether a screen file is written: the round thrown away ends
        // without one.
        screenStops(kept);
        if (kept) {
            // Searching backwards from position 0 tests only whether the message begins with this
            // text, so more may follow it. A missing message becomes an empty string and fails the
            // check instead of breaking the test.
            EXPECT_EQ(engine().errorMessage().value().value_or("").rfind(
                          "Disk full - there was no space left to finish " + tracks().screenFile.filename().string() +
                              ", so it was kept as it was recorded.",
                          0),
                      0u)
                << engine().errorMessage().value().value_or("");
        } else {
            EXPECT_FALSE(engine().errorMessage().value());
        }
    }
}

// The cameras start with the screen. A screen that then cannot start ends the take where nothing
// else could be recorded: its cameras stop, and their files go, also those finished after the take
// was thrown away; the take kept before stays.
TEST_F(RecordingEngineTest, AScreenThatCannotStartEndsTheTakeAndItsCamerasWhenNothingElseCouldBeRecorded) {
    CaptureDevice side = makeTestCamera("Side Camera", {{640, 480}});
    side.uniqueID = "camera-2";
    devices_.setDevices({camera_, side}, {});
    struct Case {
        const char* name;
        RecordingMode mode;
        Error error;
        const char* message;
        // A screen take starts the secondary camera but not the primary one, although both are
        // chosen.
        std::vector<Camera> cameras;  // those the take starts
    };
    // Two different reasons end the take. In screen mode a plain failure is enough, while with a
    // camera as the main track it takes the cannotWriteFile code. A plain failure in that mode
    // leaves the camera running, as AScreenThatFailsOtherwiseLeavesTheCameraTakeRunning shows.
    const Case cases[] = {
        {"a screen take",
         RecordingMode::screenOnly,
         Error{"no display", {}},
         "Screen recording failed: no display",
         {Camera::secondary}},
        {"a folder that cannot take the file",
         RecordingMode::cameraPlusScreen,
         Error{"Could not create the movie file in /f: Read-only file system", ScreenCaptureError::cannotWriteFile},
         "Screen recording failed: Could not create the movie file in /f: Read-only file system",
         {Camera::primary, Camera::secondary}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine();
        // The settings outlive makeEngine(), so the mode of the round before has to be set back
        // first, or this plain camera take would also wait for a screen.
        setMode(RecordingMode::cameraOnly);
        recordCameraTake();
        // The path is copied, since the list is read again after the failure to see that this take
        // is still there.
        const fs::path kept = engine().recordingSegments().value()[0].primaryURL->path();
        engine().setSecondaryVideoDevice(side);
        drain();
        setMode(c.mode);
        engine().startRecording();
        drain();
        ASSERT_TRUE(engine().isWaitingForScreenStart());
        for (const Camera camera : c.cameras) {
            EXPECT_TRUE(tracks().isMovieRecording(camera)) << "a camera waits for the screen";
            cameraStarted(camera);
        }
        // The error arrives while the cameras are already recording, so the engine has to stop
        // tracks that are in good order.
        screenStartReturns(c.error);
        EXPECT_FALSE(engine().isRecording().value());
        EXPECT_FALSE(engine().isWaitingForCurrentSegment().value());
        EXPECT_EQ(engine().errorMessage().value(), c.message);
        // The screen gets its stop even though its start has failed.
        EXPECT_EQ(tracks().screenStops, 1);
        // The cameras' writers complete their files after the take was thrown away.
        for (const Camera camera : c.cameras) {
            EXPECT_FALSE(tracks().isMovieRecording(camera));
            // The helper writes the file anew before it reports it. That the file is gone
            // afterwards shows that the late finish itself removes it, not just the earlier reset.
            cameraFinished(camera);
            EXPECT_FALSE(fs::exists(tracks().movies[camera == Camera::primary ? 0 : 1].file));
        }
        ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
        EXPECT_TRUE(fs::exists(kept));
        // The late finishes must not replace the reason the user was given.
        EXPECT_EQ(engine().errorMessage().value(), c.message);
    }
}

// Every track starts at the click: the screen's first picture, however late it comes, only sets
// when the screen track starts, and the trims cut the tracks that started earlier to it.
TEST_F(RecordingEngineTest, CamerasStartAtTheClickWhileTheScreenStarts) {
    setMode(RecordingMode::cameraPlusScreen);
    // Both times count from the click. The screen will start at 7 s, so the event at 1.5 s falls
    // before the common start and is dropped, and the one at 7.5 s becomes 7.5 - 7 = 0.5 s.
    tracks().cursorEvents = {{1.5, {0.1, 0.1}, model::CursorEvent::EventType::click},
                             {7.5, {0.2, 0.2}, model::CursorEvent::EventType::keypress}};
    CapturedLog log;
    engine().startRecording();
    // Checked before the dispatcher runs, which shows that the camera starts within the call
    // itself and not in queued work.
    EXPECT_TRUE(tracks().isMovieRecording(Camera::primary));
    EXPECT_TRUE(engine().isWaitingForScreenStart());
    EXPECT_EQ(tracks().cursorRect, tracks().rect);
    drain();
    cameraStarted(Camera::primary);
    // From the click, 1 s passes until the screen's start returns and another 6 s until its first
    // picture. The returned start alone sets no time for the track.
    wait(1000ms);
    screenStartReturns();
    EXPECT_FALSE(engine().isWaitingForScreenStart());
    wait(6000ms);
    firstScreenFrame();  // 7 s after the click
    EXPECT_EQ(engine().screenRecordingStartWallClock().value(), wall_);
    EXPECT_EQ(log.count("⏱️ SYNC: Screen first frame arrived at wallClock="), 1u);
    wait(2000ms);
    engine().stopRecording();
    cameraFinished(Camera::primary);
    screenStops(true);

    ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
    const auto& take = engine().recordingSegments().value()[0];
    // The camera was started once and not begun again when the screen's picture came.
    EXPECT_EQ(tracks().movies[0].starts, 1);
    // The camera started at 0 s and the screen at 7 s. The latest track sets the common start, so
    // the camera loses 7 s and the screen nothing.
    EXPECT_NEAR(take.primaryTrimStart, 7, 1e-9);
    EXPECT_DOUBLE_EQ(take.screenTrimStart, 0);
    ASSERT_EQ(take.cursorEvents.size(), 1u);
    EXPECT_NEAR(take.cursorEvents[0].timestamp, 0.5, 1e-9);
    EXPECT_EQ(log.count("Start spread: 7000.0ms"), 1u);
    EXPECT_EQ(log.count("SYNC: Timed out"), 0u);
}

// A screen that is missing or fails to start for other reasons leaves the cameras' take as it runs.
TEST_F(RecordingEngineTest, AScreenThatFailsOtherwiseLeavesTheCameraTakeRunning) {
    struct Case {
        const char* name;
        bool screenService;
        std::optional<Error> startError;
    };
    // In the first row the screen starts well but never delivers a picture; in the second there is
    // no service at all; in the third the start fails with a plain error. The camera's take has to
    // come out the same in all three.
    const Case cases[] = {
        {"no first picture", true, std::nullopt},
        {"no screen service", false, std::nullopt},
        {"the screen cannot start", true, Error{"no display", {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine();
        setMode(RecordingMode::cameraPlusScreen);
        // Has to be set between makeEngine(), which creates new fakes, and the start, which asks
        // for the screen.
        tracks().screenService = c.screenService;
        CapturedLog log;
        engine().startRecording();
        drain();
        EXPECT_TRUE(tracks().isMovieRecording(Camera::primary));
        cameraStarted(Camera::primary);
        // Without a service no start was requested, so there is no answer to give.
        if (c.screenService)
            screenStartReturns(c.startError ? Status(*c.startError) : Status::success());
        if (c.startError) {
            EXPECT_EQ(log.count("❌ Screen capture failed to start: no display"), 1u);
            EXPECT_EQ(engine().errorMessage().value(), "Screen capture failed to start: no display");
        }
        // Six seconds pass without a picture, and the take must not be given up for that.
        wait(6000ms);
        EXPECT_TRUE(engine().isRecording().value());
        engine().stopRecording();
        cameraFinished(Camera::primary);
        if (c.screenService)
            screenStops(false);
        ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
        const auto& take = engine().recordingSegments().value()[0];
        EXPECT_EQ(take.primaryURL->path(), tracks().movies[0].file.string());
        EXPECT_FALSE(take.screenURL);
        // No screen start is known, so there is nothing to align the camera with and nothing is
        // cut.
        EXPECT_DOUBLE_EQ(take.primaryTrimStart, 0);
    }
}

// A stop while the screen is still starting stops every track that started; the screen's start
// that returns afterwards, failed or not, changes nothing, and the take keeps what was written.
TEST_F(RecordingEngineTest, AStopWhileTheScreenIsStartingStopsEveryTrack) {
    struct Case {
        const char* name;
        RecordingMode mode;
        Status lateStart;
        bool screenFile;
    };
    // The second row answers late with the very error that ends a running take. Once the stop has
    // been made it must not throw the take away. The last row fails to start and still hands over
    // a file, which the take keeps.
    const Case cases[] = {
        {"with a screen file", RecordingMode::cameraPlusScreen, Status::success(), true},
        {"without a screen file", RecordingMode::cameraPlusScreen,
         Error{"Could not create the movie file in /f: Read-only file system", ScreenCaptureError::cannotWriteFile},
         false},
        {"a screen take", RecordingMode::screenOnly, Error{"no display", {}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine();
        setMode(c.mode);
        // A screen take leaves the primary camera alone, so there is no movie to start, stop or
        // finish.
        const bool camera = c.mode != RecordingMode::screenOnly;
        CapturedLog log;
        engine().startRecording();
        drain();
        if (camera)
            cameraStarted(Camera::primary);
        wait(300ms);
        engine().stopRecording();
        // The stop itself ends the wait for the screen, without the start's answer.
        EXPECT_EQ(log.count("⚠️ SYNC: Recording stopped while the screen capture was starting"), 1u);
        EXPECT_FALSE(engine().isWaitingForScreenStart());
        EXPECT_FALSE(tracks().isMovieRecording(Camera::primary));
        EXPECT_EQ(tracks().movies[0].stops, camera ? 1 : 0);
        EXPECT_EQ(tracks().screenStops, 1);
        // The answer comes only after the stop. It may neither show a message nor end the wait for
        // the files, which the next two checks look at.
        screenStartReturns(c.lateStart);
        EXPECT_FALSE(engine().errorMessage().value());
        EXPECT_TRUE(engine().isWaitingForCurrentSegment().value());
        if (camera)
            cameraFinished(Camera::primary);
        screenStops(c.screenFile);
        EXPECT_FALSE(engine().isWaitingForCurrentSegment().value());
        ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
        const auto& take = engine().recordingSegments().value()[0];
        // The take lists just the tracks that left a file: in the second row that is the camera
        // alone, in the last row the screen alone.
        EXPECT_EQ(take.primaryURL.has_value(), camera);
        EXPECT_EQ(take.screenURL.has_value(), c.screenFile);
        EXPECT_FALSE(engine().errorMessage().value());
    }
}

// A camera that fails during a screen take throws the take away: the screen, stopped with it,
// finishes its file afterwards, and that file goes too.
TEST_F(RecordingEngineTest, ATakeThrownAwayWhileTheScreenRecordsLeavesNoScreenFile) {
    setMode(RecordingMode::cameraPlusScreen);
    engine().startRecording();
    drain();
    screenStartReturns();
    firstScreenFrame();
    cameraStarted(Camera::primary);
    wait(1000ms);
    // The camera finishes with an error although nobody has stopped it, and it leaves no file.
    // This is the failure of a primary track during the take.
    cameraFinished(Camera::primary, Error{"The disk is full.", std::make_error_code(std::errc::no_space_on_device)},
                   false);
    EXPECT_EQ(engine().errorMessage().value(), "Primary recording failed: The disk is full.");
    EXPECT_FALSE(engine().isRecording().value());
    // The engine has stopped the screen by itself, as part of throwing the take away.
    EXPECT_EQ(tracks().screenStops, 1);
    // Writes the screen file only now, after the take is gone, so the late report has to remove
    // it.
    screenStops(true);
    EXPECT_FALSE(fs::exists(tracks().screenFile));
    EXPECT_TRUE(engine().recordingSegments().value().empty());
}

TEST_F(RecordingEngineTest, ScreenModeTakesWithoutAReadableScreenFileFail) {
    struct Case {
        bool screenToggle;
        const char* message;
    };
    // With the screen switched off there is nothing to wait for and the take fails after the stop.
    // With it switched on, the failure is known only when the screen reports that it has no file.
    const Case cases[] = {
        {false, "Screen capture is off, so nothing was recorded. Turn on screen capture to record in Screen mode."},
        {true, "The screen recording could not be read, so the take was not saved."},
    };
    for (const Case& c : cases) {
        makeEngine();
        setMode(RecordingMode::screenOnly, c.screenToggle);
        engine().startRecording();
        drain();
        if (c.screenToggle) {
            screenStartReturns();
            firstScreenFrame();
        }
        engine().stopRecording();
        drain();
        if (c.screenToggle)
            screenStops(false);
        EXPECT_EQ(engine().errorMessage().value(), c.message);
        EXPECT_FALSE(engine().isWaitingForCurrentSegment().value());
        // No take was committed before, so the failure ends the session as well.
        EXPECT_FALSE(engine().isRecordingSessionActive().value());
    }
}

TEST_F(RecordingEngineTest, ACameraPlusScreenTakeCommitsOnceWithAlignedTracks) {
    setMode(RecordingMode::cameraPlusScreen);
    tracks().cursorEvents = {{0.5, {0.1, 0.1}, model::CursorEvent::EventType::click},
                             {1.5, {0.2, 0.2}, model::CursorEvent::EventType::keypress}};
    CapturedLog log;
    engine().startRecording();
    drain();
    screenStartReturns();
    // Only the wall clock moves, so no timer of the dispatcher runs in between. The screen's
    // picture comes at 0.879 s, and the camera at 0.879 + 0.121 = 1 s after the record press.
    wall_ = wall_ + 879ms;
    firstScreenFrame();
    wall_ = wall_ + 121ms;
    cameraStarted(Camera::primary);  // 0.121 s after the screen
    wait(3000ms);
    engine().stopRecording(true);
    // Both events are there straight after the stop; they are cut to the common start only when
    // the take is committed.
    EXPECT_EQ(engine().lastCursorEvents().value().size(), 2u);
    cameraFinished(Camera::primary);
    EXPECT_TRUE(engine().recordingSegments().value().empty());  // the screen is still to come
    EXPECT_EQ(log.count("⏳ Waiting for screen recording to finish..."), 1u);
    screenStops(true);

    ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
    const auto& take = engine().recordingSegments().value()[0];
    EXPECT_EQ(take.index, 1);
    EXPECT_DOUBLE_EQ(take.primaryTrimStart, 0);
    // The camera started last here, so it is kept whole and the screen loses the 0.121 s by which
    // it was earlier.
    EXPECT_NEAR(take.screenTrimStart, 0.121, 1e-9);
    EXPECT_FALSE(take.primaryProxyURL);
    // Pointer events timed from the record press now start with the camera, 1 s later.
    ASSERT_EQ(take.cursorEvents.size(), 1u);
    // The event at 0.5 s lies before the camera's start at 1 s and is gone; the one at 1.5 s
    // becomes 1.5 - 1 = 0.5 s.
    EXPECT_NEAR(take.cursorEvents[0].timestamp, 0.5, 1e-9);
    EXPECT_EQ(log.count("⏱️ SYNC REPORT: tracks=2"), 1u);
    EXPECT_TRUE(engine().recordingJustFinished().value());
    EXPECT_FALSE(engine().isRecordingSessionActive().value());
    EXPECT_EQ(log.count("✅ All takes ready, opening editor..."), 1u);

    // Late reports neither commit again nor open the editor twice.
    engine().finishCurrentTake();
    engine().openEditorWhenTakesReady();
    EXPECT_EQ(engine().recordingSegments().value().size(), 1u);
    EXPECT_EQ(log.count("✅ All takes ready, opening editor..."), 1u);
}

// Each track starts when its file's first sample was taken, not when its start was told (a camera
// whose file waited for a slow disk tells it late): the trims and the sync report go by those.
TEST_F(RecordingEngineTest, TracksLineUpByTheirFirstSamplesHoweverLateTheirStartIsTold) {
    setMode(RecordingMode::cameraPlusScreen);
    CapturedLog log;
    engine().startRecording();
    drain();
    screenStartReturns();
    // The moment the first picture was taken, kept because the engine is told of it only 0.4 s
    // later.
    const Instant screenPicture = wall_;
    wall_ = wall_ + 400ms;
    firstScreenFrame(screenPicture);
    wall_ = wall_ + 1100ms;
    cameraStarted(Camera::primary, screenPicture + 300ms);  // told 1.5 s after the screen's picture
    wait(3000ms);
    engine().stopRecording(true);
    cameraFinished(Camera::primary);
    screenStops(true);

    ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
    const auto& take = engine().recordingSegments().value()[0];
    EXPECT_DOUBLE_EQ(take.primaryTrimStart, 0);
    // The camera's first sample is 0.3 s after the screen's picture, so the screen loses 0.3 s.
    // Going by the times at which the starts were told would give 1.5 - 0.4 = 1.1 s.
    EXPECT_NEAR(take.screenTrimStart, 0.3, 1e-9);
    EXPECT_EQ(engine().screenRecordingStartWallClock().value(), screenPicture);
    EXPECT_EQ(engine().primaryRecordingStartWallClock().value(), screenPicture + 300ms);
    EXPECT_EQ(log.count("Start spread: 300.0ms"), 1u);
}

TEST_F(RecordingEngineTest, AFailedScreenDoesNotHoldUpTheCameraTake) {
    setMode(RecordingMode::cameraPlusScreen);
    CapturedLog log;
    engine().startRecording();
    drain();
    screenStartReturns();
    firstScreenFrame();
    cameraStarted(Camera::primary);
    engine().stopRecording();
    // The screen reports first, and without a file. The take then waits for the camera alone
    // instead of failing.
    screenStops(false);
    cameraFinished(Camera::primary);
    ASSERT_EQ(engine().recordingSegments().value().size(), 1u);
    EXPECT_FALSE(engine().recordingSegments().value()[0].screenURL);
    // Once for each completion check that found the screen missing: the screen's own and the camera's.
    EXPECT_EQ(log.count("⚠️ Screen recording failed; continuing with available camera recordings"), 2u);
    // One track: no report, and the flag stays clear for it.
    EXPECT_EQ(log.count("SYNC REPORT"), 0u);
}

TEST_F(RecordingEngineTest, FinishingTheSession) {
    // With no take there is nothing to open, so the call gives a message and does not end in the
    // editor.
    engine().finishRecordingSession();
    EXPECT_EQ(engine().errorMessage().value(), "Record at least one clip before opening the editor.");

    engine().startRecording();
    drain();
    cameraStarted(Camera::primary);
    engine().stopRecording();
    engine().stopRecording();  // a second stop does nothing
    EXPECT_EQ(tracks().movies[0].stops, 1);
    // The wish is remembered while the file is still missing. The camera's finish below then
    // commits the take and opens the editor without a second call.
    engine().finishRecordingSession();  // while the file is awaited
    EXPECT_TRUE(engine().isFinalizingRecordingSession().value());
    EXPECT_FALSE(engine().recordingJustFinished().value());
    cameraFinished(Camera::primary);
    EXPECT_TRUE(engine().recordingJustFinished().value());
    EXPECT_FALSE(engine().isFinalizingRecordingSession().value());
}

// A session "Done" has ended stays ended when an error is dismissed later; given back by the window
// (its editor could not take the takes), it goes on with its takes, and "Done" ends it again.
TEST_F(RecordingEngineTest, AnEndedSessionStaysEndedUntilTheWindowGivesItBack) {
    recordCameraTake();
    recordCameraTake();
    engine().reopenFinishedSession();  // still recording takes: nothing to give back
    engine().finishRecordingSession();
    ASSERT_TRUE(engine().recordingJustFinished().value());
    // Stands for the window having taken note of the finished session; the flag is cleared, but
    // the session stays ended.
    engine().clearRecordingJustFinished();
    ASSERT_FALSE(engine().isRecordingSessionActive().value());

    engine().errorMessage().set("Import refused");
    engine().cancelPendingSession();
    EXPECT_FALSE(engine().isRecordingSessionActive().value()) << "dismissing an error revived the session";
    // The takes are still held, but the session is over, so a second "Done" must not raise the
    // flag again.
    engine().finishRecordingSession();
    EXPECT_FALSE(engine().recordingJustFinished().value()) << "the ended session opened its editor twice";

    // This call alone makes the ended session active again, with both takes still in it.
    engine().reopenFinishedSession();
    EXPECT_TRUE(engine().isRecordingSessionActive().value());
    EXPECT_EQ(engine().recordingSegments().value().size(), 2u);
    engine().finishRecordingSession();
    EXPECT_TRUE(engine().recordingJustFinished().value());
    EXPECT_FALSE(engine().isRecordingSessionActive().value());

    // A new take starts a new session; there is nothing to give back then.
    engine().clearRecordingJustFinished();
    recordCameraTake();
    // The new take has replaced the ended session, so the call must not bring the two earlier
    // takes back.
    engine().reopenFinishedSession();
    EXPECT_EQ(engine().recordingSegments().value().size(), 1u);
    EXPECT_TRUE(engine().isRecordingSessionActive().value());
}

TEST_F(RecordingEngineTest, TheDurationReadsMinutesAndSeconds) {
    engine().startRecording();
    // Moves the dispatcher's clock as well, since the time shown is brought up to date by work
    // that runs there.
    wait(59s);
    EXPECT_EQ(engine().recordingDuration().value(), "00:59");
    // Together with the 59 s already passed this makes 62 min 5 s. The minutes go on past 59 and
    // do not turn into hours.
    wait(62min + 5s - 59s);
    EXPECT_EQ(engine().recordingDuration().value(), "62:05");
    engine().stopRecording();
    cameraFinished(Camera::primary);
    EXPECT_EQ(engine().recordingDuration().value(), "00:00");
}

TEST_F(RecordingEngineTest, DeletingTheLastTakeRemovesOnlyItsFiles) {
    for (int i = 0; i < 3; ++i)
        recordCameraTake();
    // A copy, so that the paths can still be checked after the takes have left the engine's list.
    const auto takes = engine().recordingSegments().value();
    const fs::path third = takes[2].primaryURL->path();
    glimra::testing::writeTextFile(folder() / "unrelated.txt", "keep");
    engine().deleteTake();
    EXPECT_FALSE(fs::exists(third));
    EXPECT_TRUE(fs::exists(takes[1].primaryURL->path()));
    EXPECT_TRUE(fs::exists(folder() / "unrelated.txt"));
    // The last recorded file falls back to that of the take before, as the deleted one no longer
    // exists.
    EXPECT_EQ(engine().lastRecordedFile().value(), fs::path(takes[1].primaryURL->path()));
    recordCameraTake();
    // The number of a deleted take is free again, so the new third take gets the same path as the
    // old one.
    EXPECT_EQ(engine().recordingSegments().value()[2].primaryURL->path(), third.string());

    // Deleting every take ends the session; the next take starts a new one.
    for (int i = 0; i < 3; ++i)
        engine().deleteTake();
    EXPECT_FALSE(engine().isRecordingSessionActive().value());
    // The base name goes with the last take, so the next recording has to ask for a new one.
    EXPECT_FALSE(engine().recordingSessionBaseName());
    EXPECT_FALSE(engine().lastRecordedFile().value());
    engine().deleteTake();  // nothing left: no effect
    recordCameraTake();
    EXPECT_EQ(engine().recordingSegments().value()[0].index, 1);
}

TEST_F(RecordingEngineTest, DiscardsKeepCommittedTakes) {
    // A discard with no committed take ends the session and removes the take's files.
    engine().startRecording();
    drain();
    cameraStarted(Camera::primary);
    // Puts half a recording on disk, so that the discard has a file to remove.
    glimra::testing::writeTextFile(tracks().movies[0].file, "partial");
    engine().discardRecordingSession(true, true);
    drain();
    EXPECT_FALSE(fs::exists(tracks().movies[0].file));
    EXPECT_FALSE(engine().isRecordingSessionActive().value());
    EXPECT_FALSE(engine().recordingSessionBaseName());
    EXPECT_TRUE(tracks().backupCommands.empty());  // no backup session was pending
    // The discard stops the screen too, although no screen start was played in this take.
    EXPECT_EQ(tracks().screenStops, 1);

    // With two committed takes both stay, and so does the session.
    recordCameraTake();
    recordCameraTake();
    engine().startRecording();
    drain();
    const fs::path partial = tracks().movies[0].file;
    engine().cancelPendingSession();  // while recording: only the message goes
    EXPECT_TRUE(engine().isRecording().value());
    // The running take fails and leaves the two committed ones alone, and its message stays up
    // until it is dismissed.
    engine().resetFailedTake("Primary recording failed: boom", false, false);
    EXPECT_EQ(engine().errorMessage().value(), "Primary recording failed: boom");
    EXPECT_EQ(engine().recordingSegments().value().size(), 2u);
    EXPECT_TRUE(engine().isRecordingSessionActive().value());
    EXPECT_EQ(engine().recordingDuration().value(), "00:00");
    EXPECT_FALSE(engine().isRecording().value());
    // The late finish of the thrown-away file changes nothing.
    cameraFinished(Camera::primary);
    EXPECT_EQ(engine().recordingSegments().value().size(), 2u);
    // The failed take has cleared the last recorded file, and the late finish must not set it to
    // the thrown-away one.
    EXPECT_FALSE(engine().lastRecordedFile().value());

    // Dismissing the message between takes deletes nothing.
    engine().cancelPendingSession();
    EXPECT_FALSE(engine().errorMessage().value());
    for (const auto& take : engine().recordingSegments().value())
        EXPECT_TRUE(fs::exists(take.primaryURL->path()));
    recordCameraTake();
    // The failed take used up no number, so the next one follows the two kept takes as the third.
    EXPECT_EQ(engine().recordingSegments().value()[2].index, 3);
}

TEST_F(RecordingEngineTest, AChoiceRefusedWhileRecordingIsAppliedWhenTheTakeEnds) {
    CaptureDevice other = makeTestCamera("Other Camera", {{640, 480}});
    other.uniqueID = "camera-2";
    devices_.setDevices({camera_, other}, {});
    engine().startRecording();
    drain();
    // Refused with a message while the take runs, but remembered: the test never chooses this
    // camera again, and still finds it in use at the end.
    engine().setPrimaryVideoDevice(other);
    drain();
    EXPECT_EQ(engine().errorMessage().value(), "Cannot change camera while recording");
    cameraStarted(Camera::primary);
    engine().stopRecording();
    cameraFinished(Camera::primary);
    const auto inputs = engine().captureSetup().primarySession()->inputs();
    // Stops the test here if the session has no input, because front() on an empty list is
    // undefined.
    ASSERT_FALSE(inputs.empty());
    // The commit of the take has put the choice into effect, so the primary session now reads from
    // the other camera.
    EXPECT_EQ(inputs.front()->device().uniqueID, "camera-2");
}

}  // namespace
}  // namespace glimra::capture::testing
