#include "Glimra/export/pip_export_job.h"

#include <utility>

namespace glimra::exporter {

PiPExportJob::PiPExportJob(model::TimelineProject project, ExportServices services)
    : exporter_(std::move(project), std::move(services)) {}

PiPExportJob::~PiPExportJob() {
    cancelled_ = true;
    if (worker_.joinable())
        worker_.join();
}

void PiPExportJob::start(model::Url destination, Progress progress, Completion completion) {
    if (worker_.joinable())
        return;
    worker_ = std::thread(
        [this, path = destination.path(), progress = std::move(progress), completion = std::move(completion)] {
            editor::ExportOutcome outcome = exporter_.exportTo(path, progress, cancelled_);
            if (completion)
                completion(std::move(outcome));
        });
}

editor::ProjectExporterFactory makeExporterFactory(ExportServices services) {
    return
        [services = std::move(services)](model::TimelineProject project) -> std::unique_ptr<editor::ProjectExporter> {
            return std::make_unique<PiPExportJob>(std::move(project), services);
        };
}

}  // namespace glimra::exporter
