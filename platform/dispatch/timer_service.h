#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/dispatch/dispatcher.h"

// The timer bookkeeping both dispatchers share. Not part of the public interface.
namespace glimra::dispatch::detail {

class TimerService;

// a + b, pinned to the ends of the range instead of wrapping: a due time of now + Duration::max()
// stays in the far future.
inline Duration addSaturating(Duration a, Duration b) {
    Duration::rep sum = 0;
    if (__builtin_add_overflow(a.count(), b.count(), &sum)) {
        return b > Duration::zero() ? Duration::max() : Duration::min();
    }
    return Duration(sum);
}

struct TimerState {
    Task task;
    Duration interval{};  // zero for a one-shot timer
    std::atomic<bool> active{true};
    std::atomic<bool> firePending{false};
    std::weak_ptr<TimerService> service;
    // The main queue lives as long as its dispatcher and is held directly; serial queues weakly.
    Queue* fixedTarget = nullptr;
    std::weak_ptr<Queue> sharedTarget;
    // Guarded by the service's mutex.
    Duration due{};
    uint64_t id = 0;
    bool scheduled = false;
};

// Timers ordered by due time, ties in creation order. Every member is thread-safe.
class TimerService : public std::enable_shared_from_this<TimerService> {
public:
    ~TimerService();

    std::shared_ptr<TimerState> add(Duration due, Duration interval, Queue& target, Task task);
    void cancel(TimerState& state);

    std::optional<Duration> nextDue() const;
    // Removes the earliest timer due at or before now. A repeating timer goes back in one interval
    // later; with skipMissed, due times already in the past are skipped rather than caught up.
    std::shared_ptr<TimerState> takeDue(Duration now, bool skipMissed);

    // Blocks until the earliest timer is due on the steady clock; false once stop() was called.
    bool waitUntilDue();
    void stop();

    // Posts the callback to the timer's target queue. With coalesce, a firing is skipped while the
    // previous one still waits on the queue, so a busy queue does not collect a backlog of ticks.
    // False when the target queue no longer exists; the timer is then inactive.
    static bool fire(const std::shared_ptr<TimerState>& state, bool coalesce);

private:
    using Key = std::pair<Duration, uint64_t>;
    void insertLocked(const std::shared_ptr<TimerState>& state);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, std::shared_ptr<TimerState>> timers_;
    uint64_t nextId_ = 0;
    bool stopping_ = false;
};

}  // namespace glimra::dispatch::detail
