#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "Glimra/editor/project_exporter.h"
#include "Glimra/export/export_services.h"
#include "Glimra/export/pip_exporter.h"
#include "platform/dispatch/cancellation_token.h"
#include "platform/dispatch/dispatcher.h"

// One export run for the editor: the exporter's operation on a worker thread of its own.
//
// Thread: made, started and destroyed on main; the progress and completion callbacks run on the
// worker thread.
namespace glimra::exporter {

class PiPExportJob final : public editor::ProjectExporter {
public:
    // Without an audio lookup among the services, the clips' sound is looked up by the presence
    // check shared with the preview, on a queue of `dispatcher`, which must outlive the job; without
    // a dispatcher among them, the progress poll runs on its timers too.
    PiPExportJob(model::TimelineProject project, ExportServices services, dispatch::Dispatcher& dispatcher);
    // Asks a running export to stop and waits for its thread.
    ~PiPExportJob() override;

    void start(model::Url destination, Progress progress, Completion completion) override;

private:
    static ExportServices withJobServices(ExportServices services, dispatch::Dispatcher& dispatcher,
                                          const dispatch::CancellationToken& cancel,
                                          const std::shared_ptr<std::atomic<bool>>& cancelled);

    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    dispatch::CancellationToken audioLookupCancel_;
    PiPExporter exporter_;
    std::thread worker_;
};

// The factory the application gives the editor: one job per export, with these services.
editor::ProjectExporterFactory makeExporterFactory(dispatch::Dispatcher& dispatcher, ExportServices services = {});

}  // namespace glimra::exporter
