// Throwing the current take away: the failed-take reset, the discard and the dismissal of an error.

#include "Glimra/capture/file_removal.h"
#include "Glimra/capture/recording_manager.h"
#include "Glimra/capture/recording_take_rules.h"
#include "Glimra/capture/take_file_probes.h"
#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Throws the current take away and puts the session back into the state its committed takes call
// for. Failures and cancellation both go through discardRecordingSession, which retires the take
// number, stops the producers, deletes the files of an uncommitted take and then clears the state.
// A file finished after that reaches removeFileOfThrownAwayTake, which recognises its take by the
// number in thrownAwayTakes_.
void RecordingManager::resetFailedTake(const std::string& message, bool stopRemoteBackup, bool stopScreenCapture) {
    logMessage(LogCategory::warning, "Resetting failed recording take: " + logSafe(message));
    discardRecordingSession(stopRemoteBackup, stopScreenCapture);
    // Set after the discard, so that nothing done there can replace the message.
    errorMessage().set(message);
}

// Dismisses the error in each case, but discards only when no take is recording or awaited. If the
// last take was committed, its files stay.
void RecordingManager::cancelPendingSession() {
    errorMessage().set(std::nullopt);
    if (isRecording_.value() || isWaitingForCurrentSegment_.value())
        return;
    discardRecordingSession(false, false);
}

// The order matters: old values are read first, then the number changes, the producers stop, the
// files go, and the paths are cleared last.
void RecordingManager::discardRecordingSession(bool stopRemoteBackup, bool stopScreenCapture) {
    const bool uncommitted = !didCommitCurrentRecordingSegment_;
    const uint64_t take = takeGeneration_;
    // A committed take is not entered here, which keeps removeFileOfThrownAwayTake away from its
    // files.
    if (uncommitted)
        thrownAwayTakes_.insert(take);
    ++takeGeneration_;  // whatever is still under way for this take is dropped when it comes back
    // A session that "Done" has ended stays ended: its takes are the editor's project.
    const bool sessionEnded = !isRecordingSessionActive_.value() && didTriggerEditorOpenForCurrentSession_;
    const std::optional<std::string> pendingSession = pendingRemoteBackupSessionID_;
    // The producers stop before their files go, so that none of them writes a file afresh.
    stopTakeProducers();
    if (uncommitted)
        deleteUncommittedFiles();
    // The session id was copied above because the work may run after the take's state is cleared.
    // The backup is stopped before it is deleted.
    if (uncommitted && stopRemoteBackup && pendingSession)
        onMain([sessionID = *pendingSession](RecordingManager& engine) {
            engine.tracks_->stopLocalBackup(sessionID);
            engine.tracks_->deleteLocalBackup(sessionID);
        });
    // The work carries the old number: if take 7 is thrown away, takeGeneration_ is already 8, but
    // 7 is what thrownAwayTakes_ holds. A file the screen capture still delivers is matched by it
    // and removed.
    if (stopScreenCapture)
        onMain([take](RecordingManager& engine) {
            if (engine.tracks_->hasScreenService())
                engine.tracks_->stopScreenCapture(
                    [weak = std::weak_ptr(engine.self_), take](const std::optional<fs::path>& written) {
                        const auto self = weak.lock();
                        if (self && written)
                            (*self)->removeFileOfThrownAwayTake(take, *written);
                    });
        });

    // Cleared only now, because deleteUncommittedFiles reads these paths. Left in place, they
    // would also make removeFileOfThrownAwayTake spare a late file as planned.
    primaryOutputURL_.reset();
    setOutputFiles(std::nullopt, std::nullopt, false);
    clearTakeState();
    recordingStartTime_.reset();
    isRecording_.set(false);
    isPreparing_.set(false);
    recordingDuration_.set("00:00");
    // Rebuilt from the takes that remain, which drops the events of the discarded one.
    lastCursorEvents_.set(concatenatedCursorEvents(recordingSegments_.value()));
    if (sessionEnded) {
        // Set again after clearTakeState, so that an ended session stays ended whatever that call
        // did to the flag.
        didTriggerEditorOpenForCurrentSession_ = true;
    } else if (!recordingSegments_.value().empty()) {
        isRecordingSessionActive_.set(true);
    } else {
        // With no take left, the session's name and backup records go too, and the next recording
        // starts afresh.
        isRecordingSessionActive_.set(false);
        recordingSessionBaseName_.reset();
        remoteBackupReplacement_.set(std::nullopt);
        remoteBackupProxyURLsBySessionID_.clear();
    }
    takeEnded();
}

void RecordingManager::stopTakeProducers() {
    if (tracks_->isMovieRecording(RecordingTracks::Camera::primary))
        tracks_->stopMovieRecording(RecordingTracks::Camera::primary);
    if (tracks_->isMovieRecording(RecordingTracks::Camera::secondary))
        tracks_->stopMovieRecording(RecordingTracks::Camera::secondary);
    cancelScreenStart();
    // The phone writer is abandoned: nothing more is written and no result comes back.
    tracks_->cancelRemoteCameraRecording();
    durationTimer_.cancel();
    audioMonitor_.stopMonitoring();
    // The flag keeps the cursor recorder from being stopped twice; the events themselves are
    // dropped with the take.
    if (cursorRecording_) {
        cursorRecording_ = false;
        (void)tracks_->stopCursorEvents();
    }
}

// Removes a file that was finished too late for deleteUncommittedFiles. It must belong to a
// thrown-away take and be neither planned for the current take nor used by a kept one, since a
// path can be in use again.
void RecordingManager::removeFileOfThrownAwayTake(uint64_t take, const fs::path& file) {
    if (!thrownAwayTakes_.contains(take))
        return;
    for (const auto* planned : {&primaryOutputURL_, &secondaryOutputURL_, &screenOutputURL_})
        if (*planned && sameFile(**planned, file))
            return;
    for (const RecordingSegment& kept : recordingSegments_.value())
        for (const auto* url : {&kept.primaryURL, &kept.primaryProxyURL, &kept.secondaryURL, &kept.screenURL})
            if (*url && sameFile(fs::path((*url)->path()), file))
                return;
    // Logged only when something was really removed.
    if (removeTakeFiles({file}) > 0)
        logMessage(LogCategory::deleted,
                   "Removed " + logSafe(file.filename().string()) + ", finished after its take was thrown away");
}

// Collects the planned files, the processed ones and those of the pending remote backup, so it
// must run before these fields are cleared.
void RecordingManager::deleteUncommittedFiles() {
    std::vector<fs::path> files;
    for (const auto* file : {&primaryOutputURL_, &secondaryOutputURL_, &screenOutputURL_})
        if (*file)
            files.push_back(**file);
    files.insert(files.end(), takeProducedFiles_.begin(), takeProducedFiles_.end());
    if (pendingRemoteBackupSessionID_) {
        const auto entry = remoteBackupProxyURLsBySessionID_.find(*pendingRemoteBackupSessionID_);
        if (entry != remoteBackupProxyURLsBySessionID_.end()) {
            files.push_back(entry->second);
            // The path is copied before the erase, which makes the iterator invalid.
            remoteBackupProxyURLsBySessionID_.erase(entry);
        }
        const auto& replacement = remoteBackupReplacement_.value();
        // A replacement that belongs to another backup session is left alone.
        if (replacement && replacement->sessionID == *pendingRemoteBackupSessionID_) {
            files.emplace_back(replacement->url.path());
            files.emplace_back(replacement->proxyURL.path());
            remoteBackupReplacement_.set(std::nullopt);
        }
    }
    removeTakeFiles(files);
    takeProducedFiles_.clear();
}

}  // namespace glimra::capture
