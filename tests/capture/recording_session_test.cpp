// One whole recording session on real producers: two test cameras, the screen of the test X server
// with a painted window and clicks, the test sound server's sink remapped as the microphone with a
// tone playing, and the test phone peer as the primary camera of the second take, whose backup
// then arrives.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/capture/recording_manager.h"
#include "Glimra/capture/recording_take_rules.h"
#include "Glimra/model/app_settings.h"
#include "platform/audio/pulse_audio_device_list.h"
#include "platform/capture/capture_device_provider.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/asset_probe.h"
#include "tests/capture/captured_log.h"
#include "tests/remote_camera/discovery_harness.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_phone_peer.h"
#include "tests/support/test_sound.h"
#include "tests/support/x11_fixtures.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Names the remapped source that SetUp loads. SetUp also finds the device by it, comparing it with
// uniqueID, so the module argument and the lookup must share the one constant.
constexpr const char* kMicrophone = "glimra_engine_microphone";

using glimra::testing::pactl;

// Opens the file in binary mode so that the bytes sent as the phone's backup are exactly those on
// disk. The text goes through a string because the stream iterator yields char, not std::byte.
std::vector<std::byte> fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// A missing URL becomes an empty path instead of a dereferenced empty optional. A filename check
// on it then fails normally, and fs::exists on it is false.
fs::path pathOf(const std::optional<model::Url>& url) {
    return url ? fs::path(url->path()) : fs::path();
}

// Builds the engine on real capture producers but gives it a dispatcher whose clock the test moves
// by hand. Nothing queued there makes progress unless the test pumps, so every wait in the test
// goes through live() or runFor().
class RecordingSessionTest : public glimra::testing::DiscoveryHarness {
protected:
    void SetUp() override {
        // Both skips come before anything is created. gtest still calls TearDown after a skip,
        // which is why TearDown checks each member before using it.
        if (!glimra::testing::displayAvailable())
            GTEST_SKIP() << glimra::testing::kNoDisplayMessage;
        if (!glimra::testing::soundServerAvailable())
            GTEST_SKIP() << "no PulseAudio test server: run under scripts/test";
        // The test clock follows the monotonic clock, which stamps the captured media too.
        dispatcher_.advanceTo(realNow());
        // Remapping the monitor of the test sink gives a source that hears whatever is played into
        // that sink. pactl prints the index of the loaded module, and TearDown needs that text to
        // unload it.
        const auto module = pactl({"load-module", "module-remap-source", "master=glimra_test.monitor",
                                   std::string("source_name=") + kMicrophone,
                                   "source_properties=device.description=Engine_microphone"});
        ASSERT_TRUE(module.has_value());
        module_ = *module;
        playTone();

        auto list = audio::PulseAudioDeviceList::open(dispatcher_);
        ASSERT_TRUE(list.ok());
        list_ = std::move(list.value());
        const auto system = makeSystemCaptureDeviceProvider(dispatcher_, list_.get());
        std::optional<CaptureDevice> microphone;
        // The new source reaches the device list only through events, so the list is polled until
        // the microphone shows up. The entry found is handed on unchanged, so the engine opens the
        // device exactly as the system provider describes it.
        ASSERT_TRUE(pump([&] {
            for (const auto& device : system->audioDevices())
                if (device.uniqueID == kMicrophone)
                    microphone = device;
            return microphone.has_value();
        }));
        CaptureDevice camera = makeTestCamera("Desk Camera", {{640, 360}});
        camera.uniqueID = "camera-1";
        CaptureDevice second = makeTestCamera("Side Camera", {{320, 240}});
        second.uniqueID = "camera-2";
        // Only these devices are offered to the engine, so cameras or microphones of the machine
        // running the test cannot be picked.
        devices_.setDevices({camera, second}, {*microphone});
        second_ = second;

        home_ = glimra::testing::makeTempFolder("session_home");
        // All folders hang off a temporary home, so the takes do not land in the folders of the
        // user running the test.
        settings_ = std::make_unique<model::AppSettings>(defaults_, FolderLocations::underHome(home_));
        settings_->setQuality(model::VideoQuality::hd720);
        remote_camera::ReceiverOptions options;
        options.temporaryFolder = glimra::testing::makeTempFolder("incoming");
        // The test looks in this same path after the deletion, so the two spellings must stay in
        // step.
        options.backupsFolder = home_ / "Videos" / "Glimra" / "Backups";
        source_ = remote_camera::RemoteCameraSource::make(
            dispatcher_, remote_camera::CameraStreamReceiver::make(dispatcher_, options), makeDiscovery());
        // The source is passed as a callback that reads source_ through the fixture, so the engine
        // must be gone before source_ is reset.
        engine_ = std::make_unique<RecordingManager>(RecordingManager::Dependencies{
            dispatcher_, devices_, *settings_, [this] { return source_; }, {}, {}, {}, {}});
    }

    void TearDown() override {
        // The engine goes first because it uses the source, the devices and the settings. The
        // source is stopped before its last reference here is dropped, and the drain then runs the
        // work that the shutdown left queued.
        engine_.reset();
        if (source_)
            source_->stopRemoteCamera();
        source_.reset();
        // SetUp moves the clock only after its skip checks, so a clock still at zero means that
        // nothing was started and there is nothing to drain.
        if (dispatcher_.now() > dispatch::Duration::zero())
            dispatcher_.drain();
        if (tone_)
            tone_->stop();
        tone_.reset();
        list_.reset();
        // The module is unloaded after the tone and the device list are gone. An empty string
        // means that it was never loaded.
        if (!module_.empty())
            (void)pactl({"unload-module", module_});
        DiscoveryHarness::TearDown();
    }

    static dispatch::Duration realNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

    // Each step brings the test clock up to real time before draining, so timers that have come
    // due since the last step run in it. The result is false when patience runs out, so callers
    // assert on it.
    template <typename Predicate>
    bool live(Predicate predicate, std::chrono::seconds patience = 30s) {
        return glimra::testing::pumpUntil(
            [this] {
                dispatcher_.advanceTo(realNow());
                registry_.deliverPending();
                dispatcher_.drain();
            },
            predicate, patience);
    }
    // Keeps pumping for the whole span, where a plain sleep would stall the dispatcher. The
    // callback runs once per poll. The span must stay below live()'s default patience of 30
    // seconds, or the run is cut short.
    void runFor(std::chrono::milliseconds span, const std::function<void()>& each = {}) {
        const auto end = std::chrono::steady_clock::now() + span;
        live([&] {
            if (each)
                each();
            return std::chrono::steady_clock::now() >= end;
        });
    }

    // ASSERT_TRUE needs a function returning void and leaves only this helper. SetUp carries on
    // after a failure, and gtest then does not run the test body.
    void playTone() {
        tone_ = glimra::testing::playTone();
        ASSERT_TRUE(tone_);
    }

    InMemoryUserDefaults defaults_;
    TestCaptureDeviceProvider devices_;
    CaptureDevice second_;
    fs::path home_;
    std::unique_ptr<model::AppSettings> settings_;
    std::unique_ptr<audio::AudioDeviceList> list_;
    std::unique_ptr<audio::PulseAudioOutput> tone_;
    std::string module_;
    std::shared_ptr<remote_camera::RemoteCameraSource> source_;
    std::unique_ptr<RecordingManager> engine_;
};

TEST_F(RecordingSessionTest, TwoTakesABackupADeletionAndATakeAgain) {
    RecordingManager& engine = *engine_;
    // The log is captured before the engine starts, so that the count of sync reports covers the
    // whole session.
    CapturedLog log;
    engine.setupCapture();
    // Advertising is part of the wait because the phone later connects to the discovery port,
    // which is dereferenced there without a check.
    ASSERT_TRUE(live([&] {
        return engine.hasPrimaryVideo().value() && engine.hasAudio().value() && engine.screenCaptureManager() &&
               engine.screenCaptureManager()->selectedSource.value() && engine.screenCaptureEnabled().value() &&
               source_->peerDiscovery().isAdvertising().value();
    }));
    engine.setSecondaryVideoDevice(second_);
    ASSERT_TRUE(live([&] { return engine.hasSecondaryVideo().value(); }));
    glimra::testing::TestWindow window({.x = 200, .y = 150, .width = 400, .height = 300, .colour = 0xFF22AA44});

    // ---- take 1: cameras, screen and microphone
    settings_->setRecordingMode(model::RecordingMode::cameraPlusScreen);
    // No pumping happens between this call and the three checks after it, so they see the state
    // that startRecording() itself leaves behind.
    engine.startRecording();
    // The cameras record from the click, while the screen is still starting.
    EXPECT_TRUE(engine.isWaitingForScreenStart());
    EXPECT_TRUE(engine.captureSetup().movieOutput()->isRecording());
    EXPECT_TRUE(engine.captureSetup().secondaryMovieOutput()->isRecording());
    // The take's time line starts with its latest track: the clicks come once every track has started.
    ASSERT_TRUE(live([&] {
        return engine.primaryRecordingStartWallClock().value() && engine.secondaryRecordingStartWallClock().value() &&
               engine.screenRecordingStartWallClock().value();
    }));
    // The counter lives in the lambda and grows only when xdotool succeeds, so a failed click is
    // tried again on the next poll. The clicks land at x 300 and 350, y 250, inside the window
    // that spans x 200 to 600 and y 150 to 450.
    runFor(2500ms, [&, clicks = 0]() mutable {
        if (clicks < 2 &&
            glimra::testing::xdotool({"mousemove", std::to_string(300 + 50 * clicks), "250", "click", "1"}))
            ++clicks;
    });
    engine.stopRecording();
    // Stopping only begins the finish: the segment appears once the files are complete, so it has
    // to be waited for.
    ASSERT_TRUE(live([&] { return engine.recordingSegments().value().size() == 1; }));
    ASSERT_TRUE(live([&] { return log.count("SYNC REPORT: tracks=3") == 1; }));

    const std::string base = *engine.recordingSessionBaseName();
    const auto take1 = engine.recordingSegments().value()[0];
    EXPECT_EQ(pathOf(take1.primaryURL).filename(), base + "_take1.mov");
    EXPECT_EQ(pathOf(take1.secondaryURL).filename(), base + "_take1_secondary.mov");
    EXPECT_EQ(pathOf(take1.screenURL).filename(), base + "_take1_screen.mov");
    const auto primary = media::probeAsset(pathOf(take1.primaryURL).string());
    ASSERT_TRUE(primary);
    EXPECT_TRUE(primary->hasVideo());
    EXPECT_TRUE(primary->hasAudio());
    // An audio track could be silent, so the level shows that the tone really came through the
    // remapped microphone.
    EXPECT_GT(glimra::testing::recordedSoundLevel(pathOf(take1.primaryURL).string()), 0.05);
    for (const auto& url : {take1.secondaryURL, take1.screenURL}) {
        const auto probed = media::probeAsset(pathOf(url).string());
        ASSERT_TRUE(probed);
        EXPECT_TRUE(probed->hasVideo());
    }
    // The trims follow the start wall clocks, whichever track started first.
    const TrimStarts trims = computeTrimStarts({true, engine.primaryRecordingStartWallClock().value()},
                                               {true, engine.secondaryRecordingStartWallClock().value()},
                                               {true, engine.screenRecordingStartWallClock().value()});
    // The start times differ from run to run, so the expected trims are computed from the
    // published clocks instead of being fixed numbers.
    EXPECT_DOUBLE_EQ(take1.primaryTrimStart, trims.primary);
    EXPECT_DOUBLE_EQ(take1.secondaryTrimStart, trims.secondary);
    EXPECT_DOUBLE_EQ(take1.screenTrimStart, trims.screen);
    // The clicks landed in the window, inside the captured display, after the tracks started.
    ASSERT_FALSE(take1.cursorEvents.empty());
    for (const auto& event : take1.cursorEvents) {
        EXPECT_GE(event.timestamp, 0);
        EXPECT_GT(event.position.x, 0);
        EXPECT_LT(event.position.x, 1);
        EXPECT_GT(event.position.y, 0);
        EXPECT_LT(event.position.y, 1);
    }
    EXPECT_EQ(engine.lastCursorEvents().value(), take1.cursorEvents);

    // ---- take 2: the phone as the primary camera
    glimra::testing::TestPhonePeer phone(160, 120);
    // The peer's calls return a value that is true on failure, hence ASSERT_FALSE for success.
    ASSERT_FALSE(phone.connect(*source_->peerDiscovery().port()));
    ASSERT_FALSE(phone.sendCameraInfo());
    ASSERT_TRUE(live([&] { return source_->isActive().value(); }));
    ASSERT_FALSE(phone.sendVideo(1));
    // A first frame makes the stream's size known before the engine is switched to the phone.
    ASSERT_TRUE(live([&] { return source_->resolution().value().width == 160; }));
    engine.setUseRemoteCamera(true);
    settings_->setRecordingMode(model::RecordingMode::cameraOnly);
    engine.startRecording();
    // The peer sends frames only when told to, so waiting for the phone's recording to start must
    // also feed it. The 30 ms pause limits this to about 33 sends a second.
    const auto sendUntil = [&](auto predicate) {
        return live([&] {
            (void)phone.sendVideo(1);
            std::this_thread::sleep_for(30ms);
            return predicate();
        });
    };
    ASSERT_TRUE(sendUntil([&] { return engine.primaryRecordingStartWallClock().value().has_value(); }));
    runFor(2000ms, [&] {
        (void)phone.sendVideo(1);
        std::this_thread::sleep_for(30ms);
    });
    engine.stopRecording();
    ASSERT_TRUE(live([&] { return engine.recordingSegments().value().size() == 2; }));
    // A copy of the segment, so its primaryURL still names the streamed file after the backup has
    // replaced it in the engine.
    const auto take2 = engine.recordingSegments().value()[1];
    const fs::path stream = pathOf(take2.primaryURL);
    EXPECT_EQ(stream.filename(), base + "_take2.mov");
    ASSERT_TRUE(take2.remoteBackupSessionID);

    // The phone's backup of the take arrives and takes the stream's place. The phone records the whole take,
    // however long the stream of it came out on this machine.
    const auto streamed = media::probeAsset(stream.string());
    ASSERT_TRUE(streamed);
    const double streamSeconds = streamed->duration.seconds();
    const fs::path recorded = glimra::testing::makeTempFolder("phone") / "IMG_0002.mov";
    // The clip is made 0.1 s longer than the stream, for example 2.0 s for a stream of 1.9 s, so
    // the backup covers the whole take. An empty string means that writing succeeded.
    ASSERT_EQ(glimra::testing::writeTestClip(recorded, {.width = 160, .height = 120, .seconds = streamSeconds + 0.1}),
              "");
    glimra::testing::PeerBackup backup;
    backup.filename = "DCIM/IMG_0002.mov";
    // The session ID ties the backup to take 2; the phone's own file name does not appear in the
    // name checked below.
    backup.sessionID = *take2.remoteBackupSessionID;
    backup.contents = fileBytes(recorded);
    ASSERT_FALSE(phone.sendBackup(backup));
    ASSERT_TRUE(live([&] { return engine.remoteBackupReplacement().value().has_value(); }));
    const auto replaced = engine.recordingSegments().value()[1];
    const fs::path copy = pathOf(replaced.primaryURL);
    EXPECT_EQ(copy.filename(), base + "_take2_iphone_backup.mov");
    // The streamed file is not discarded: it stays with the segment as the proxy.
    EXPECT_EQ(pathOf(replaced.primaryProxyURL), stream);
    EXPECT_EQ(engine.remoteBackupReplacement().value()->url.path(), copy.string());
    EXPECT_TRUE(fs::exists(copy));

    // ---- delete take 2: only its own files go
    const fs::path backupsFolder = home_ / "Videos" / "Glimra" / "Backups";
    engine.deleteTake();
    // If the take has no secondary track, its path is empty and the check passes trivially.
    for (const auto& gone : {copy, stream, pathOf(take2.secondaryURL)})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    for (const auto& kept : {take1.primaryURL, take1.secondaryURL, take1.screenURL})
        EXPECT_TRUE(fs::exists(pathOf(kept)));
    // Deleting the take leaves the backups folder with content, while the phone is told to delete
    // its local copy.
    EXPECT_FALSE(fs::is_empty(backupsFolder));
    EXPECT_TRUE(live([&] {
        const auto commands = phone.commands();
        return !commands.empty() && commands.back().type == "delete_local_backup";
    }));

    // ---- and record again: the take is numbered 2 again
    engine.setUseRemoteCamera(false);
    engine.startRecording();
    ASSERT_TRUE(live([&] { return engine.primaryRecordingStartWallClock().value().has_value(); }));
    runFor(1000ms);
    engine.stopRecording();
    ASSERT_TRUE(live([&] { return engine.recordingSegments().value().size() == 2; }));
    EXPECT_EQ(pathOf(engine.recordingSegments().value()[1].primaryURL).filename(), base + "_take2.mov");
}

}  // namespace
}  // namespace glimra::capture
