// Takes that fail while they record, through the engine's own capture sessions and movie file
// outputs: the user reads the real reason at once, the take stops, and a camera that went during
// the take is neither replaced nor forgotten while it lasts.
#include <chrono>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/mount.h>

#include "Glimra/capture/recording_manager.h"
#include "Glimra/model/app_settings.h"
#include "platform/capture/capture_device_provider.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"
#include "tests/capture/captured_log.h"
#include "tests/remote_camera/pump.h"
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
        if (!mounted_.empty())
            ::umount2(mounted_.c_str(), MNT_DETACH);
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
    fs::path mounted_;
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

TEST_F(RecordingFailuresTest, ADiskThatFillsDuringTheTakeFailsItAsDiskFull) {
    fs::create_directories(movies());
    if (::mount("tmpfs", movies().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                     << "): the full disk is tested on /dev/full in the movie output's tests";
    mounted_ = movies();
    // A busy picture, so that the file grows quickly.
    RecordingManager& engine = makeEngine({camera("Desk", "cam-a", "testsrc2", {1280, 720})});
    engine.startRecording();
    ASSERT_TRUE(live([&] { return engine.primaryRecordingStartWallClock().value().has_value(); }))
        << engine.errorMessage().value().value_or("");
    const std::string message = failureOfTheTake();
    EXPECT_EQ(message.rfind("Primary recording failed: Disk full", 0), 0u) << message;
    EXPECT_TRUE(engine.recordingSegments().value().empty());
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

}  // namespace
}  // namespace glimra::capture
