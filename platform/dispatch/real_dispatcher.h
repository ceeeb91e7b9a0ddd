#pragma once

#include <memory>
#include <thread>

#include "platform/dispatch/dispatcher.h"

namespace glimra::dispatch {

namespace detail {
class QueueRegistry;
class TimerService;
}  // namespace detail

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
// Serial queues belong to whoever holds them: when the last reference to one goes, the task in
// progress finishes, the tasks still waiting are dropped without running, and its thread is joined.
// Where that last reference goes inside one of its own tasks, the thread ends once that task
// returns and is joined later (see leftover_threads.h): at the latest when a dispatcher ends.
//
// The dispatcher's end (end(), or its destruction) stops the timer thread, whose timers never fire
// again, and ends every serial queue it made that is still held: the task under way on each is
// waited for, the tasks waiting are dropped. No task of its queues runs after that, so none posts
// to the main queue, or reaches the dispatcher, once it has gone. From the end on, what is posted to its
// queues is dropped, and a queue made then drops everything. Threads of other kinds that post to
// the main queue must be joined before the dispatcher goes.
class RealDispatcher final : public Dispatcher {
public:
    // The executor must outlive the dispatcher.
    explicit RealDispatcher(MainExecutor& mainExecutor);
    // Ends the dispatcher.
    ~RealDispatcher() override;
    RealDispatcher(const RealDispatcher&) = delete;
    RealDispatcher& operator=(const RealDispatcher&) = delete;

    Queue& mainQueue() override;
    std::shared_ptr<Queue> makeSerialQueue(std::string label) override;
    TimerHandle scheduleOnce(Duration delay, Queue& target, Task task) override;
    TimerHandle scheduleRepeating(Duration interval, Queue& target, Task task) override;
    const Clock& clock() const override { return clock_; }
    bool isMainThread() const override;

    // Ends the dispatcher as described above; a second call does nothing more. Main thread (never from
    // a task of its serial queues, which would wait for itself).
    void end();

private:
    class MainQueue;
    void runTimers();

    MainExecutor& mainExecutor_;
    std::unique_ptr<MainQueue> mainQueue_;
    SteadyClock clock_;
    std::shared_ptr<detail::TimerService> timers_;
    std::unique_ptr<detail::QueueRegistry> queues_;
    std::thread timerThread_;
};

}  // namespace glimra::dispatch
