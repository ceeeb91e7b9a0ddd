/*
 * Runs posted tasks one at a time, in posting order, on the thread that constructed the object.
 * Any thread may add to the queue; run() sleeps until there is a task or a quit request, while
 * runPending() works through what is there without waiting. One mutex guards the queue and the
 * quit flag, and it is released while a task runs, so a task can itself post or quit.
 */
#include "platform/dispatch/run_loop_main_executor.h"

#include <cassert>

namespace glimra::dispatch {

RunLoopMainExecutor::RunLoopMainExecutor() : mainThread_(std::this_thread::get_id()) {}

RunLoopMainExecutor::~RunLoopMainExecutor() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(tasks_);
    }
    // Destroyed outside the lock: a task's captures may post again while they go.
}

void RunLoopMainExecutor::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

bool RunLoopMainExecutor::isCurrentThread() const {
    return std::this_thread::get_id() == mainThread_;
}

void RunLoopMainExecutor::run() {
    assert(isCurrentThread());
    std::unique_lock lock(mutex_);
    for (;;) {
        // Quit is tested before the queue, so tasks waiting behind it stay for a later call.
        wake_.wait(lock, [this] { return quitRequested_ || !tasks_.empty(); });
        if (quitRequested_)
            break;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // captures go before the lock is taken again
        lock.lock();
    }
    quitRequested_ = false;
}

void RunLoopMainExecutor::quit() {
    {
        std::lock_guard lock(mutex_);
        quitRequested_ = true;
    }
    wake_.notify_one();
}

size_t RunLoopMainExecutor::runPending() {
    assert(isCurrentThread());
    std::deque<Task> batch;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole queue fixes the batch: if its one task posts another, this returns 1
        // and the new one stays queued.
        batch.swap(tasks_);
    }
    size_t count = 0;
    while (!batch.empty()) {
        Task task = std::move(batch.front());
        batch.pop_front();
        task();
        ++count;
    }
    return count;
}

size_t RunLoopMainExecutor::pendingTasks() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace glimra::dispatch
