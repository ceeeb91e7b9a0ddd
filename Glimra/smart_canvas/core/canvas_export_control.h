#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/composition/export_session.h"
#include "platform/dispatch/dispatcher.h"

// What the one who starts a canvas export (the batch) keeps of it, to stop it at any stage and to
// end its threads from outside them: the export keeps its build queue and its session here, and
// end() cancels the export and waits for those threads, so that none of them is left to end on its
// own after its owner has gone.
//
// Thread: any (internally locked). end() must not be called on a thread the control keeps.
namespace glimra::smart_canvas {

class CanvasExportControl {
public:
    CanvasExportControl() = default;
    CanvasExportControl(const CanvasExportControl&) = delete;
    CanvasExportControl& operator=(const CanvasExportControl&) = delete;

    // Asks the export to stop: a session kept is cancelled (it removes what it had written), and
    // one that comes later is not started.
    void cancel();
    bool isCancelled() const;

    // Keeps the queue the export builds on, to be ended by end(). False, keeping nothing, once
    // ended.
    bool keep(std::shared_ptr<dispatch::Queue> queue);
    // Keeps the session that writes the export, to be cancelled and ended here. False, keeping
    // nothing, once cancelled or ended: the caller does not start it then.
    bool keep(std::shared_ptr<composition::ExportSession> session);

    // Cancels, then lets go of what was kept, waiting for the session's thread and the queue's
    // thread to end. Those threads must hold no reference to what they run on by then (the
    // session's completion has returned its hold), so that this is where they end.
    void end();

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;                                // guarded by mutex_
    bool ended_ = false;                                    // guarded by mutex_
    std::shared_ptr<composition::ExportSession> session_;   // guarded by mutex_
    std::vector<std::shared_ptr<dispatch::Queue>> queues_;  // guarded by mutex_
};

}  // namespace glimra::smart_canvas
