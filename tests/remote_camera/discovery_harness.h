#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/peer_discovery.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/net/local_service_registry.h"
#include "tests/remote_camera/pump.h"

namespace glimra::testing {

// A manual dispatcher, the network thread and an in-process service registry, for tests of the
// discovery and of what is built on it. Listeners bind to 127.0.0.1.
class DiscoveryHarness : public ::testing::Test {
protected:
    void TearDown() override { network_.stop(); }

    std::shared_ptr<remote_camera::PeerDiscovery> makeDiscovery(remote_camera::PeerDiscoveryOptions options = {}) {
        options.listener.bindAddress = "127.0.0.1";
        return remote_camera::PeerDiscovery::make(
            dispatcher_, network_,
            [this](net::ServiceAdvertiser::EventHandler onEvent) {
                return registry_.makeAdvertiser(std::move(onEvent));
            },
            options);
    }

    // Runs main-thread work and the registry's events until the condition holds.
    template <typename Predicate>
    bool pump(Predicate predicate) {
        return pumpUntil(
            [this] {
                dispatcher_.drain();
                registry_.deliverPending();
                dispatcher_.drain();
            },
            predicate);
    }

    dispatch::ManualDispatcher dispatcher_;
    net::NetworkContext network_;
    net::LocalServiceRegistry registry_;
};

}  // namespace glimra::testing
