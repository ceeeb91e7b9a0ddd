/*
 * Runs a batch of canvas exports as a chain of tasks on one serial queue. startBatchCanvasExport
 * copies what the jobs need into a shared BatchContext and posts the first job; startBatchJob
 * hands it to the exporter, and the completion posts finishBatchJob, which records the outcome and
 * starts the next job or reports on the main queue. The closures keep the context alive, while the
 * process-wide list holds it weakly. stopCanvasBatches waits for `running` to turn false, so every
 * way the chain can end has to clear it.
 */
#include "Glimra/smart_canvas/core/batch_canvas_export.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "Glimra/model/project_media_files.h"
#include "Glimra/model/url.h"
#include "platform/foundation/log.h"

namespace glimra::smart_canvas {
namespace {

namespace fs = std::filesystem;

// Filled once when the batch starts and shared by its jobs; `results` changes only on `queue`.
struct BatchContext {
    std::vector<CanvasExportJob> jobs;
    fs::path folder;
    std::vector<fs::path> mediaFiles;   // what the project reads: never an output
    // startBatchJob copies this for each job and fills in `job` and the arrangement's layout on
    // the copy.
    CanvasRenderRequest projectValues;  // everything but the job
    CanvasBatchHandlers handlers;
    CanvasExporter exporter;
    // Not owned; it is used until the final report has been queued, so it has to outlive the
    // batch.
    dispatch::Dispatcher* dispatcher = nullptr;
    CanvasBatchResults results;

    std::mutex mutex;
    std::condition_variable settled;               // `running` turned false
    std::shared_ptr<dispatch::Queue> queue;        // guarded by mutex; null once stopped
    std::shared_ptr<CanvasExportControl> current;  // guarded by mutex; the export under way
    bool stopping = false;                         // guarded by mutex
    bool running = true;                           // guarded by mutex; false once no job runs again
};

// The batches started in this process, for stopCanvasBatches(). Used by the main thread up to the
// process's end: never destroyed.
struct Batches {
    std::mutex mutex;
    // Weak, so that being listed here does not keep a finished batch and its queue alive.
    std::vector<std::weak_ptr<BatchContext>> started;  // guarded by mutex
};

Batches& batches() {
    static Batches* const all = new Batches;
    return *all;
}

void remember(const std::shared_ptr<BatchContext>& context) {
    Batches& all = batches();
    const std::lock_guard lock(all.mutex);
    // Clears out batches that are already gone, so the list does not grow with each export of a
    // long session.
    std::erase_if(all.started, [](const std::weak_ptr<BatchContext>& batch) { return batch.expired(); });
    all.started.push_back(context);
}

// Runs `task` on the batch's queue; nothing once the batch has been stopped. The queue is reached
// under the lock only, so that no other thread ever holds the last reference to it.
void post(const std::shared_ptr<BatchContext>& context, dispatch::Task task) {
    const std::lock_guard lock(context->mutex);
    if (context->queue)
        context->queue->async(std::move(task));
}

// The flag changes under the mutex that the waiter in stopCanvasBatches holds while testing it, so
// the wake-up cannot be missed.
void settle(BatchContext& context) {
    {
        const std::lock_guard lock(context.mutex);
        context.running = false;
    }
    context.settled.notify_all();
}

std::string sourceLine(std::string_view what, const fs::path& source) {
    std::error_code error;
    // The overload with an error code does not throw: a path that cannot be examined is logged as
    // not existing.
    const bool exists = fs::exists(source, error);
    return "📦 BATCH: " + std::string(what) + " URL=" + model::Url::fileUrl(source.string()).text +
           ", exists=" + (exists ? "true" : "false");
}

void startBatchJob(const std::shared_ptr<BatchContext>& context, size_t index);

// On the batch's queue: keeps the job's outcome and starts the next job, or reports the batch.
// The export's own threads end here, once its completion has come; a stopped batch ends with them.
void finishBatchJob(const std::shared_ptr<BatchContext>& context, size_t index, CanvasOutcome outcome) {
    std::shared_ptr<CanvasExportControl> ended;
    bool stopping = false;
    {
        const std::lock_guard lock(context->mutex);
        // Empties `current`, so a later stop no longer finds this export. It is already empty for
        // a refused job, which never had a control. end() is called after the lock is released, so
        // other threads can take the mutex while the export's threads wind down.
        ended = std::move(context->current);
        stopping = context->stopping;
    }
    if (ended)
        ended->end();
    // The outcome of the job just ended is dropped here, even a successful one. A stop during the
    // third of five jobs therefore logs "stopped after 2 of 5 jobs".
    if (stopping) {
        logPlainLine("📦 BATCH EXPORT: stopped after " + std::to_string(context->results.size()) + " of " +
                     std::to_string(context->jobs.size()) + " jobs");
        return settle(*context);
    }
    // Each job adds exactly one entry before the next one starts, so results[i] belongs to
    // jobs[i].
    context->results.emplace_back(context->jobs[index].format, std::move(outcome));
    if (index + 1 < context->jobs.size()) {
        startBatchJob(context, index + 1);
        return;
    }
    // Settled before the report is queued, so canvasBatchRunning() no longer counts this batch
    // when the handler runs. The chain is over by then, so nothing changes `results` while the
    // main thread reads them.
    settle(*context);
    context->dispatcher->mainQueue().async([context] {
        if (context->handlers.onExportFinished)
            context->handlers.onExportFinished(context->results, context->folder);
    });
}

void startBatchJob(const std::shared_ptr<BatchContext>& context, size_t index) {
    const CanvasExportJob& job = context->jobs[index];
    logPlainLine("📦 BATCH EXPORT: Starting job " + std::to_string(index + 1) + "/" +
                 std::to_string(context->jobs.size()) + ": " + std::string(model::displayName(job.format)));
    // The export writes beside the output and renames over it only on success, so an older file
    // at this name survives a failed job.
    const fs::path output = context->folder / canvasExportFileName(job);
    // Writing here would replace a recording the project still reads. The refusal becomes this
    // job's error outcome, and the remaining jobs go on.
    if (const auto media = model::mediaFileAt(context->mediaFiles, output)) {
        logPlainLine("📦 BATCH EXPORT: refused, the output is the project's media file " + media->string());
        // Posted and not called directly, so several refused jobs in a row do not nest
        // startBatchJob and finishBatchJob ever deeper on the stack.
        post(context, [context, index,
                       outcome = CanvasOutcome(Error{model::destinationIsMediaMessage(output, *media)})]() mutable {
            finishBatchJob(context, index, std::move(outcome));
        });
        return;
    }
    const auto control = std::make_shared<CanvasExportControl>();
    {
        // Testing `stopping` and publishing the control under one lock leaves no gap: a stop
        // either comes first and the export is not started, or it finds the control and cancels
        // it.
        const std::lock_guard lock(context->mutex);
        if (context->stopping) {
            // No export starts, so no finishBatchJob will follow; without clearing the flag here
            // stopCanvasBatches would wait for ever.
            context->running = false;
            context->settled.notify_all();
            return;
        }
        context->current = control;
    }
    CanvasRenderRequest request = context->projectValues;
    request.job = job;
    request.arrangement.layout = job.layout;
    const CanvasFormat format = job.format;
    // Captures a copy of the handler and not the context, so an exporter that holds on to its
    // progress callback does not keep the whole batch alive.
    auto progress = [onProgress = context->handlers.onExportProgress, format](double fraction) {
        if (onProgress)
            onProgress(format, fraction);
    };
    // The export ends and the next job starts on the batch's queue, never inside the finished
    // export's completion.
    auto completion = [context, index](CanvasOutcome outcome) {
        post(context, [context, index, outcome = std::move(outcome)]() mutable {
            finishBatchJob(context, index, std::move(outcome));
        });
    };
    context->exporter(std::move(request), output, std::move(progress), std::move(completion), control);
}

// Returns the first match in the project's track order, or null. With `primary` false, a secondary
// and a screen track count alike, whichever comes first. The pointer leads into `project` and is
// valid only as long as its track list is unchanged.
const model::TimelineTrack* firstTrack(const model::TimelineProject& project, bool primary) {
    for (const model::TimelineTrack& track : project.tracks) {
        const bool matches = primary
                                 ? track.type == model::TrackType::primary
                                 : track.type == model::TrackType::secondary || track.type == model::TrackType::screen;
        if (matches)
            return &track;
    }
    return nullptr;
}

}  // namespace

std::string canvasExportFileName(const CanvasExportJob& job) {
    return "glimra_" + std::string(enumToString(job.format)) + "_" + job.id.string().substr(0, 8) + ".mp4";
}

void startBatchCanvasExport(const model::TimelineProject& project, const std::set<CanvasFormat>& selectedFormats,
                            const CanvasBackground& background, model::AppSettings& settings,
                            CanvasBatchDialogs& dialogs, const CanvasBatchHandlers& handlers, CanvasExporter exporter,
                            dispatch::Dispatcher& dispatcher) {
    if (selectedFormats.empty())
        return;
    const model::TimelineTrack* primary = firstTrack(project, true);
    const model::TimelineTrack* second = firstTrack(project, false);
    if (!primary || primary->clips.empty()) {
        dialogs.alert(CanvasBatchDialogs::AlertStyle::warning, "No Video Track",
                      "Record or import a video before exporting.");
        return;
    }
    const fs::path primarySource = primary->clips.front().sourceURL.path();
    // With clips on a second track, that track is the screen and the primary one the camera.
    // Otherwise the primary recording takes the screen's place and there is no camera.
    const bool twoSources = second && !second->clips.empty();
    const fs::path screenSource = twoSources ? fs::path(second->clips.front().sourceURL.path()) : primarySource;
    const std::optional<fs::path> cameraSource = twoSources ? std::optional(primarySource) : std::nullopt;

    std::vector<CanvasExportJob> jobs;
    // The set's sorted order becomes the order of the exports and of their results. makeExportJob
    // is called without a test, so it must be set; onStarted and the two export callbacks may be
    // empty.
    for (const CanvasFormat format : selectedFormats)
        jobs.push_back(handlers.makeExportJob(format, project.layout));

    // Nothing has been stored or announced before this point, so a cancelled choice leaves the
    // settings and the sheet as they were.
    const std::optional<fs::path> folder = dialogs.chooseFolder("Choose export directory");
    if (!folder)
        return;
    if (handlers.onStarted)
        handlers.onStarted();
    settings.setCanvasSelectedFormats(selectedFormats);
    settings.setCanvasBackground(background);

    logPlainLine(sourceLine("screenAsset", screenSource));
    logPlainLine(cameraSource ? sourceLine("cameraAsset", *cameraSource) : "📦 BATCH: cameraAsset=nil");
    logPlainLine("📦 BATCH: jobs=" + std::to_string(jobs.size()) + ", outputDir=" + folder->string());

    auto context = std::make_shared<BatchContext>();
    context->jobs = std::move(jobs);
    context->folder = *folder;
    context->mediaFiles = model::projectMediaFiles(project);
    context->handlers = handlers;
    context->exporter = std::move(exporter);
    context->dispatcher = &dispatcher;
    context->queue = dispatcher.makeSerialQueue("canvas batch export");
    // These are copies, so edits to the project while the batch runs do not reach the later jobs.
    CanvasRenderRequest& values = context->projectValues;
    values.screenSource = screenSource;
    values.cameraSource = cameraSource;
    values.arrangement = {.layoutTransitions = project.layoutTransitions,
                          .transitionStartLayout = project.transitionStartLayout,
                          .sideBySideRatioAutomationEnabled = project.sideBySideRatioAutomationEnabled,
                          .sideBySideRatioKeyframes = project.sideBySideRatioKeyframes,
                          .panelShadowEnabled = project.layout.panelShadow};
    values.effectSegments = project.effectSegments;
    values.panelCornerRadius = project.layout.panelCornerRadius;
    values.audioFXSettings = project.audioFX.value_or(model::AudioFXSettings{});
    values.primaryTrackID = primary->id;
    values.primaryClips = primary->clips;
    if (second) {
        values.secondaryTrackID = second->id;
        values.secondaryClips = second->clips;
    }
    // Listed before the first task is posted, so a stop can find the batch from its very first
    // job.
    remember(context);
    post(context, [context] { startBatchJob(context, 0); });
}

void stopCanvasBatches() {
    // Strong references keep each context valid through the wait below, and the list's lock is
    // released before any waiting starts.
    std::vector<std::shared_ptr<BatchContext>> live;
    {
        Batches& all = batches();
        const std::lock_guard lock(all.mutex);
        for (const std::weak_ptr<BatchContext>& batch : all.started)
            if (std::shared_ptr<BatchContext> context = batch.lock())
                live.push_back(std::move(context));
        all.started.clear();
    }
    for (const std::shared_ptr<BatchContext>& context : live) {
        std::shared_ptr<CanvasExportControl> current;
        {
            const std::lock_guard lock(context->mutex);
            // Set before the cancel, so that when the cancelled export completes, finishBatchJob
            // already sees it and starts no further job.
            context->stopping = true;
            // Copied and not moved, because finishBatchJob still needs the control to end the
            // export's threads.
            current = context->current;
        }
        if (current)
            current->cancel();
        std::shared_ptr<dispatch::Queue> queue;
        {
            std::unique_lock lock(context->mutex);
            // Returns at once for a batch that has already finished. For one under way it waits
            // for the cancelled export's completion to arrive and settle the batch.
            context->settled.wait(lock, [&] { return !context->running; });
            queue = std::move(context->queue);
        }
        // Its thread ends here, once the task that settled the batch has returned.
        queue.reset();
    }
}

// Takes the list's lock first and a batch's lock inside it; nothing in this code nests them the
// other way round, which could deadlock.
bool canvasBatchRunning() {
    Batches& all = batches();
    const std::lock_guard lock(all.mutex);
    for (const std::weak_ptr<BatchContext>& batch : all.started)
        if (const std::shared_ptr<BatchContext> context = batch.lock()) {
            const std::lock_guard running(context->mutex);
            if (context->running)
                return true;
        }
    return false;
}

void showBatchCompletion(const CanvasBatchResults& results, const std::filesystem::path& folder,
                         CanvasBatchDialogs& dialogs, const std::function<void()>& dismiss) {
    size_t succeeded = 0;
    // An outcome tests true when it holds a written file, so two files and one error read "2 of 3
    // formats".
    for (const auto& [format, outcome] : results)
        succeeded += outcome ? 1 : 0;
    dialogs.alert(
        CanvasBatchDialogs::AlertStyle::informational, "Canvas Export Complete",
        "Successfully exported " + std::to_string(succeeded) + " of " + std::to_string(results.size()) + " formats");
    dialogs.revealFolder(folder);
    if (dismiss)
        dismiss();
}

}  // namespace glimra::smart_canvas
