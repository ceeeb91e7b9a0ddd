/*
 * Forwards tasks to the core it shares ownership of; a queue without a core drops them in post().
 */
#include "platform/net/network_queue.h"

#include <utility>

#include "platform/net/network_core.h"

namespace glimra::net {

NetworkQueue::NetworkQueue(std::shared_ptr<detail::NetworkCore> core) : core_(std::move(core)) {}

void NetworkQueue::post(std::function<void()> task) const {
    if (core_)
        core_->post(std::move(task));
}

}  // namespace glimra::net
