/*
 * Holds the lock just long enough to read or change the shared state; cancelling a session and
 * joining threads happen after it is released, so those threads can still call in. end() builds on
 * cancel() and then closes the control to later keeps.
 */
#include "Glimra/smart_canvas/core/canvas_export_control.h"

#include <utility>

namespace glimra::smart_canvas {

void CanvasExportControl::cancel() {
    std::shared_ptr<composition::ExportSession> session;
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
        // This copy keeps the session alive for the call below, even if end() moves the member out
        // meanwhile.
        session = session_;
    }
    if (session)
        session->cancel();
}

bool CanvasExportControl::isCancelled() const {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

bool CanvasExportControl::keep(std::shared_ptr<dispatch::Queue> queue) {
    const std::lock_guard lock(mutex_);
    // A cancelled control still takes a queue; only end() closes it to queues.
    if (ended_)
        return false;
    queues_.push_back(std::move(queue));
    return true;
}

bool CanvasExportControl::keep(std::shared_ptr<composition::ExportSession> session) {
    const std::lock_guard lock(mutex_);
    if (cancelled_ || ended_)
        return false;
    session_ = std::move(session);
    return true;
}

void CanvasExportControl::end() {
    cancel();
    std::shared_ptr<composition::ExportSession> session;
    std::vector<std::shared_ptr<dispatch::Queue>> queues;
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        // Moving out leaves the members empty, so a second end() finds nothing to join.
        session = std::move(session_);
        queues = std::move(queues_);
    }
    // The session first: its thread is joined here, then each queue's.
    session.reset();
    queues.clear();
}

}  // namespace glimra::smart_canvas
