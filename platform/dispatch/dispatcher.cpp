#include "platform/dispatch/dispatcher.h"

#include "platform/dispatch/timer_service.h"

namespace glimra::dispatch {

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void TimerHandle::cancel() {
    if (!state_)
        return;
    // Keep the state to ourselves before touching it: cancel() may run inside this timer's own
    // callback, and whatever it calls may reach this handle again.
    std::shared_ptr<detail::TimerState> state = std::move(state_);
    state->active = false;
    if (auto service = state->service.lock())
        service->cancel(*state);
}

bool TimerHandle::isActive() const {
    return state_ && state_->active.load();
}

}  // namespace glimra::dispatch
