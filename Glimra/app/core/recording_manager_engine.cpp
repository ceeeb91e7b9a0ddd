/*
 * Keeps two flags in step with services that the engine may create or replace. Each change of the
 * engine's count drops the old subscriptions and takes new ones from the services present at that
 * moment.
 */
#include "Glimra/app/core/recording_manager_engine.h"

#include "Glimra/capture/screen_capture_manager.h"
#include "Glimra/remote_camera/remote_camera_source.h"

namespace glimra::app {

RecordingManagerEngine::RecordingManagerEngine(capture::RecordingManager& engine) : engine_(engine) {
    changes_ = engine_.changeCount().subscribe([this](uint64_t) { followServices(); });
}

RecordingManagerEngine::~RecordingManagerEngine() = default;

void RecordingManagerEngine::followServices() {
    // Old subscriptions go first, so a replaced service can no longer write the flags.
    signal_.reset();
    selectedSource_.reset();
    if (const auto source = engine_.remoteCameraSource())
        signal_ = source->hasSignal().subscribe([this](bool hasSignal) { remoteCameraHasSignal_.set(hasSignal); });
    else
        remoteCameraHasSignal_.set(false);
    if (capture::ScreenCaptureManager* screen = engine_.screenCaptureManager())
        selectedSource_ =
            screen->selectedSource.subscribe([this](const std::optional<capture::ScreenCaptureSource>& source) {
                screenSourceSelected_.set(source.has_value());
            });
    else
        screenSourceSelected_.set(false);
}

bool RecordingManagerEngine::deleteRemoteBackup(const std::string& sessionID) {
    const auto source = engine_.remoteCameraSource();
    if (!source)
        return false;
    // The result tells only that there was a source to ask, not that the backup is gone.
    source->deleteLocalBackup(sessionID);
    return true;
}

}  // namespace glimra::app
