/*
 * Runs the last stages in a fixed order on one shared ExportState: overlay background, overlay
 * layers, session setup, then the run itself. A setup failure or a cancel ends the sequence before
 * the run. The constructor fills in the session factory, filter factory and dispatcher where none
 * were given, so finish() uses them without checking.
 */
#include "Glimra/export/session_export_finisher.h"

#include <utility>

#include "Glimra/export/export_overlay_layers.h"
#include "Glimra/export/export_session_run.h"
#include "Glimra/export/export_session_setup.h"
#include "Glimra/render/effect_filter_handler.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"

namespace glimra::exporter {

// Timers for the progress poll where the application gave none; its main queue is never used.
struct SessionExportFinisher::OwnDispatcher {
    // Declared before the dispatcher, which is built from it: members are destroyed in reverse
    // order, so the executor outlives the dispatcher.
    dispatch::RunLoopMainExecutor mainExecutor;
    dispatch::RealDispatcher dispatcher{mainExecutor};
};

SessionExportFinisher::SessionExportFinisher(FinisherServices services) : services_(std::move(services)) {
    if (!services_.makeSession)
        services_.makeSession = platformExportSessions();
    if (!services_.makeFilterHandler)
        services_.makeFilterHandler = &render::makeEffectFilterHandler;
    // The raw pointer in the services then refers to an object this finisher owns on the heap, so
    // it stays valid as long as the finisher does.
    if (!services_.dispatcher) {
        ownDispatcher_ = std::make_unique<OwnDispatcher>();
        services_.dispatcher = &ownDispatcher_->dispatcher;
    }
}

// Defined here because the unique_ptr member needs the complete OwnDispatcher type to delete it,
// and the header only declares it.
SessionExportFinisher::~SessionExportFinisher() = default;

editor::ExportOutcome SessionExportFinisher::finish(ExportState& state, const std::function<void(double)>& progress,
                                                    const std::atomic<bool>& cancelled) {
    prepareOverlayBackground(state, services_.makeBlurredFrame);
    attachOverlayLayers(state);
    if (editor::ExportOutcome failed = setUpExportSession(state, {services_.makeSession, services_.makeFilterHandler}))
        return failed;
    // A cancel raised during the stages above is caught here, before the run starts.
    if (cancelled)
        return editor::ExportFailure::of(editor::ExportError::exportCancelled);
    return runExportSession(state, *services_.dispatcher, progress, cancelled);
}

}  // namespace glimra::exporter
