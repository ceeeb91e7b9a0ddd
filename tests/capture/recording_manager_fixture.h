#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/capture/recording_manager.h"
#include "Glimra/model/app_settings.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"
#include "tests/capture/captured_log.h"
#include "tests/capture/fake_recording_tracks.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

// The recording engine over stand-in track producers, a manual dispatcher and a wall clock set by
// hand: a test starts, stops and finishes takes and plays the producers' part (a movie file
// started or finished, the screen's first frame, its stop) step by step.
namespace glimra::capture::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Camera = RecordingTracks::Camera;

class RecordingEngineTest : public ::testing::Test {
protected:
    RecordingEngineTest() {
        home_ = glimra::testing::makeTempFolder("engine_home");
        settings_ = std::make_unique<model::AppSettings>(defaults_, FolderLocations::underHome(home_), [this] {
            // A new second per base name, so every session is named apart.
            return Instant(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + ++names_)));
        });
        devices_.setDevices({camera_}, {});
        makeEngine();
    }
    ~RecordingEngineTest() override {
        engine_.reset();
        dispatcher_.drain();
    }

    void makeEngine() {
        engine_.reset();
        engine_ = std::make_unique<RecordingManager>(RecordingManager::Dependencies{
            dispatcher_,
            devices_,
            *settings_,
            {},
            {},
            {},
            [this](RecordingManager&) {
                auto tracks = std::make_unique<FakeTracks>();
                tracks_ = tracks.get();
                return tracks;
            },
            [this] { return wall_; },
        });
        engine_->setPrimaryVideoDevice(camera_);
        dispatcher_.drain();
    }

    RecordingManager& engine() { return *engine_; }
    FakeTracks& tracks() { return *tracks_; }
    fs::path folder() const { return settings_->recordingDirectory(); }

    void setMode(model::RecordingMode mode, bool screen = true) {
        settings_->setRecordingMode(mode);
        engine_->setScreenCaptureEnabled(screen);
    }
    // Moves the wall clock and the dispatcher's clock together.
    void wait(std::chrono::milliseconds span) {
        wall_ = wall_ + span;
        dispatcher_.advance(span);
    }
    void drain() { dispatcher_.drain(); }

    // The producers' part.
    // The camera's file started with a sample taken at `firstSample` (by default now).
    void cameraStarted(Camera camera, std::optional<Instant> firstSample = std::nullopt) {
        const auto& movie = tracks_->movies[camera == Camera::primary ? 0 : 1];
        movie.delegate.didStartRecording(movie.file.string(), firstSample.value_or(wall_));
        drain();
    }
    // Writes the file (unless told not to) and reports it finished.
    void cameraFinished(Camera camera, std::optional<Error> error = std::nullopt, bool write = true) {
        const auto& movie = tracks_->movies[camera == Camera::primary ? 0 : 1];
        if (write)
            glimra::testing::writeTextFile(movie.file, "movie");
        movie.delegate.didFinishRecording({movie.file.string(), std::move(error)});
        drain();
    }
    // The screen's file started with a picture taken at `firstPicture` (by default now).
    void firstScreenFrame(std::optional<Instant> firstPicture = std::nullopt) {
        tracks_->firstFrame(firstPicture.value_or(wall_));
        drain();
    }
    void screenStartReturns(Status status = Status::success()) {
        tracks_->screenStarted(std::move(status));
        drain();
    }
    // The screen service stops; writes the planned screen file when asked.
    void screenStops(bool writeFile) {
        if (writeFile)
            glimra::testing::writeTextFile(tracks_->screenFile, "screen");
        tracks_->screenStopped(writeFile ? std::optional(tracks_->screenFile) : std::nullopt);
        drain();
    }

    // A whole camera take: start, both events of the primary movie, stop.
    void recordCameraTake(std::chrono::milliseconds length = 2000ms) {
        engine_->startRecording();
        drain();
        cameraStarted(Camera::primary);
        wait(length);
        engine_->stopRecording(false);
        cameraFinished(Camera::primary);
    }

    dispatch::ManualDispatcher dispatcher_;
    InMemoryUserDefaults defaults_;
    fs::path home_;
    int names_ = 0;
    std::unique_ptr<model::AppSettings> settings_;
    TestCaptureDeviceProvider devices_;
    CaptureDevice camera_ = [] {
        CaptureDevice device = makeTestCamera("Desk Camera", {{640, 480}, {1280, 720}});
        device.uniqueID = "camera-1";
        return device;
    }();
    Instant wall_ = Instant(std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000)));
    FakeTracks* tracks_ = nullptr;
    std::unique_ptr<RecordingManager> engine_;
};

}  // namespace glimra::capture::testing
