#pragma once

// Internal to platform/net: the io_context behind a NetworkContext, shared by every socket made
// through it so that it outlives them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include <asio.hpp>

namespace glimra::net::detail {

// Inside a catch block: logs the exception a callback of the application threw.
void logCallbackException(std::string_view callback);

// Runs an application callback from the network layer's own handlers: an exception it throws is
// logged and must not unwind through the layer's bookkeeping. Returns false when it threw.
template <typename F>
bool callSafely(std::string_view callback, F&& f) {
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        logCallbackException(callback);
        return false;
    }
}

// Something the context closes when it stops: listeners and connections.
class Closable {
public:
    virtual ~Closable() = default;
    // On the network thread.
    virtual void closeForStop() = 0;
};

class NetworkCore {
public:
    NetworkCore();
    NetworkCore(const NetworkCore&) = delete;
    NetworkCore& operator=(const NetworkCore&) = delete;

    asio::io_context& io() { return io_; }

    // Runs the task on the network thread: inline when already there, queued otherwise. Once the
    // network thread has finished, tasks are dropped without running.
    void dispatch(std::function<void()> task);
    void post(std::function<void()> task);

    bool isNetworkThread() const { return std::this_thread::get_id() == threadId_.load(); }
    bool isStopping() const;

    // Returns 0, and registers nothing, once stopping has begun.
    std::uint64_t registerClosable(std::weak_ptr<Closable> closable);
    void unregisterClosable(std::uint64_t id);

    // The body of the network thread: runs until stop has begun and the last handler has finished,
    // then destroys whatever handlers are still queued.
    void run();
    // Any thread. Closes every registered closable on the network thread and lets run() return.
    void beginStop();
    // Not on the network thread. Returns once run() has returned.
    void waitUntilFinished();

private:
    // shutdown() destroys queued handlers without running them; it is protected in io_context.
    class IoContext : public asio::io_context {
    public:
        using asio::io_context::shutdown;
    };

    void closeAll();

    IoContext io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::atomic<std::thread::id> threadId_{};
    mutable std::mutex mutex_;
    bool stopping_ = false;
    bool finished_ = false;
    // Set once run() has destroyed the last handler.
    bool drained_ = false;
    std::condition_variable finishedChanged_;
    std::uint64_t nextId_ = 1;
    std::unordered_map<std::uint64_t, std::weak_ptr<Closable>> closables_;
};

}  // namespace glimra::net::detail
