#include "platform/net/network_context.h"

#include "platform/net/network_core.h"

namespace glimra::net {

NetworkContext::NetworkContext() : core_(std::make_shared<detail::NetworkCore>()) {
  // The thread keeps the core alive by itself, so it may outlive this object when it is destroyed
  // from one of its own callbacks.
  thread_ = std::thread([core = core_] { core->run(); });
}

NetworkContext::~NetworkContext() { stop(); }

void NetworkContext::post(std::function<void()> task) { core_->post(std::move(task)); }

bool NetworkContext::isNetworkThread() const { return core_->isNetworkThread(); }

void NetworkContext::stop() {
  core_->beginStop();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

}  // namespace glimra::net
