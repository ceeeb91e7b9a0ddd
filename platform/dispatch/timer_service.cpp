/*
 * Keeps timers ordered by due time and hands their callbacks to queues. A timer thread sleeps in
 * waitUntilDue(), collects timers with takeDue() and passes each to fire(), which posts to the
 * target queue, where runFiring() decides whether the task still runs. The mutex guards the
 * schedule, while the active flag is atomic, so a cancel also reaches a firing that is already
 * queued.
 */
#include "platform/dispatch/timer_service.h"

namespace glimra::dispatch::detail {
namespace {

void runFiring(TimerState& state) {
    // A dispatcher that has gone away takes its timers with it, even firings already queued on a
    // main loop that outlives it.
    if (state.service.expired())
        return;
    if (state.interval == Duration::zero()) {
        // Claims the single run: a cancel that came first leaves false here, and the task is
        // skipped.
        if (!state.active.exchange(false))
            return;
        // Let go of whatever the callback captured as soon as it has run.
        Task task = std::move(state.task);
        state.task = nullptr;
        task();
    } else if (state.active.load()) {
        state.task();
    }
}

}  // namespace

TimerService::~TimerService() {
    for (auto& [key, state] : timers_) {
        state->active = false;
        state->scheduled = false;
    }
}

std::shared_ptr<TimerState> TimerService::add(Duration due, Duration interval, Queue& target, Task task) {
    auto state = std::make_shared<TimerState>();
    state->task = std::move(task);
    state->interval = interval;
    // Held weakly, so a state kept by a handle or a queued firing does not keep the service alive.
    state->service = weak_from_this();
    // A shared queue is held weakly and may go before its timer; one without shared ownership is
    // kept as a plain pointer and must outlive the timer.
    if (auto shared = target.weak_from_this().lock()) {
        state->sharedTarget = shared;
    } else {
        state->fixedTarget = &target;
    }
    {
        std::lock_guard lock(mutex_);
        state->due = due;
        // The id separates timers due at the same moment, which then come out in the order they
        // were added.
        state->id = nextId_++;
        insertLocked(state);
    }
    // The new timer may be due before the one the thread is sleeping for.
    changed_.notify_all();
    return state;
}

void TimerService::insertLocked(const std::shared_ptr<TimerState>& state) {
    timers_.emplace(Key{state->due, state->id}, state);
    state->scheduled = true;
}

void TimerService::cancel(TimerState& state) {
    state.active = false;
    std::shared_ptr<TimerState> removed;  // released outside the lock: its task may do anything
    {
        std::lock_guard lock(mutex_);
        // A one-shot already taken has no entry left; clearing active above is what stops its
        // queued firing.
        if (!state.scheduled)
            return;
        auto it = timers_.find(Key{state.due, state.id});
        if (it != timers_.end()) {
            removed = std::move(it->second);
            timers_.erase(it);
        }
        state.scheduled = false;
    }
    changed_.notify_all();
}

std::optional<Duration> TimerService::nextDue() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty())
        return std::nullopt;
    return timers_.begin()->first.first;
}

std::shared_ptr<TimerState> TimerService::takeDue(Duration now, bool skipMissed) {
    std::lock_guard lock(mutex_);
    if (timers_.empty() || timers_.begin()->first.first > now)
        return nullptr;
    auto node = timers_.extract(timers_.begin());
    std::shared_ptr<TimerState> state = std::move(node.mapped());
    state->scheduled = false;
    if (state->interval > Duration::zero()) {
        Duration next = addSaturating(state->due, state->interval);
        if (skipMissed && next <= now) {
            // Jumps to the first tick after now, keeping the rhythm: due 100, interval 10, now 135
            // gives next 110, then 110 + 10 * (25 / 10 + 1) = 140.
            next = addSaturating(next, state->interval * ((now - next) / state->interval + 1));
        }
        state->due = next;
        insertLocked(state);
    }
    return state;
}

bool TimerService::waitUntilDue() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (timers_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const Duration due = timers_.begin()->first.first;
        if (std::chrono::steady_clock::now().time_since_epoch() >= due)
            return true;
        // The loop looks up the earliest timer again after each wake, since it may have been
        // cancelled or overtaken.
        changed_.wait_until(lock, std::chrono::steady_clock::time_point(due));
    }
    return false;
}

void TimerService::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

// False means the target queue is gone and the timer can be cancelled; a skipped firing still
// returns true.
bool TimerService::fire(const std::shared_ptr<TimerState>& state, bool coalesce) {
    std::shared_ptr<Queue> keepAlive;
    Queue* target = state->fixedTarget;
    if (!target) {
        keepAlive = state->sharedTarget.lock();
        target = keepAlive.get();
    }
    if (!target) {
        state->active = false;
        return false;
    }
    if (!state->active)
        return true;
    if (coalesce && state->firePending.exchange(true))
        return true;
    target->async([state] {
        // Cleared before the task runs, so a tick that falls due during a long run can queue one
        // more.
        state->firePending = false;
        runFiring(*state);
    });
    return true;
}

}  // namespace glimra::dispatch::detail
