/*
 * Runs one export on a worker thread that the job owns, and ties that thread's life to the job's.
 * One shared flag stops the exporter, and together with a token it also stops the default audio
 * lookup. The factory makes a new job for each project from one stored set of services.
 */
#include "Glimra/export/pip_export_job.h"

#include <utility>

#include "Glimra/export/export_audio_lookup.h"

namespace glimra::exporter {

ExportServices PiPExportJob::withJobServices(ExportServices services, dispatch::Dispatcher& dispatcher,
                                             const dispatch::CancellationToken& cancel,
                                             const std::shared_ptr<std::atomic<bool>>& cancelled) {
    if (!services.audioTrackLookup)
        services.audioTrackLookup = presenceCheckedAudioLookup(dispatcher, cancel, cancelled);
    if (!services.dispatcher)
        services.dispatcher = &dispatcher;
    return services;
}

// The token and the flag are read while exporter_ is being built, so they must stay declared
// before it.
PiPExportJob::PiPExportJob(model::TimelineProject project, ExportServices services, dispatch::Dispatcher& dispatcher)
    : exporter_(std::move(project), withJobServices(std::move(services), dispatcher, audioLookupCancel_, cancelled_)) {}

// Both stop signals go out before the join; otherwise the wait would last for the whole export.
PiPExportJob::~PiPExportJob() {
    *cancelled_ = true;
    audioLookupCancel_.cancel();
    if (worker_.joinable())
        worker_.join();
}

void PiPExportJob::start(model::Url destination, Progress progress, Completion completion) {
    // The thread stays joinable after its work is done, so a job runs once and later calls do
    // nothing.
    if (worker_.joinable())
        return;
    // Capturing this is sound because the destructor joins the thread before any member goes away.
    worker_ = std::thread(
        [this, path = destination.path(), progress = std::move(progress), completion = std::move(completion)] {
            editor::ExportOutcome outcome = exporter_.exportTo(path, progress, *cancelled_);
            if (completion)
                completion(std::move(outcome));
        });
}

editor::ProjectExporterFactory makeExporterFactory(dispatch::Dispatcher& dispatcher, ExportServices services) {
    return [&dispatcher, services = std::move(services)](
               model::TimelineProject project) -> std::unique_ptr<editor::ProjectExporter> {
        return std::make_unique<PiPExportJob>(std::move(project), services, dispatcher);
    };
}

}  // namespace glimra::exporter
