// Stopping a take, ending the session and deleting the last take.

#include "Glimra/capture/file_removal.h"
#include "Glimra/capture/recording_manager.h"
#include "Glimra/capture/take_file_probes.h"
#include "Glimra/model/app_settings.h"
#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Stops a take, ends the session or deletes the last take. stopRecording asks the started
// producers to stop and marks the take as awaited; their reports come back separately and lead to
// finishCurrentTake. The screen file takes a longer way: it is checked on the worker before
// finishScreenStop notes the file or the failure on the main queue. finishRecordingSession and
// deleteTake choose what to do by the same recording and waiting flags.
void RecordingManager::stopRecording(bool finalize) {
    if (!isRecording_.value())
        return;
    // These flags are set before any producer is stopped, because a stop can have its effect
    // before it returns and the handlers depend on them.
    finalizeRecordingSessionAfterCurrentSegment_ = finalize;
    isFinalizingRecordingSession_.set(finalize);
    isWaitingForCurrentSegment_.set(true);
    cancelScreenStart();

    const bool screenOnly = recordingMode() == model::RecordingMode::screenOnly;
    // The take records the screen when its start planned a screen file.
    const bool recordsScreen = screenOutputURL_.has_value();
    if (recordsScreen)
        launchScreenStop(screenOutputURL_);
    // Only the producers that started are stopped: a take stopped before a camera started (the
    // second camera's session coming up) does not wait for it.
    const bool primaryReports = primaryTrackStarted_ && !screenOnly;
    if (primaryReports) {
        if (primaryTrackIsRemote_)
            tracks_->stopRemoteCameraRecording();
        else
            tracks_->stopMovieRecording(RecordingTracks::Camera::primary);
    }
    if (secondaryTrackStarted_)
        tracks_->stopMovieRecording(RecordingTracks::Camera::secondary);
    if (cursorRecording_) {
        cursorRecording_ = false;
        // Taken over before the take can be committed, as makeCurrentRecordingSegment reads these
        // events.
        currentSegmentCursorEvents_ = tracks_->stopCursorEvents();
        lastCursorEvents_.set(currentSegmentCursorEvents_);
        logPlainLine("🖱️ Captured " + std::to_string(currentSegmentCursorEvents_.size()) +
                     " cursor events for auto-zoom");
    }
    audioMonitor_.stopMonitoring();
    durationTimer_.cancel();
    // Has to be false before finishCurrentTake runs, which otherwise returns at once.
    isRecording_.set(false);
    // The stop of the phone writer may already have thrown the take away.
    if (!isWaitingForCurrentSegment_.value())
        return;
    // With no track to report, nothing else would end the wait. In screen mode without a planned
    // file, this leads to the message that screen capture is off.
    if (!recordsScreen && !primaryReports && !secondaryTrackStarted_)
        finishCurrentTake();  // no track will report
}

// Prefers the file the service says it wrote, then the planned one; if neither is a valid video,
// an empty result stands for failure.
void RecordingManager::launchScreenStop(const std::optional<fs::path>& plannedFile) {
    const uint64_t generation = takeGeneration_;
    // The lambda uses this directly, so it may be called only while the manager exists.
    auto verify = [this, weak = std::weak_ptr(self_), generation, plannedFile](const std::optional<fs::path>& written) {
        worker_->async([&dispatcher = deps_.dispatcher, tracks = tracks_, weak, generation, plannedFile, written] {
            std::optional<fs::path> file;
            if (written && tracks->isValidVideoFile(*written))
                file = written;
            else if (plannedFile && tracks->isValidVideoFile(*plannedFile))
                file = plannedFile;
            dispatcher.mainQueue().async([weak, generation, file] {
                if (const auto self = weak.lock())
                    (*self)->finishScreenStop(generation, file);
            });
        });
    };
    if (!tracks_->hasScreenService()) {
        // Without a service the planned file is still checked and the take still gets its report,
        // so it does not wait for good.
        verify(std::nullopt);
        return;
    }
    tracks_->stopScreenCapture([weak = std::weak_ptr(self_), verify](const std::optional<fs::path>& written) {
        // The callback may come after the manager is gone, and verify would then use a dangling
        // this.
        if (weak.lock())
            verify(written);
    });
}

// Runs on the main queue with the number the take had when it was stopped; a different number now
// means the take was thrown away during the check.
void RecordingManager::finishScreenStop(uint64_t take, const std::optional<fs::path>& file) {
    if (take != takeGeneration_) {
        if (file)  // the take was thrown away meanwhile, and its file with it
            removeFileOfThrownAwayTake(take, *file);
        return;
    }
    if (file) {
        lastScreenRecordedFile_.set(*file);
        logMessage(LogCategory::success, "Screen recording saved: " + logSafe(file->filename().string()));
        logInBackground(*file, "Screen");
    } else {
        // Lets finishCurrentTake stop waiting for the screen file and go on with the camera files,
        // if there are any.
        screenRecordingFailedForCurrentSession_ = true;
        logMessage(LogCategory::warning, "Screen recording did not produce a readable video file");
    }
    finishCurrentTake();
}

// A running take is stopped and finalised, an awaited one is marked so that its commit opens the
// editor, and kept takes open it at once. With no take at all the user gets a message.
void RecordingManager::finishRecordingSession() {
    if (isRecording_.value()) {
        stopRecording(true);
        return;
    }
    if (isWaitingForCurrentSegment_.value()) {
        finalizeRecordingSessionAfterCurrentSegment_ = true;
        isFinalizingRecordingSession_.set(true);
        return;
    }
    if (!recordingSegments_.value().empty()) {
        openEditorWhenTakesReady();
        return;
    }
    errorMessage().set("Record at least one clip before opening the editor.");
}

// Deletes the last take only, and not while another is recording or awaited. Deleting take 3
// leaves two, so the next take is number 3 again.
void RecordingManager::deleteTake() {
    if (isRecording_.value() || isWaitingForCurrentSegment_.value())
        return;
    std::vector<RecordingSegment> segments = recordingSegments_.value();
    if (segments.empty())
        return;
    // Copied before pop_back, because its paths and backup id are still needed below.
    const RecordingSegment removed = segments.back();
    segments.pop_back();
    recordingSegments_.set(segments);
    if (const auto& sessionID = removed.remoteBackupSessionID) {
        remoteBackupProxyURLsBySessionID_.erase(*sessionID);
        onMain([sessionID = *sessionID](RecordingManager& engine) { engine.tracks_->deleteLocalBackup(sessionID); });
    }
    std::vector<fs::path> files;
    for (const auto* url : {&removed.primaryURL, &removed.primaryProxyURL, &removed.secondaryURL, &removed.screenURL})
        if (*url)
            files.emplace_back((*url)->path());
    removeTakeFiles(files);
    // Must follow the change of recordingSegments_, from which it takes the new last take.
    refreshLastRecordedFiles();
    lastCursorEvents_.set(concatenatedCursorEvents(segments));
    // The session ends with its last take; while others remain, its name and flags are kept for
    // the next recording.
    if (segments.empty()) {
        isRecordingSessionActive_.set(false);
        isFinalizingRecordingSession_.set(false);
        finalizeRecordingSessionAfterCurrentSegment_ = false;
        recordingSessionBaseName_.reset();
        remoteBackupReplacement_.set(std::nullopt);
    }
    logMessage(LogCategory::deleted, "Deleted take " + std::to_string(removed.index));
}

}  // namespace glimra::capture
