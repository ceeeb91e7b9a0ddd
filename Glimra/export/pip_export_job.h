#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "Glimra/editor/project_exporter.h"
#include "Glimra/export/export_services.h"
#include "Glimra/export/pip_exporter.h"

// One export run for the editor: the exporter's operation on a worker thread of its own.
//
// Thread: made, started and destroyed on main; the progress and completion callbacks run on the
// worker thread.
namespace glimra::exporter {

class PiPExportJob final : public editor::ProjectExporter {
public:
    PiPExportJob(model::TimelineProject project, ExportServices services);
    // Asks a running export to stop and waits for its thread.
    ~PiPExportJob() override;

    void start(model::Url destination, Progress progress, Completion completion) override;

private:
    PiPExporter exporter_;
    std::atomic<bool> cancelled_{false};
    std::thread worker_;
};

// The factory the application gives the editor: one job per export, with these services.
editor::ProjectExporterFactory makeExporterFactory(ExportServices services = {});

}  // namespace glimra::exporter
