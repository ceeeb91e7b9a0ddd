/*
 * Makes the export's thread wait for a session that works asynchronously and signals its end
 * through a callback. runExportSession prepares the session, keeps a progress poller alive just
 * while runToEnd waits, then reads the final status, which outcomeOf turns into the result. The
 * state must already hold its session, composition and duration.
 */
#include "Glimra/export/export_session_run.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "Glimra/export/export_failure_text.h"
#include "Glimra/export/export_log_text.h"
#include "Glimra/export/export_progress_poller.h"
#include "platform/foundation/log.h"

namespace glimra::exporter {

namespace {

using composition::ExportStatus;

// How often the waiting export looks whether it was asked to stop.
constexpr auto kCancelCheckInterval = std::chrono::milliseconds(50);

// The session's end, signalled from its completion. Shared with the completion, which runs on the
// session's thread.
struct Ending {
    std::mutex mutex;
    std::condition_variable ended;
    // Guarded by the mutex and never reset, so an end signalled before the wait begins is not
    // missed.
    bool done = false;
};

// The answer is only logged and kept in state.isValid; an invalid composition is still run. A
// session without a video composition counts as invalid, with no reason logged.
bool checkValidity(const ExportState& state) {
    const std::shared_ptr<const composition::VideoComposition> video = state.exportSession->videoComposition();
    if (!video)
        return false;
    const composition::ValidationResult result =
        composition::validate(*video, *state.composition, {MediaTime::zero(), state.projectDuration});
    if (!result)
        logPlainLine("📦   invalid: " + result.reason);
    return result.valid;
}

std::string fileTypeText(const std::optional<composition::ExportFileType>& type) {
    if (!type)
        return "nil";
    return *type == composition::ExportFileType::Mp4 ? "mp4" : "mov";
}

void logStart(const ExportState& state) {
    logPlainLine("📦 EXPORT: Starting ExportSession...");
    logPlainLine("📦 EXPORT: composition duration=" + decimal(state.composition->duration().seconds()) +
                 "s, tracks=" + std::to_string(state.composition->tracks().size()));
    // Only the last path component is logged: /a/b/clip.mp4 appears as clip.mp4.
    logPlainLine("📦 EXPORT: outputURL=" + std::filesystem::path(state.outputPath).filename().string() +
                 ", fileType=" + fileTypeText(state.exportSession->outputFileType()));
}

// Starts the session and waits for its end, cancelling it when `cancelled` turns true.
void runToEnd(MovieExportSession& session, const std::atomic<bool>& cancelled) {
    // Owned jointly with the completion, which may still be unlocking the mutex when this function
    // has already returned.
    auto ending = std::make_shared<Ending>();
    session.exportAsynchronously([ending] {
        std::lock_guard lock(ending->mutex);
        ending->done = true;
        ending->ended.notify_all();
    });
    std::unique_lock lock(ending->mutex);
    bool cancelSent = false;
    // Each timeout without an end gives one look at the flag, so a request to stop is noticed
    // after about 50 ms. Sending the cancellation does not end the loop: the session must still
    // signal its end.
    while (!ending->ended.wait_for(lock, kCancelCheckInterval, [&ending] { return ending->done; })) {
        if (cancelled && !cancelSent) {
            cancelSent = true;
            // The completion takes this mutex, so holding it here could deadlock if cancel() ran
            // the completion or waited for it. An end signalled while unlocked is not lost,
            // because wait_for tests the condition before it sleeps.
            lock.unlock();
            session.cancel();
            lock.lock();
        }
    }
}

editor::ExportOutcome outcomeOf(const ExportState& state, const std::function<void(double)>& progress) {
    const MovieExportSession& session = *state.exportSession;
    switch (session.status()) {
        case ExportStatus::Completed:
            // This call comes on the export's thread, unlike the poller's reports.
            if (progress)
                progress(1.0);
            return std::nullopt;
        case ExportStatus::Failed:
            if (const std::optional<composition::ExportError> error = session.error())
                return sessionFailure(*error, *state.composition, state.outputPath);
            return editor::ExportFailure::of(editor::ExportError::exportFailed);
        case ExportStatus::Cancelled:
            return editor::ExportFailure::of(editor::ExportError::exportCancelled);
        default:
            return editor::ExportFailure::of(editor::ExportError::exportFailed);
    }
}

}  // namespace

int statusNumber(ExportStatus status) {
    // The number is the enumerator's own value, so reordering the enum changes the log.
    return static_cast<int>(status);
}

editor::ExportOutcome runExportSession(ExportState& state, dispatch::Dispatcher& dispatcher,
                                       const std::function<void(double)>& progress,
                                       const std::atomic<bool>& cancelled) {
    MovieExportSession& session = *state.exportSession;
    state.isValid = checkValidity(state);
    logPlainLine("📦 EXPORT: videoComposition isValid=" + flagText(state.isValid));
    if (!state.audioMixInputParameters.empty())
        session.setAudioMix(
            std::make_shared<composition::AudioMix>(composition::AudioMix{state.audioMixInputParameters}));
    logStart(state);

    {
        ExportProgressPoller poller(dispatcher, std::weak_ptr<const MovieExportSession>(state.exportSession), progress);
        runToEnd(session, cancelled);
        // Waits for a report still running on the poller's queue, so the final call in outcomeOf
        // cannot overlap with it.
        poller.cancel();
    }
    const std::optional<composition::ExportError> error = session.error();
    logPlainLine("📦 EXPORT: Completed with status=" + std::to_string(statusNumber(session.status())) +
                 ", error=" + (error ? error->userMessage : std::string("nil")));
    return outcomeOf(state, progress);
}

}  // namespace glimra::exporter
