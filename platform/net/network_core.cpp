#include "platform/net/network_core.h"

#include <exception>
#include <string>
#include <vector>

#include "platform/foundation/log.h"

namespace glimra::net::detail {

void logCallbackException(std::string_view callback) {
    std::string what = "an exception that is not a std::exception";
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    logMessage(LogCategory::network, "A " + std::string(callback) + " threw: " + what);
}

NetworkCore::NetworkCore() : work_(asio::make_work_guard(io_)) {}

void NetworkCore::dispatch(std::function<void()> task) {
    if (isNetworkThread()) {
        task();
        return;
    }
    post(std::move(task));
}

void NetworkCore::post(std::function<void()> task) {
    // Under the lock: run() sets finished_ under it before destroying the queue, so nothing posted
    // here can slip in after that and be left behind.
    std::lock_guard lock(mutex_);
    if (finished_)
        return;
    asio::post(io_, std::move(task));
}

bool NetworkCore::isStopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

std::uint64_t NetworkCore::registerClosable(std::weak_ptr<Closable> closable) {
    std::lock_guard lock(mutex_);
    if (stopping_)
        return 0;
    const std::uint64_t id = nextId_++;
    closables_.emplace(id, std::move(closable));
    return id;
}

void NetworkCore::unregisterClosable(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    closables_.erase(id);
}

void NetworkCore::run() {
    threadId_ = std::this_thread::get_id();
    for (;;) {
        try {
            io_.run();
            break;
        } catch (...) {
            // A handler threw; nothing is meant to. Keep serving the others.
            logCallbackException("network handler");
        }
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    // Handlers still queued (posted while the last ones finished) may own connections that own a
    // reference to this core; destroying them here breaks that cycle.
    io_.shutdown();
    threadId_ = std::thread::id();
    {
        std::lock_guard lock(mutex_);
        drained_ = true;
    }
    finishedChanged_.notify_all();
}

void NetworkCore::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    finishedChanged_.wait(lock, [this] { return drained_; });
}

void NetworkCore::beginStop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
        if (finished_)
            return;
        asio::post(io_, [this] { closeAll(); });
    }
    // Without the guard run() returns as soon as the closes above and their handlers are done.
    work_.reset();
}

void NetworkCore::closeAll() {
    std::vector<std::shared_ptr<Closable>> open;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, weak] : closables_) {
            if (auto strong = weak.lock())
                open.push_back(std::move(strong));
        }
        closables_.clear();
    }
    for (auto& closable : open)
        closable->closeForStop();
}

}  // namespace glimra::net::detail
