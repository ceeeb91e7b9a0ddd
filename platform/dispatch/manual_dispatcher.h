#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/dispatch/dispatcher.h"

namespace glimra::dispatch {

namespace detail {
class TimerService;
}

class ManualClock final : public Clock {
public:
    Duration now() const override { return Duration(ticks_.load()); }
    void set(Duration time) { ticks_.store(time.count()); }

private:
    std::atomic<Duration::rep> ticks_{0};
};

// A dispatcher for tests: time starts at zero and moves only in advance(); tasks run only in
// drain(), drainMain() and advance(), on the calling thread; nothing sleeps.
//
// The thread that constructs it is the main thread. It stays the main thread while a main-queue
// task runs, but not while a serial-queue task runs, so main-thread assertions behave as they do
// in the app. Tasks may be posted from any thread; the drive functions belong to the main thread
// and must not be called from inside a task.
//
// Pending tasks run in the order they were posted, across all queues. Timers due at the same
// instant fire in the order they were created. Tasks still queued when a queue or the dispatcher
// goes are dropped without running.
class ManualDispatcher final : public Dispatcher {
public:
    ManualDispatcher();
    ~ManualDispatcher() override;
    ManualDispatcher(const ManualDispatcher&) = delete;
    ManualDispatcher& operator=(const ManualDispatcher&) = delete;

    Queue& mainQueue() override;
    std::shared_ptr<Queue> makeSerialQueue(std::string label) override;
    TimerHandle scheduleOnce(Duration delay, Queue& target, Task task) override;
    TimerHandle scheduleRepeating(Duration interval, Queue& target, Task task) override;
    const Clock& clock() const override { return clock_; }
    bool isMainThread() const override;

    Duration now() const { return clock_.now(); }
    // Runs what is pending, then moves time forward to each due time in turn: the clock reads the
    // due time while the timers due then fire and everything they cause runs. A repeating timer
    // due several times in the span fires each time. Ends with the clock at now() + by.
    void advance(Duration by);
    void advanceTo(Duration time);
    // For a task that takes time (a slow render): called from inside the task, moves the clock on by
    // `by` as if the task had run that long. Timers due meanwhile fire once each, as they would
    // towards a busy queue, and their tasks run after this one.
    void elapse(Duration by);
    // Runs tasks on every queue until none is pending; returns how many ran.
    size_t drain();
    // Runs main-queue tasks until the main queue is empty; serial queues keep theirs.
    size_t drainMain();
    size_t pendingTasks() const;

private:
    class ManualQueue;
    struct Core;
    size_t runTasks(bool mainOnly);

    std::shared_ptr<Core> core_;
    std::unique_ptr<ManualQueue> mainQueue_;
    ManualClock clock_;
    std::shared_ptr<detail::TimerService> timers_;
};

}  // namespace glimra::dispatch
