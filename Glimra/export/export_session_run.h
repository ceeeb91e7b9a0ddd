#pragma once

#include <atomic>
#include <functional>

#include "Glimra/editor/export_error.h"
#include "Glimra/export/export_state.h"
#include "platform/dispatch/dispatcher.h"

// The export's last stage: checks the session's video composition (for the log), hands the session
// the audio mix, runs it while its progress is polled, and turns its final status into the
// export's outcome.
//
// Thread: the export's own thread, which waits here while the session writes.
namespace glimra::exporter {

// Runs state.exportSession to its end. `progress` gets the session's progress every 0.2 s while it
// writes (from the poller's queue), then 1.0 once when the file is complete; the poller is stopped
// before that last value, so nothing comes after it. `cancelled` turning true cancels the session.
// None when the file is complete; exportCancelled for a cancelled session; the session's own error
// unchanged for a failed one (exportFailed when it has none); exportFailed for any other end. The
// dispatcher must outlive the call.
editor::ExportOutcome runExportSession(ExportState& state, dispatch::Dispatcher& dispatcher,
                                       const std::function<void(double)>& progress, const std::atomic<bool>& cancelled);

// The number the completion line gives a status: unknown 0, waiting 1, exporting 2, completed 3,
// failed 4, cancelled 5.
int statusNumber(composition::ExportStatus status);

}  // namespace glimra::exporter
