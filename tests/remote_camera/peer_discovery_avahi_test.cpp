/*
 * Browses and advertises through the same Avahi daemon, then connects a test phone to the port the
 * browser reported. Browse results are kept under a mutex, while work queued on the manual
 * dispatcher runs only when the test drains it. An unset or empty bus variable skips the test, as
 * does an error reported while the service is still not found.
 */
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Glimra/remote_camera/peer_discovery.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/environment.h"
#include "platform/net/avahi_discovery.h"
#include "tests/platform/net/system_bus.h"
#include "tests/remote_camera/pump.h"
#include "tests/support/test_phone_peer.h"

namespace glimra::remote_camera {
namespace {

using namespace std::chrono_literals;

// The real advertiser, on the private daemon the test script runs in a network namespace of its own.
TEST(PeerDiscoveryAvahi, APhoneFindsTheServiceAndConnectsToTheBrowsedPort) {
    const auto bus = environmentValue("GLIMRA_TEST_DBUS_SYSTEM_BUS");
    if (!bus || bus->empty()) {
        GTEST_SKIP() << "GLIMRA_TEST_DBUS_SYSTEM_BUS is not set: no private Avahi daemon to talk to "
                        "(scripts/test starts one with scripts/lib/discovery.sh)";
    }
    net::testing::SystemBus systemBus(*bus);
    dispatch::ManualDispatcher dispatcher;
    net::NetworkContext network;
    const net::AvahiOptions quick{200ms, 400ms};

    std::mutex mutex;
    std::optional<net::DiscoveredService> found;
    // The process id sets this run's service apart from others on the daemon: process 4321
    // advertises and looks for "Glimra Desk 4321".
    const std::string name = "Glimra Desk " + std::to_string(getpid());
    auto browser = net::makeAvahiBrowser(
        [&](const net::BrowseEvent& event) {
            std::lock_guard lock(mutex);
            if (event.kind == net::BrowseEventKind::added && event.service.name == name)
                found = event.service;
        },
        quick);
    browser->browse("_glimracam._tcp");

    PeerDiscoveryOptions options;
    options.listener.bindAddress = "127.0.0.1";
    options.serviceName = name;
    auto discovery = PeerDiscovery::make(
        dispatcher, network,
        [&](net::ServiceAdvertiser::EventHandler onEvent) {
            return net::makeAvahiAdvertiser(std::move(onEvent), quick);
        },
        options);
    std::vector<std::shared_ptr<CameraLinkConnection>> connected;
    discovery->setOnPeerConnected([&](const std::shared_ptr<CameraLinkConnection>& c) { connected.push_back(c); });
    discovery->startAdvertising();

    const auto pump = [&](auto predicate) { return testing::pumpUntil([&] { dispatcher.drain(); }, predicate); };
    // Either outcome ends the wait, so a daemon that does not answer leads to the skip below
    // instead of a timeout. An error does not matter once the service has been found.
    ASSERT_TRUE(pump([&] {
        std::lock_guard lock(mutex);
        return found.has_value() || discovery->errorMessage().value().has_value();
    }));
    if (!found)
        GTEST_SKIP() << "the Avahi daemon on " << *bus << " does not answer: " << *discovery->errorMessage().value();
    EXPECT_EQ(found->type, "_glimracam._tcp");
    // The browsed port must be the one the listener really got, as the phone below is told no
    // other.
    EXPECT_EQ(found->port, *discovery->port());
    EXPECT_TRUE(found->txt.empty());

    testing::TestPhonePeer phone;
    ASSERT_FALSE(phone.connect(found->port));
    ASSERT_FALSE(phone.sendCameraInfo());  // a connection counts once it has said something
    EXPECT_TRUE(pump([&] { return connected.size() == 1; }));

    // Both ends stop before the last drain, so callbacks already queued run while the locals they
    // refer to still exist.
    discovery->stopAdvertising();
    browser->stopBrowsing();
    dispatcher.drain();
    network.stop();
}

}  // namespace
}  // namespace glimra::remote_camera
