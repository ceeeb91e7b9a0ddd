#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "Glimra/app/core/recording_manager_engine.h"
#include "Glimra/capture/recording_manager.h"
#include "platform/capture/capture_device_provider.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/remote_camera/pump.h"

namespace glimra::app::testing {

// The real recording engine on one 320 × 240 test camera, recording real files at 720p without a
// countdown: the recorder's flow as a user runs it, on a manual dispatcher the test moves along the
// real clock (runLive).
struct TestCameraRecorder {
    TestCameraRecorder(dispatch::ManualDispatcher& dispatcher, model::AppSettings& settings) {
        dispatcher.advanceTo(realNow());
        settings.setQuality(model::VideoQuality::hd720);
        settings.setShowCountdown(false);
        capture::CaptureDevice camera = capture::makeTestCamera("Desk Camera", {{320, 240}});
        camera.uniqueID = "camera-1";
        devices.setDevices({camera}, {});
        manager = std::make_unique<capture::RecordingManager>(
            capture::RecordingManager::Dependencies{dispatcher,
                                                    devices,
                                                    settings,
                                                    [] { return std::shared_ptr<remote_camera::RemoteCameraSource>(); },
                                                    {},
                                                    {},
                                                    {},
                                                    {}});
        engine = std::make_unique<RecordingManagerEngine>(*manager);
    }
    ~TestCameraRecorder() {
        engine.reset();
        manager.reset();
    }

    static dispatch::Duration realNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

    // Runs the dispatcher's work on the real clock, and `alsoRun` after it, until `predicate` holds.
    template <typename Predicate, typename AlsoRun>
    static bool runLive(dispatch::ManualDispatcher& dispatcher, Predicate predicate, std::chrono::seconds patience,
                        AlsoRun alsoRun) {
        return glimra::testing::pumpUntil(
            [&] {
                dispatcher.advanceTo(realNow());
                dispatcher.drain();
                alsoRun();
            },
            predicate, patience);
    }

    // The files of the takes recorded so far.
    std::vector<std::filesystem::path> takeFiles() const {
        std::vector<std::filesystem::path> files;
        for (const model::RecordingSegment& take : engine->recordingSegments().value())
            if (take.primaryURL)
                files.emplace_back(take.primaryURL->path());
        return files;
    }

    capture::TestCaptureDeviceProvider devices;
    std::unique_ptr<capture::RecordingManager> manager;
    std::unique_ptr<RecordingManagerEngine> engine;
};

}  // namespace glimra::app::testing
