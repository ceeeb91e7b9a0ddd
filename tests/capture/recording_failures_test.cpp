// Takes that fail while they record, through the engine's own capture sessions and movie file
// outputs: the user reads the real reason at once, the take stops, and a camera that went during
// the take is neither replaced nor forgotten while it lasts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "Glimra/capture/recording_manager.h"
#include "Glimra/model/app_settings.h"
#include "platform/capture/capture_device_provider.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/asset_probe.h"
#include "tests/capture/captured_log.h"
#include "tests/remote_camera/pump.h"
#include "tests/support/camera_pipe.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/mounted_folder.h"
#include "tests/support/noise_window.h"
#include "tests/support/test_environment.h"
#include "tests/support/x11_fixtures.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

CaptureDevice camera(const std::string& name, const std::string& id, const std::string& source = "testsrc",
                     media::PixelSize size = {320, 240}) {
    CaptureDevice device = makeTestCamera(name, {size});
    device.uniqueID = id;
    device.url = source;
    return device;
}

class RecordingFailuresTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!glimra::testing::displayAvailable())
            GTEST_SKIP() << glimra::testing::kNoDisplayMessage;
        dispatcher_.advanceTo(realNow());
        home_ = glimra::testing::makeTempFolder("failures_home");
        settings_ = std::make_unique<model::AppSettings>(defaults_, FolderLocations::underHome(home_));
        settings_->setRecordingMode(model::RecordingMode::cameraOnly);
    }

    void TearDown() override {
        engine_.reset();
        if (dispatcher_.now() > dispatch::Duration::zero())
            dispatcher_.drain();
        mounted_.reset();
    }

    // Mounts a failing folder for the rest of the test; false (and the test skips) where this
    // machine allows no mounts.
    bool mount(glimra::testing::MountedFolder folder) {
        if (!folder.ok())
            return false;
        mounted_.emplace(std::move(folder));
        return true;
    }

    // The engine for a screen take: the test display chosen, screen capture on.
    RecordingManager& makeScreenEngine(model::RecordingMode mode) {
        settings_->setRecordingMode(mode);
        RecordingManager& engine = makeEngine({camera("Desk", "cam-a")});
        EXPECT_TRUE(live([&] {
            return engine.screenCaptureManager() && engine.screenCaptureManager()->selectedSource.value() &&
                   engine.screenCaptureEnabled().value();
        }));
        return engine;
    }

    RecordingManager& makeEngine(std::vector<CaptureDevice> cameras) {
        devices_.setDevices(std::move(cameras), {});
        engine_ = std::make_unique<RecordingManager>(
            RecordingManager::Dependencies{dispatcher_, devices_, *settings_, [] { return nullptr; }, {}, {}, {}, {}});
        engine_->setupCapture();
        EXPECT_TRUE(live([&] { return engine_->hasPrimaryVideo().value(); }));
        return *engine_;
    }

    static dispatch::Duration realNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

    template <typename Predicate>
    bool live(Predicate predicate, std::chrono::seconds patience = 20s) {
        return glimra::testing::pumpUntil(
            [this] {
                dispatcher_.advanceTo(realNow());
                dispatcher_.drain();
            },
            predicate, patience);
    }

    // The error the engine shows once its take stopped by itself.
    std::string failureOfTheTake() {
        RecordingManager& engine = *engine_;
        EXPECT_TRUE(live([&] { return engine.errorMessage().value().has_value(); })) << "the take went on";
        EXPECT_FALSE(engine.isRecording().value());
        return engine.errorMessage().value().value_or("");
    }

    fs::path movies() const { return home_ / "Videos"; }

    dispatch::ManualDispatcher dispatcher_;
    InMemoryUserDefaults defaults_;
    TestCaptureDeviceProvider devices_;
    fs::path home_;
    std::optional<glimra::testing::MountedFolder> mounted_;
    std::unique_ptr<model::AppSettings> settings_;
    std::unique_ptr<RecordingManager> engine_;
};

TEST_F(RecordingFailuresTest, AMoviesFolderThatCannotBeWrittenFailsTheTakeWithTheFolderAndTheReason) {
    // Nobody, not even root, can make a folder under a regular file.
    const fs::path file = home_ / "Movies";
    std::ofstream(file) << "not a folder";
    settings_->setBaseDirectory(file / "Glimra");
    RecordingManager& engine = makeEngine({camera("Desk", "cam-a")});
    CapturedLog log;
    engine.startRecording();
    const std::string message = failureOfTheTake();
    EXPECT_EQ(message.rfind("Primary recording failed: Could not create the movie file in " + file.string(), 0), 0u)
        << message;
    EXPECT_NE(message.find("Not a directory"), std::string::npos) << message;
    EXPECT_EQ(log.count("\u274C Could not create the movie file"), 1u) << "the output said it more than once";
    EXPECT_EQ(log.count("no sample arrived"), 0u);
}

TEST_F(RecordingFailuresTest, ADiskThatFillsDuringTheTakeEndsItAsDiskFullAndKeepsWhatWasWritten) {
    fs::create_directories(movies());
    if (!mount(glimra::testing::MountedFolder::smallDisk(movies(), "512k")))
        GTEST_SKIP() << "cannot mount a small file system here: the full disk is tested on /dev/full in the movie "
                        "output's tests";
    // A busy picture, so that the file grows quickly.
    RecordingManager& engine = makeEngine({camera("Desk", "cam-a", "testsrc2", {1280, 720})});
    engine.startRecording();
    ASSERT_TRUE(live([&] { return engine.primaryRecordingStartWallClock().value().has_value(); }))
        << engine.errorMessage().value().value_or("");
    const std::string message = failureOfTheTake();
    EXPECT_EQ(message.rfind("Primary recording stopped: Disk full", 0), 0u) << message;
    ASSERT_TRUE(live([&] { return !engine.isWaitingForCurrentSegment().value(); }));
    ASSERT_EQ(engine.recordingSegments().value().size(), 1u) << "the take was thrown away";
    EXPECT_GT(glimra::testing::decodableVideoFrames(engine.recordingSegments().value()[0].primaryURL->path()), 0);
    // Once the take is kept, the window says so, with its name.
    const std::string take = *engine.recordingSessionBaseName() + "_take1";
    EXPECT_EQ(engine.errorMessage().value(), "Primary recording stopped: Disk full - there is no space left to write " +
                                                 take + ".mov. The take up to that moment was kept as " + take + ".");
}

TEST_F(RecordingFailuresTest, ACameraThatGoesDuringTheTakeFailsItWithoutASubstituteOrALostChoice) {
    // The desk camera's picture ends three seconds after it opens, as an unplugged camera's does.
    RecordingManager& engine = makeEngine({camera("Side", "cam-b"), camera("Desk", "cam-a", "testsrc=duration=3")});
    engine.setPrimaryVideoDevice(camera("Desk", "cam-a", "testsrc=duration=3"));
    engine.startRecording();
    ASSERT_TRUE(live([&] { return engine.primaryRecordingStartWallClock().value().has_value(); }));

    devices_.disconnect("cam-a");
    ASSERT_TRUE(live([&] { return engine.videoDevices().value().size() == 1; }));
    EXPECT_TRUE(engine.isRecording().value());
    EXPECT_EQ(engine.primaryVideoDevice().value()->uniqueID, "cam-a") << "another camera took the take's place";
    EXPECT_EQ(settings_->lastPrimaryDeviceUID().value(), "cam-a") << "the saved choice was overwritten";
    EXPECT_FALSE(engine.errorMessage().value()) << *engine.errorMessage().value();

    const std::string message = failureOfTheTake();
    EXPECT_EQ(message.rfind("Primary recording failed: The camera \"Desk\" failed: the device stopped", 0), 0u)
        << message;
    EXPECT_TRUE(engine.recordingSegments().value().empty());
}

// The screen's file fills the disk: the take ends at once with the reason, and what was written
// before stays as the take, a file that plays.
TEST_F(RecordingFailuresTest, AScreenTakeOnADiskThatFillsEndsAtOnceAndKeepsWhatWasWritten) {
    fs::create_directories(movies());
    if (!mount(glimra::testing::MountedFolder::smallDisk(movies(), "1m")))
        GTEST_SKIP() << "cannot mount a small file system here";
    const glimra::testing::NoiseWindow noise(0, 0, 640, 480);
    ASSERT_TRUE(noise.ok());
    settings_->setQuality(model::VideoQuality::hd720);  // a smaller picture to encode
    RecordingManager& engine = makeScreenEngine(model::RecordingMode::screenOnly);
    CapturedLog log;
    engine.startRecording();
    const std::string message = failureOfTheTake();
    EXPECT_EQ(message.rfind("Screen recording stopped: Disk full - there is no space left to write ", 0), 0u)
        << message;
    EXPECT_NE(message.find("_screen.mov"), std::string::npos) << message;
    ASSERT_TRUE(live([&] { return !engine.isWaitingForCurrentSegment().value(); }));
    ASSERT_EQ(engine.recordingSegments().value().size(), 1u) << "the take was thrown away";
    const fs::path file = engine.recordingSegments().value()[0].screenURL->path();
    // The reason stays, and the window says that the take up to then was kept, with its name.
    const std::string take = *engine.recordingSessionBaseName() + "_take1";
    EXPECT_EQ(file.filename().string(), take + "_screen.mov");
    EXPECT_EQ(engine.errorMessage().value(), "Screen recording stopped: Disk full - there is no space left to write " +
                                                 take + "_screen.mov. The take up to that moment was kept as " + take +
                                                 ".");
    EXPECT_EQ(log.count("the encoder could not keep up"), 0u) << "the full disk was blamed on the encoder";

    const auto asset = media::probeAsset(file.string());
    ASSERT_TRUE(asset) << media::errorName(asset.error());
    const media::TrackInfo* video = asset->firstTrack(media::TrackKind::Video);
    ASSERT_NE(video, nullptr);
    const int frames = glimra::testing::decodableVideoFrames(file);
    EXPECT_GT(frames, 1);
    EXPECT_GT(video->duration.seconds(), 0.1);
    EXPECT_GT(fs::file_size(file), 512u << 10) << "little of the disk went to the take";
}

// A folder that cannot take the screen's file: the take ends with the cameras that started with it,
// and the alert names the folder and the reason (the screen's, or the camera's where its first
// picture came first).
TEST_F(RecordingFailuresTest, AScreenTakeIntoAReadOnlyFolderDoesNotStartAndSaysWhereAndWhy) {
    for (const model::RecordingMode mode : {model::RecordingMode::screenOnly, model::RecordingMode::cameraPlusScreen}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const fs::path folder = settings_->recordingDirectory();
        fs::create_directories(folder);
        if (!mount(glimra::testing::MountedFolder::readOnly(folder)))
            GTEST_SKIP() << "cannot mount a read-only folder here";
        RecordingManager& engine = makeScreenEngine(mode);
        engine.startRecording();
        const std::string message = failureOfTheTake();
        const std::string reason =
            "recording failed: Could not create the movie file in " + folder.string() + ": Read-only file system";
        const bool cameraFirst = mode == model::RecordingMode::cameraPlusScreen && message.rfind("Primary ", 0) == 0;
        EXPECT_EQ(message, (cameraFirst ? "Primary " : "Screen ") + reason);
        EXPECT_TRUE(live([&] {
            return !engine.captureSetup().movieOutput()->isRecording() && !engine.screenCaptureManager()->hasStream();
        })) << "a stream or a camera runs without a file";
        EXPECT_FALSE(engine.screenCaptureManager()->isCapturing.value());
        EXPECT_TRUE(engine.recordingSegments().value().empty());
        EXPECT_TRUE(fs::is_empty(folder));
        engine_.reset();
        mounted_.reset();
    }
}

// A camera that failed before the take: the take says the camera's reason instead of recording
// nothing (and dropping the microphone) until its stop.
TEST_F(RecordingFailuresTest, ACameraThatFailedBeforeTheTakeSaysItsReason) {
    RecordingManager& engine = makeEngine({camera("Desk", "cam-a", "testsrc=duration=0.5")});
    ASSERT_TRUE(live([&] { return !engine.captureSetup().primarySession()->lastInputError().empty(); }));
    engine.startRecording();
    const std::string message = failureOfTheTake();
    EXPECT_EQ(message.rfind("Primary recording failed: The camera \"Desk\" failed: the device stopped", 0), 0u)
        << message;
    EXPECT_TRUE(engine.recordingSegments().value().empty());
}

// A camera that gives no pictures, as one unplugged in the middle of its stream or a driver that
// hangs: a take on it stops, and the engine closes its sessions, as the program's quit does,
// without waiting for pictures that never come.
TEST_F(RecordingFailuresTest, ACameraThatGivesNoPicturesHoldsNeitherTheTakesStopNorTheClose) {
    glimra::testing::CameraPipe pipe;
    ASSERT_TRUE(pipe.made() && pipe.write(0, false));
    CaptureDevice silent = pipe.camera("Desk");
    silent.uniqueID = "cam-a";
    RecordingManager& engine = makeEngine({silent});
    ASSERT_TRUE(live([&] { return pipe.readerHoldsIt(); })) << "the camera's reader never opened its pipe";
    engine.startRecording();
    ASSERT_TRUE(engine.isRecording().value());
    engine.stopRecording();
    EXPECT_TRUE(live([&] { return !engine.isRecording().value() && !engine.isWaitingForCurrentSegment().value(); }))
        << "the take's stop waits";

    auto closing = std::async(std::launch::async, [this] { engine_.reset(); });
    if (closing.wait_for(60s) != std::future_status::ready) {
        std::fprintf(stderr, "closing the engine whose camera gives no pictures hangs\n");
        std::_Exit(1);
    }
    EXPECT_FALSE(pipe.readerHoldsIt()) << "the camera's reader still holds its pipe";
}

}  // namespace
}  // namespace glimra::capture
