// The sound server's microphones through the capture session: the test server's null sink
// "glimra_test" is remapped as a microphone and a tone is played into the sink.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/audio/pulse_audio_device_list.h"
#include "platform/audio/pulse_audio_output.h"
#include "platform/capture/capture_device_provider.h"
#include "platform/capture/capture_session.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/media/asset_probe.h"
#include "platform/media/audio_reader.h"
#include "tests/support/test_sound.h"

namespace glimra::capture {
namespace {

using namespace std::chrono_literals;
// Each test runs in a process of its own, and tests run side by side on one sound server: the
// microphone's name is the process's own, so that no test suspends or counts another's.
const std::string kMicrophone = "glimra_test_microphone_" + std::to_string(::getpid());

using glimra::testing::pactl;

class MicrophoneCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!glimra::testing::soundServerAvailable())
            GTEST_SKIP() << "no PulseAudio test server: run under scripts/test";
        const auto module =
            pactl({"load-module", "module-remap-source", "master=glimra_test.monitor",
                   std::string("source_name=") + kMicrophone, "source_properties=device.description=Test_microphone"});
        ASSERT_TRUE(module.has_value()) << "could not load module-remap-source";
        module_ = *module;
        auto list = audio::PulseAudioDeviceList::open(dispatcher_);
        ASSERT_TRUE(list.ok());
        list_ = std::move(list.value());
        provider_ = makeSystemCaptureDeviceProvider(dispatcher_, list_.get());
    }
    void TearDown() override {
        stopTone();
        provider_.reset();
        list_.reset();
        if (!module_.empty())
            (void)pactl({"unload-module", module_});
    }

    void playTone() {
        tone_ = glimra::testing::playTone();
        ASSERT_TRUE(tone_);
    }
    void stopTone() {
        if (tone_)
            tone_->stop();
        tone_.reset();
    }
    CaptureDevice microphone() {
        for (const auto& device : provider_->audioDevices())
            if (device.uniqueID == kMicrophone)
                return device;
        ADD_FAILURE() << "the remapped microphone is not listed";
        return {};
    }

    // Stops the session; a stop that never returns ends the test program, which would hang.
    static void stopOrEnd(CaptureSession& session) {
        auto stopping = std::async(std::launch::async, [&] { session.stopRunning(); });
        if (stopping.wait_for(60s) != std::future_status::ready) {
            std::fprintf(stderr, "stopping a session whose microphone delivers no sound hangs\n");
            std::_Exit(1);
        }
    }
    static int recordingStreamsOnMicrophone() { return glimra::testing::recordingStreamsOn(kMicrophone); }

    dispatch::ManualDispatcher dispatcher_;
    std::string module_;
    std::unique_ptr<audio::PulseAudioDeviceList> list_;
    std::unique_ptr<CaptureDeviceProvider> provider_;
    std::unique_ptr<audio::PulseAudioOutput> tone_;
};

TEST_F(MicrophoneCaptureTest, ListsTheMicrophoneAndNotTheMonitors) {
    const auto devices = provider_->audioDevices();
    const auto device = microphone();
    EXPECT_EQ(device.localizedName, "Test_microphone");
    EXPECT_EQ(device.inputFormat, "pulse");
    for (const auto& listed : devices)
        EXPECT_EQ(listed.uniqueID.find(".monitor"), std::string::npos) << listed.uniqueID;
}

TEST_F(MicrophoneCaptureTest, AToneRaisesTheLevelAndIsRecordedAudibly) {
    CaptureSession session;
    session.addInput(CaptureDeviceInput::make(microphone()).value());
    auto movie = std::make_shared<MovieFileOutput>(dispatcher_.makeSerialQueue("test.delegate"));
    session.addOutput(movie);
    session.startRunning();
    playTone();
    const auto path = (std::filesystem::temp_directory_path() / "microphone.m4a").string();
    std::vector<std::string> events;
    MovieFileOutput::Delegate delegate;
    delegate.didStartRecording = [&](const std::string&, Instant) { events.push_back("start"); };
    delegate.didFinishRecording = [&](const MovieRecordingResult& r) {
        events.push_back(r.error ? r.error->message : "finish");
    };
    ASSERT_TRUE(movie->startRecording(path, delegate).ok());

    bool loud = false;
    for (int i = 0; i < 100 && !loud; ++i) {  // 5 s at most
        std::this_thread::sleep_for(50ms);
        const auto level = session.audioPowerLevel();
        loud = level && level->averagePowerLevel > -20.0f;
    }
    EXPECT_TRUE(loud) << "the tone did not raise the level";
    std::this_thread::sleep_for(1500ms);
    movie->stopRecording();
    stopTone();
    bool quiet = false;
    for (int i = 0; i < 100 && !quiet; ++i) {
        std::this_thread::sleep_for(50ms);
        const auto level = session.audioPowerLevel();
        quiet = level && level->averagePowerLevel < -60.0f;
    }
    EXPECT_TRUE(quiet) << "silence did not drop the level";
    for (int i = 0; i < 500 && events.size() < 2; ++i) {
        dispatcher_.drain();
        std::this_thread::sleep_for(10ms);
    }
    session.stopRunning();
    EXPECT_EQ(events, (std::vector<std::string>{"start", "finish"}));
    const auto probe = media::probeAsset(path);
    ASSERT_TRUE(probe.ok());
    EXPECT_TRUE(probe->hasAudio());
    EXPECT_FALSE(probe->hasVideo());
    const auto samples = media::readAllAudio(path, 48000, 1);
    ASSERT_TRUE(samples.ok());
    const auto level = measurePowerLevel(samples->data(), int(samples->size()), 1);
    EXPECT_GT(level.averagePowerLevel, -30.0f) << "the recorded track is not audible";
}

// A microphone that delivers no sound (here one the server holds suspended) keeps the read of its
// sound waiting: the session stops all the same, and leaves no stream behind on the server.
TEST_F(MicrophoneCaptureTest, StopsWhileTheMicrophoneDeliversNoSound) {
    ASSERT_TRUE(pactl({"suspend-source", kMicrophone, "1"}).has_value());
    CaptureSession session;
    session.addInput(CaptureDeviceInput::make(microphone()).value());
    session.startRunning();
    bool reading = false;
    for (int i = 0; i < 600 && !reading; ++i) {  // 30 s at most for the reader to reach the server
        reading = recordingStreamsOnMicrophone() > 0;
        if (!reading)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(reading) << "the microphone's stream never reached the server";

    stopOrEnd(session);
    EXPECT_EQ(recordingStreamsOnMicrophone(), 0);
    EXPECT_FALSE(session.audioPowerLevel()) << "no sound came, so no level either";
}

// The stop comes while the microphone's stream is still being opened on the server, or just after:
// the session stops all the same, and no stream is left on the server once it has.
TEST_F(MicrophoneCaptureTest, StopsWhileTheMicrophonesStreamIsStillOpening) {
    ASSERT_TRUE(pactl({"suspend-source", kMicrophone, "1"}).has_value());
    for (const auto after : {0ms, 1ms, 5ms, 20ms, 60ms}) {
        SCOPED_TRACE("stopped " + std::to_string(after.count()) + " ms after the start");
        CaptureSession session;
        session.addInput(CaptureDeviceInput::make(microphone()).value());
        session.startRunning();
        std::this_thread::sleep_for(after);
        stopOrEnd(session);
        EXPECT_EQ(recordingStreamsOnMicrophone(), 0);
    }
}

}  // namespace
}  // namespace glimra::capture
