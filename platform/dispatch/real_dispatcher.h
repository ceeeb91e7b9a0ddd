#pragma once

#include <memory>
#include <thread>

#include "platform/dispatch/dispatcher.h"

namespace glimra::dispatch {

namespace detail {
class TimerService;
}

// A serial queue with a thread of its own, for code that needs one background queue and no
// dispatcher (RealDispatcher::makeSerialQueue makes its queues this way).
std::shared_ptr<Queue> makeThreadQueue(std::string label);

class SteadyClock final : public Clock {
public:
    Duration now() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
};

// The production dispatcher. Each serial queue has a thread of its own; timers wait on one timer
// thread and post their callbacks to the target queue. A repeating timer that falls behind skips
// the ticks it missed, and posts no new tick while the previous one still waits on its queue.
//
// Destroying the dispatcher stops the timer thread; its timers never fire again. Serial queues
// belong to whoever holds them and keep working: when the last reference to one goes, the task
// in progress finishes, the tasks still waiting are dropped without running, and its thread is
// joined. Where that last reference goes inside one of its own tasks, the thread ends once that
// task returns and is joined later (see leftover_threads.h): at the latest when a dispatcher is
// destroyed, which waits for every such thread.
class RealDispatcher final : public Dispatcher {
public:
    // The executor must outlive the dispatcher.
    explicit RealDispatcher(MainExecutor& mainExecutor);
    ~RealDispatcher() override;
    RealDispatcher(const RealDispatcher&) = delete;
    RealDispatcher& operator=(const RealDispatcher&) = delete;

    Queue& mainQueue() override;
    std::shared_ptr<Queue> makeSerialQueue(std::string label) override;
    TimerHandle scheduleOnce(Duration delay, Queue& target, Task task) override;
    TimerHandle scheduleRepeating(Duration interval, Queue& target, Task task) override;
    const Clock& clock() const override { return clock_; }
    bool isMainThread() const override;

private:
    class MainQueue;
    void runTimers();

    MainExecutor& mainExecutor_;
    std::unique_ptr<MainQueue> mainQueue_;
    SteadyClock clock_;
    std::shared_ptr<detail::TimerService> timers_;
    std::thread timerThread_;
};

}  // namespace glimra::dispatch
