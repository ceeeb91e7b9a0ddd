#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/net/network_queue.h"

namespace glimra::net {

namespace detail {
class NetworkCore;
}

// The network thread: one event loop on a thread of its own, started by the constructor. Every
// listener and connection made with it does its work and calls back on that thread; callers hop to
// their own queue from there.
//
// stop() closes every listener and connection (their close handlers run with operation_aborted),
// waits for the last callback to finish and joins the thread. After that no callback runs again;
// objects made with the context may still be held and released later, but do nothing. Calling
// stop() or destroying the context from a callback on the network thread is allowed: the thread
// then ends once the callback returns (and is joined later, see dispatch/leftover_threads.h), and
// stop() from any other thread still waits for that. stop() may be called from several threads at
// once.
class NetworkContext {
public:
    NetworkContext();
    ~NetworkContext();
    NetworkContext(const NetworkContext&) = delete;
    NetworkContext& operator=(const NetworkContext&) = delete;

    // Any thread. Runs the task on the network thread; dropped after stop().
    void post(std::function<void()> task);
    bool isNetworkThread() const;
    void stop();
    // Any thread. A handle that posts as post() does and stays safe to use after this context is
    // gone (see NetworkQueue): for threads that may outlive it.
    NetworkQueue queue() const { return NetworkQueue(core_); }

    const std::shared_ptr<detail::NetworkCore>& core() const { return core_; }

private:
    std::shared_ptr<detail::NetworkCore> core_;
    std::mutex threadMutex_;
    std::thread thread_;
};

}  // namespace glimra::net
