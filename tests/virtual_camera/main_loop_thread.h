#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/dispatch/run_loop_main_executor.h"

namespace glimra::virtual_camera::testing {

// A main thread of its own running a plain run loop, as the camera program's main thread does, for
// code that must run its main-queue work while the test thread waits on the network.
class MainLoopThread {
public:
    MainLoopThread() {
        thread_ = std::thread([this] {
            dispatch::RunLoopMainExecutor loop;
            {
                std::lock_guard lock(mutex_);
                loop_ = &loop;
            }
            ready_.notify_all();
            loop.run();
            loop.runPending();
            // The loop stays until quit() has returned on the other thread.
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return released_; });
        });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return loop_ != nullptr; });
    }
    ~MainLoopThread() {
        loop_->quit();
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        ready_.notify_all();
        thread_.join();
    }
    MainLoopThread(const MainLoopThread&) = delete;
    MainLoopThread& operator=(const MainLoopThread&) = delete;

    dispatch::MainExecutor& executor() { return *loop_; }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    dispatch::RunLoopMainExecutor* loop_ = nullptr;
    bool released_ = false;
    std::thread thread_;
};

}  // namespace glimra::virtual_camera::testing
