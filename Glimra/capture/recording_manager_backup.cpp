// The phone's backup file of a take: copied beside the streamed file, and made the take's primary
// file unless it is clearly shorter.

#include "Glimra/capture/recording_manager.h"
#include "Glimra/capture/recording_take_rules.h"
#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;

void logIgnoredBackup(const fs::path& file) {
    logMessage(LogCategory::incoming,
               "Ignoring GlimraCam backup without an active recording session: " + logSafe(file.filename().string()));
}

}  // namespace

// Runs in three steps: the session lookup here on main, the slow checks and copy on backupWorker_,
// then applyRemoteBackupReplacement back on main. Each early return leaves the session's map entry
// in place, so a later file with the same session ID is checked afresh.
void RecordingManager::handleRemoteBackupFile(const fs::path& file, const std::optional<std::string>& sessionID) {
    // A null session ID is treated like an unknown one; getting past the check below therefore
    // proves that sessionID can be dereferenced.
    const auto entry =
        sessionID ? remoteBackupProxyURLsBySessionID_.find(*sessionID) : remoteBackupProxyURLsBySessionID_.end();
    if (entry == remoteBackupProxyURLsBySessionID_.end()) {
        logIgnoredBackup(file);
        return;
    }
    // The worker gets its own copies of the proxy path and session ID, because main may erase the
    // map entry meanwhile. The engine is held weakly, so a long copy does not keep it alive.
    backupWorker_->async([&dispatcher = deps_.dispatcher, tracks = tracks_, weak = std::weak_ptr(self_), file,
                          proxy = entry->second, sessionID = *sessionID] {
        if (!tracks->isValidVideoFile(file)) {
            logMessage(LogCategory::warning, "GlimraCam backup is not readable: " + logSafe(file.filename().string()));
            return;
        }
        // Stays the arrived file if copying fails: the backup is then used from where it arrived.
        fs::path copy = file;
        if (const fs::path destination = backupCopyPath(file, proxy); !sameFile(destination, file)) {
            if (const Status copied = tracks->copyFile(file, destination); copied)
                copy = destination;
            else
                logMessage(LogCategory::warning,
                           "Could not copy GlimraCam backup into project folder: " + logSafe(copied.error().message));
        }
        if (!tracks->isValidVideoFile(copy)) {
            logMessage(LogCategory::warning,
                       "Copied GlimraCam backup is not readable: " + logSafe(copy.filename().string()));
            return;
        }
        // The stream is measured only when the backup's duration could be read. The verdicts that
        // log durations dereference both values, so judgeBackup may return those only when both
        // are present.
        const std::optional<double> backupSeconds = tracks->validatedVideoDuration(copy);
        const std::optional<double> streamSeconds =
            backupSeconds ? tracks->validatedVideoDuration(proxy) : std::nullopt;
        switch (judgeBackup(backupSeconds, streamSeconds)) {
            case BackupVerdict::keepStream:
                logMessage(LogCategory::warning, "GlimraCam backup is shorter than streamed proxy; not replacing. " +
                                                     backupDurationsText(*backupSeconds, *streamSeconds));
                return;
            case BackupVerdict::replaceWithDeltaLine:
                logMessage(LogCategory::timer, "GlimraCam backup/proxy duration delta: " +
                                                   backupDurationsText(*backupSeconds, *streamSeconds));
                break;
            case BackupVerdict::replace:
                break;
        }
        dispatcher.mainQueue().async([weak, file, proxy, copy, sessionID] {
            if (const auto self = weak.lock())
                (*self)->applyRemoteBackupReplacement(file, proxy, copy, sessionID);
        });
    });
}

void RecordingManager::applyRemoteBackupReplacement(const fs::path& file, const fs::path& proxy, const fs::path& copy,
                                                    const std::string& sessionID) {
    // The take may have gone while the file was checked and copied.
    if (!remoteBackupProxyURLsBySessionID_.contains(sessionID)) {
        // Also reached when another file of the same session was applied first, since that erased
        // the entry.
        logIgnoredBackup(file);
        return;
    }
    const auto& last = lastRecordedFile_.value();
    const bool currentTake = primaryOutputURL_ && sameFile(*primaryOutputURL_, proxy);
    // The second condition covers a backup that arrives before the streamed file was reported as
    // finished, when lastRecordedFile_ does not name the proxy yet.
    if ((last && sameFile(*last, proxy)) || currentTake) {
        lastRecordedFile_.set(copy);
        // Only a copy made for an uncommitted take is listed for deletion with it; the arrived
        // file itself is never added.
        if (currentTake && !didCommitCurrentRecordingSegment_ && !sameFile(copy, file))
            takeProducedFiles_.push_back(copy);
    }
    applyBackupToRecordingSegments(proxy, copy, sessionID);
    remoteBackupProxyURLsBySessionID_.erase(sessionID);
    if (pendingRemoteBackupSessionID_ == sessionID)
        pendingRemoteBackupSessionID_.reset();
    remoteBackupReplacement_.set(RemoteBackupReplacement{model::Url::fileUrl(copy.string()), sessionID,
                                                         model::Url::fileUrl(proxy.string()), now()});
    logMessage(LogCategory::success, "GlimraCam high-quality backup ready: " + logSafe(copy.filename().string()));
    // The backup may have supplied the primary file the take was waiting for, so completion is
    // checked again, after all the bookkeeping above.
    finishCurrentTake();
}

// Edits a copy of the list and publishes it once. With proxy a.mov and backup b.mov, a matching
// segment ends with b.mov as primaryURL and a.mov as primaryProxyURL.
void RecordingManager::applyBackupToRecordingSegments(const fs::path& proxy, const fs::path& backup,
                                                      const std::string& sessionID) {
    std::vector<RecordingSegment> segments = recordingSegments_.value();
    for (RecordingSegment& segment : segments) {
        // The path comparison finds segments that carry no session ID; they receive it below, as
        // their primary path no longer equals the proxy afterwards.
        const bool matches = segment.remoteBackupSessionID == sessionID ||
                             (segment.primaryURL && sameFile(segment.primaryURL->path(), proxy));
        if (!matches)
            continue;
        segment.primaryURL = model::Url::fileUrl(backup.string());
        segment.primaryProxyURL = model::Url::fileUrl(proxy.string());
        segment.remoteBackupSessionID = sessionID;
    }
    recordingSegments_.set(std::move(segments));
}

void RecordingManager::remoteCameraRecordingDidFinish(const fs::path& file) {
    if (!primaryOutputURL_ || !sameFile(*primaryOutputURL_, file)) {
        logMessage(LogCategory::warning,
                   "Ignoring stale Primary recording callback: " + logSafe(file.filename().string()));
        return;
    }
    const auto& replacement = remoteBackupReplacement_.value();
    // When the backup was applied before the stream finished, lastRecordedFile_ already names it,
    // and setting the streamed file here would undo the replacement.
    if (replacement && sameFile(replacement->proxyURL.path(), file))
        logMessage(LogCategory::success, "Keeping high-quality GlimraCam backup as primary recording");
    else
        lastRecordedFile_.set(file);
    recordingDuration_.set("00:00");
    finishCurrentTake();
}

}  // namespace glimra::capture
