#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace glimra::dispatch {

using Task = std::function<void()>;
using Duration = std::chrono::steady_clock::duration;

namespace detail {
struct TimerState;
}

// A monotonic clock. Values only mean something relative to each other.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Duration now() const = 0;
};

// Somewhere to run tasks. Every queue runs its tasks one at a time, in the order they were
// posted. async() may be called from any thread.
//
// Serial queues are handed out as shared_ptr; timers aimed at them hold them weakly, so a timer
// whose queue has gone simply stops.
class Queue : public std::enable_shared_from_this<Queue> {
public:
    virtual ~Queue() = default;
    virtual void async(Task task) = 0;
    virtual const std::string& label() const = 0;
    // True while called from a task running on this queue (for the main queue: on the main thread).
    virtual bool isCurrent() const = 0;
};

// The application's main thread as something tasks can be posted to. The UI toolkit's event loop
// implements it in the app; RunLoopMainExecutor serves programs without one.
class MainExecutor {
public:
    virtual ~MainExecutor() = default;
    // Thread-safe. Runs the task later on the main thread; tasks run in the order they were posted.
    virtual void post(Task task) = 0;
    virtual bool isCurrentThread() const = 0;
};

// Owns one scheduled timer: destroying the handle or calling cancel() stops it. Once cancel() has
// returned the callback does not start again, even when its firing was already waiting on the
// target queue. A callback already running on another thread is not waited for; cancelling from
// the target queue itself (the usual case) is therefore exact.
class [[nodiscard]] TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerState> state) : state_(std::move(state)) {}
    TimerHandle(TimerHandle&& other) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel();
    // False once cancelled, and for a one-shot timer once its callback has started.
    bool isActive() const;

private:
    std::shared_ptr<detail::TimerState> state_;
};

// Queues, timers and the clock the app runs on. Code takes a Dispatcher& so that tests can hand
// it a ManualDispatcher and drive time themselves.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;

    virtual Queue& mainQueue() = 0;
    // A new queue whose tasks run one at a time, in order, off the main thread.
    virtual std::shared_ptr<Queue> makeSerialQueue(std::string label) = 0;

    // Runs the task on the target queue after the delay (a negative delay counts as zero; one that
    // reaches past the clock's range, such as Duration::max(), never comes due).
    virtual TimerHandle scheduleOnce(Duration delay, Queue& target, Task task) = 0;
    // Runs the task on the target queue every interval, the first time one interval from now.
    // Intervals below kMinimumInterval are raised to it.
    virtual TimerHandle scheduleRepeating(Duration interval, Queue& target, Task task) = 0;

    virtual const Clock& clock() const = 0;
    virtual bool isMainThread() const = 0;

    static constexpr Duration kMinimumInterval = std::chrono::milliseconds(1);
};

// For main-thread assertions in objects that must not keep the dispatcher itself.
inline std::function<bool()> mainThreadCheck(const Dispatcher& dispatcher) {
    return [&dispatcher] { return dispatcher.isMainThread(); };
}

}  // namespace glimra::dispatch
