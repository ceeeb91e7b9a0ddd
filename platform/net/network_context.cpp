#include "platform/net/network_context.h"

#include <utility>

#include "platform/dispatch/leftover_threads.h"
#include "platform/net/network_core.h"

namespace glimra::net {

NetworkContext::NetworkContext() : core_(std::make_shared<detail::NetworkCore>()) {
    // The thread keeps the core alive by itself, so it may outlive this object when it is destroyed
    // from one of its own callbacks.
    thread_ = std::thread([core = core_] { core->run(); });
}

NetworkContext::~NetworkContext() {
    stop();
}

void NetworkContext::post(std::function<void()> task) {
    core_->post(std::move(task));
}

bool NetworkContext::isNetworkThread() const {
    return core_->isNetworkThread();
}

void NetworkContext::stop() {
    core_->beginStop();
    // The first caller takes the thread; another one, or a later one, waits for the loop to end all
    // the same, unless it is itself a callback on the network thread.
    std::thread thread;
    {
        std::lock_guard lock(threadMutex_);
        thread = std::move(thread_);
    }
    const bool onNetworkThread =
        thread.joinable() ? thread.get_id() == std::this_thread::get_id() : core_->isNetworkThread();
    if (onNetworkThread) {
        // The loop ends once this callback returns; the thread is joined after that.
        if (thread.joinable())
            dispatch::joinLater(std::move(thread), nullptr);
        return;
    }
    if (thread.joinable())
        thread.join();
    core_->waitUntilFinished();
}

}  // namespace glimra::net
