#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dispatch/dispatcher.h"

namespace glimra::dispatch {

// A main loop for programs without a UI toolkit: the thread that constructs it is the main
// thread, and run() there processes posted tasks until quit().
class RunLoopMainExecutor final : public MainExecutor {
public:
    RunLoopMainExecutor();
    // Tasks still queued are dropped without running.
    ~RunLoopMainExecutor() override;

    void post(Task task) override;
    bool isCurrentThread() const override;

    // Main thread only. Returns once quit() has been called, also when that happened before run()
    // started; it then clears the request so the loop can be run again. Tasks still queued stay
    // queued for the next run() or runPending().
    void run();
    // Any thread, including from a task. The task in progress finishes first.
    void quit();
    // Main thread only. Runs the tasks queued at the time of the call, not the ones they post, and
    // returns how many ran.
    size_t runPending();

    size_t pendingTasks() const;

private:
    const std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool quitRequested_ = false;
};

}  // namespace glimra::dispatch
