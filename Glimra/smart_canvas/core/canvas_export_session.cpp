/*
 * Turns a finished build into a movie file and one CanvasOutcome. runCanvasExportSession() checks
 * the build and the output path, sets up the session, and offers it to the control before starting
 * it. From then on a shared SessionRun carries the timer, the path and the completion to the
 * session's last step. There finish() stops the timer, reads the result through outcomeOf() and
 * hands it on. Early refusals skip the run and call the completion directly.
 */
#include "Glimra/smart_canvas/core/canvas_export_session.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/composition/export_session.h"
#include "platform/foundation/log.h"

namespace glimra::smart_canvas {
namespace {

namespace fs = std::filesystem;
using composition::ExportSession;
using composition::ExportStatus;

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// What the session's worker needs once the movie is written. Where a control keeps the session,
// the run holds it only weakly, so that the control's end() is where the session goes.
struct SessionRun {
    std::weak_ptr<ExportSession> session;
    // Set only when there is no control; with one it stays null, so the run never becomes a second
    // lasting owner.
    std::shared_ptr<ExportSession> owned;  // without a control: the session goes with its own last step
    dispatch::TimerHandle poll;
    fs::path output;
    std::function<void(CanvasOutcome)> completion;
};

// Default stream formatting keeps six significant digits, so 12.3456789 is logged as 12.3457; use
// it for log text only.
std::string seconds(const MediaTime& time) {
    std::ostringstream text;
    text << time.seconds();
    return text.str();
}

// Despite the name, the size also decides the outcome: a missing or unreadable file gives 0, which
// canvasExportOutcome() turns into a failure of a completed export.
uint64_t loggedFileSize(const fs::path& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error)
        return 0;
    return std::min<uintmax_t>(size, std::numeric_limits<int64_t>::max());
}

CanvasOutcome outcomeOf(const ExportSession& session, const fs::path& output) {
    const ExportStatus status = session.status();
    const auto error = session.error();
    const uint64_t size = loggedFileSize(output);
    logPlainLine("📦 CANVAS EXPORT: Finished with status=" + std::to_string(static_cast<int>(status)) + ", error=" +
                 (error ? error->userMessage : std::string("nil")) + ", fileSize=" + std::to_string(size) + " bytes");
    if (error) {
        // Code and detail appear only in the log, since the outcome carries just the user message.
        logPlainLine("📦 CANVAS EXPORT: NSError domain=ExportSession, code=" +
                     std::to_string(static_cast<int>(error->code)));
        logPlainLine("📦 CANVAS EXPORT: NSError userInfo={detail: " + error->detail + "}");
    }
    return canvasExportOutcome(status, error, size, output);
}

void finish(SessionRun& run) {
    run.poll.cancel();
    // This failure stands if the weak hold finds the session already gone, so the completion still
    // gets an outcome.
    CanvasOutcome outcome = canvasError(CanvasError::exportFailed);
    if (const std::shared_ptr<ExportSession> session = run.session.lock())
        outcome = outcomeOf(*session, run.output);
    // No hold on the session remains here while the completion runs: whoever it tells may end the
    // session (and join this thread) at once.
    run.completion(std::move(outcome));
}

}  // namespace

CanvasOutcome canvasExportOutcome(ExportStatus status, const std::optional<composition::ExportError>& error,
                                  uint64_t fileSize, const fs::path& output) {
    // The status is tested before the error, so a completed export with bytes succeeds whatever
    // `error` holds. Completed with 0 bytes gives exportFailed; any other status gives the
    // session's message if it has one, else the plain exportFailed.
    if (status == ExportStatus::Completed && fileSize > 0)
        return output;
    if (status == ExportStatus::Completed)
        return canvasError(CanvasError::exportFailed, "the written movie is missing or empty");
    if (error)
        return Error{error->userMessage};
    return canvasError(CanvasError::exportFailed);
}

void runCanvasExportSession(const CanvasExportBuild& build, const fs::path& output,
                            std::function<void(double)> progress, std::function<void(CanvasOutcome)> completion,
                            dispatch::Dispatcher& dispatcher, std::shared_ptr<composition::MediaSources> sources,
                            const std::shared_ptr<CanvasExportControl>& control) {
    // The same range is checked here and later set on the session, so what was validated is what
    // gets written.
    const MediaTimeRange range{MediaTime::zero(), build.duration};
    const composition::ValidationResult valid =
        composition::validate(*build.videoComposition, *build.composition, range);
    logPlainLine(std::string("📦 CANVAS EXPORT: videoComposition isValid=") + (valid ? "true" : "false"));
    if (!valid)
        return completion(canvasError(CanvasError::invalidTimeRange));
    std::error_code ignored;
    // The error code is dropped on purpose: a path that does not exist yet reports false and the
    // export goes on.
    if (fs::is_directory(output, ignored)) {
        logPlainLine("📦 CANVAS EXPORT: a folder is in the way at " + output.string());
        return completion(canvasError(CanvasError::exportFailed, "a folder has the movie's name"));
    }

    const auto made = std::make_shared<ExportSession>(build.composition, composition::ExportPreset::HighestQuality);
    ExportSession& session = *made;
    session.setVideoComposition(build.videoComposition);
    if (build.audioMix)
        session.setAudioMix(build.audioMix);
    session.setOutputPath(output.string());
    session.setOutputFileType(composition::ExportFileType::Mp4);
    session.setTimeRange(range);
    if (sources)
        session.setMediaSources(std::move(sources));

    std::string types;
    for (const auto type : ExportSession::supportedFileTypes())
        types += (types.empty() ? "" : ", ") + std::string(ExportSession::fileExtension(type));
    logPlainLine("📦 CANVAS EXPORT: supportedFileTypes=[" + types + "]");
    logPlainLine("📦 CANVAS EXPORT: timeRange={start: " + seconds(range.start) +
                 "s, duration: " + seconds(range.duration) + "s}");
    // Offered before the start, so a cancel() from another thread has a session to reach. A
    // refusal completes on the calling thread, before any timer exists.
    if (control && !control->keep(made)) {
        logPlainLine("📦 CANVAS EXPORT: cancelled before it started");
        return completion(canvasError(CanvasError::exportFailed, "the export was cancelled"));
    }
    logPlainLine("📦 CANVAS EXPORT: Starting export to " + output.filename().string() + "...");

    // Shared because the session's callback outlives this call; the timer handle and the
    // completion live in it until the last step.
    auto run = std::make_shared<SessionRun>();
    run->session = made;
    if (!control)
        run->owned = made;
    run->output = output;
    run->completion = std::move(completion);
    // The timer holds the session weakly, so a repeating tick does not keep it alive between
    // calls; a tick that comes after it has gone does nothing.
    const std::weak_ptr<ExportSession> polled = made;
    // Scheduled before the session starts, so finish() has a handle to cancel even when the export
    // ends at once. Started the other way round, a quick export could finish first and leave the
    // timer repeating.
    run->poll = dispatcher.scheduleRepeating(kProgressInterval, dispatcher.mainQueue(),
                                             [polled, progress = std::move(progress)] {
                                                 if (const auto session = polled.lock(); session && progress)
                                                     progress(session->progress());
                                             });
    session.exportAsynchronously([run] {
        finish(*run);
        // Without a control the session goes with its own last step; nothing touches it afterwards.
        const std::shared_ptr<ExportSession> last = std::move(run->owned);
    });
}

}  // namespace glimra::smart_canvas
