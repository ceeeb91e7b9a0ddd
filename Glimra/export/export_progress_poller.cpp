/*
 * Polls with a chain of one-shot timers: each look reports the progress and then plans its
 * successor, so looks never overlap and a slow report delays the next one. The poller and its
 * timers meet in a shared State whose mutex guards the two flags and the pending timer; the report
 * itself runs without the lock.
 */
#include "Glimra/export/export_progress_poller.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace glimra::exporter {

// A look may have taken its reference but not yet the mutex when the poller is destroyed. That
// reference keeps the mutex valid, and the look then finds polling false and returns.
struct ExportProgressPoller::State {
    State(dispatch::Dispatcher& dispatcher, std::weak_ptr<const MovieExportSession> session, Report report)
        : dispatcher(dispatcher),
          queue(dispatcher.makeSerialQueue("glimra.export.progress")),
          session(std::move(session)),
          report(std::move(report)) {}

    dispatch::Dispatcher& dispatcher;
    const std::shared_ptr<dispatch::Queue> queue;
    const std::weak_ptr<const MovieExportSession> session;
    const Report report;

    mutable std::mutex mutex;
    std::condition_variable reportReturned;
    bool polling = true;     // false once ended or cancelled
    bool reporting = false;  // a look is under way
    dispatch::TimerHandle next;
};

dispatch::TimerHandle ExportProgressPoller::planLook(const std::shared_ptr<State>& state) {
    // The state keeps the timer's handle, so the callback refers back to it only weakly.
    std::weak_ptr<State> weak = state;
    return state->dispatcher.scheduleOnce(kInterval, *state->queue, [weak = std::move(weak)] { look(weak); });
}

void ExportProgressPoller::look(const std::weak_ptr<State>& weakState) {
    const std::shared_ptr<State> state = weakState.lock();
    if (!state)
        return;
    {
        std::lock_guard lock(state->mutex);
        if (!state->polling)
            return;
        // Set under the same lock as the check above: cancel() either sees this look and waits for
        // it, or makes it return before it reports.
        state->reporting = true;
    }
    bool goOn = false;
    if (const std::shared_ptr<const MovieExportSession> session = state->session.lock()) {
        if (state->report)
            state->report(static_cast<double>(session->progress()));
        // Read after the report, so the look that finds the session ended still hands on its last
        // progress.
        goOn = !isFinalStatus(session->status());
    }
    dispatch::TimerHandle next = goOn ? planLook(state) : dispatch::TimerHandle();
    {
        std::lock_guard lock(state->mutex);
        state->reporting = false;
        if (!goOn)
            state->polling = false;
        else if (state->polling)
            state->next = std::move(next);
        state->reportReturned.notify_all();
    }
    // A look planned after a cancellation is dropped here, outside the lock.
}

ExportProgressPoller::ExportProgressPoller(dispatch::Dispatcher& dispatcher,
                                           std::weak_ptr<const MovieExportSession> session, Report report)
    : state_(std::make_shared<State>(dispatcher, std::move(session), std::move(report))) {
    dispatch::TimerHandle first = planLook(state_);
    std::lock_guard lock(state_->mutex);
    state_->next = std::move(first);
}

ExportProgressPoller::~ExportProgressPoller() {
    cancel();
}

void ExportProgressPoller::cancel() {
    dispatch::TimerHandle pending;
    {
        std::unique_lock lock(state_->mutex);
        state_->polling = false;
        // The wait releases the mutex, which the running look needs to clear the flag.
        state_->reportReturned.wait(lock, [this] { return !state_->reporting; });
        pending = std::move(state_->next);
    }
    pending.cancel();
}

bool ExportProgressPoller::isPolling() const {
    std::lock_guard lock(state_->mutex);
    return state_->polling;
}

}  // namespace glimra::exporter
