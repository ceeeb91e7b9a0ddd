#pragma once

#include <functional>
#include <memory>

namespace glimra::net {

namespace detail {
class NetworkCore;
}

// A way onto a network context's thread that may be held longer than the context itself: by a
// worker that answers the network thread from a thread of its own, say, and may finish after the
// context has stopped or gone. A task posted once the context has stopped is dropped unrun.
// Copyable; one made with the default constructor drops every task.
// Thread: any.
class NetworkQueue {
public:
    NetworkQueue() = default;
    explicit NetworkQueue(std::shared_ptr<detail::NetworkCore> core);

    // Runs the task on the network thread, after what was posted before it; dropped when the
    // context has stopped.
    void post(std::function<void()> task) const;

private:
    std::shared_ptr<detail::NetworkCore> core_;
};

}  // namespace glimra::net
