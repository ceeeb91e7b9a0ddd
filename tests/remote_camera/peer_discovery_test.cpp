#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/peer_discovery.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/net/local_service_registry.h"
#include "tests/remote_camera/discovery_harness.h"
#include "tests/remote_camera/log_capture.h"
#include "tests/remote_camera/pump.h"
#include "tests/support/test_phone_peer.h"

namespace glimra::remote_camera {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::TestPhonePeer;

class PeerDiscoveryTest : public testing::DiscoveryHarness {
protected:
    std::shared_ptr<PeerDiscovery> makeRecordedDiscovery(PeerDiscoveryOptions options = {}) {
        options.serviceName = "Test Desk";
        auto discovery = makeDiscovery(options);
        discovery->setOnStatusChanged([this](const std::string& status) { statuses_.push_back(status); });
        discovery->setOnPeerConnected(
            [this](const std::shared_ptr<CameraLinkConnection>& connection) { connected_.push_back(connection); });
        discovery->setOnPeerDisconnected([this](const Uuid& id) { disconnected_.push_back(id); });
        return discovery;
    }

    std::vector<std::string> statuses_;
    std::vector<std::shared_ptr<CameraLinkConnection>> connected_;
    std::vector<Uuid> disconnected_;
};

TEST_F(PeerDiscoveryTest, ListensOnceAndAdvertisesTheServiceWhereItListens) {
    LogCapture log;
    std::vector<net::BrowseEvent> found;
    auto browser = registry_.makeBrowser([&](const net::BrowseEvent& event) { found.push_back(event); });
    browser->browse("_glimracam._tcp");

    auto discovery = makeRecordedDiscovery();
    discovery->startAdvertising();
    discovery->startAdvertising();
    ASSERT_TRUE(pump([&] { return !found.empty(); }));
    ASSERT_TRUE(discovery->port());
    EXPECT_TRUE(discovery->isAdvertising().value());
    EXPECT_EQ(discovery->errorMessage().value(), std::nullopt);
    EXPECT_EQ(statuses_, std::vector<std::string>{"Waiting for iPhone"});
    EXPECT_EQ(log.linesStartingWith("📡"),
              std::vector<std::string>{"📡 Glimra receiver listening on port " + std::to_string(*discovery->port())});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].service.name, "Test Desk");
    EXPECT_EQ(found[0].service.type, "_glimracam._tcp");
    EXPECT_EQ(found[0].service.port, *discovery->port());
    EXPECT_TRUE(found[0].service.txt.empty());
}

TEST_F(PeerDiscoveryTest, AnAdvertiserWithoutDaemonIsAnErrorWhileTheListenerStaysReady) {
    registry_.setAvailable(false);
    auto discovery = makeRecordedDiscovery();
    discovery->startAdvertising();
    ASSERT_TRUE(pump([&] { return discovery->errorMessage().value().has_value(); }));
    EXPECT_EQ(discovery->errorMessage().value()->rfind("Service advertising failed: ", 0), 0u);
    EXPECT_TRUE(discovery->isAdvertising().value());

    // Phones that know the address still get in.
    TestPhonePeer peer;
    ASSERT_FALSE(peer.connect(*discovery->port()));
    ASSERT_FALSE(peer.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return connected_.size() == 1; }));

    registry_.setAvailable(true);
    ASSERT_TRUE(pump([&] { return !discovery->errorMessage().value().has_value(); }));
    EXPECT_EQ(statuses_, std::vector<std::string>{"Waiting for iPhone"});
}

TEST_F(PeerDiscoveryTest, AListenerThatCannotListenIsStartedAgainUntilStopped) {
    // Something else holds the port.
    auto blocker = net::TcpListener::start(network_, {"127.0.0.1"}, [](std::shared_ptr<net::Connection>) {});
    ASSERT_TRUE(blocker.ok());
    PeerDiscoveryOptions options;
    options.listener.port = blocker.value()->port();
    auto discovery = makeRecordedDiscovery(options);
    discovery->startAdvertising();
    ASSERT_TRUE(pump([&] { return statuses_.size() == 1; }));
    EXPECT_EQ(statuses_.back(), "Connection listener failed");
    EXPECT_EQ(discovery->errorMessage().value()->rfind("Listener failed: ", 0), 0u);
    EXPECT_FALSE(discovery->isAdvertising().value());

    // Three seconds later it tries again, and again after each failure.
    dispatcher_.advance(2900ms);
    EXPECT_EQ(statuses_.size(), 1u);
    dispatcher_.advance(100ms);
    EXPECT_EQ(statuses_.size(), 2u);

    // Stopping withdraws the pending attempt.
    discovery->stopAdvertising();
    dispatcher_.advance(10s);
    EXPECT_EQ(statuses_.size(), 2u);

    // Once the port is free (the blocker closes on the network thread), a start or restart gets it.
    blocker.value().reset();
    discovery->startAdvertising();
    ASSERT_TRUE(pump([&] {
        dispatcher_.advance(3s);
        return discovery->isAdvertising().value();
    }));
    EXPECT_EQ(statuses_.back(), "Waiting for iPhone");
    EXPECT_EQ(discovery->errorMessage().value(), std::nullopt);
}

TEST_F(PeerDiscoveryTest, ListsPhonesInOrderOfArrivalAndStopCancelsThemAll) {
    LogCapture log;
    auto discovery = makeRecordedDiscovery();
    discovery->startAdvertising();
    ASSERT_TRUE(pump([&] { return discovery->isAdvertising().value(); }));
    TestPhonePeer first, second;
    ASSERT_FALSE(first.connect(*discovery->port()));
    ASSERT_FALSE(first.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return connected_.size() == 1; }));
    ASSERT_FALSE(second.connect(*discovery->port(), "127.0.0.2"));
    ASSERT_FALSE(second.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return connected_.size() == 2; }));

    const auto peers = discovery->connectedPeers().value();
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0].connection, connected_[0]);
    EXPECT_EQ(peers[1].connection, connected_[1]);
    EXPECT_TRUE(peers[0].isActive);
    EXPECT_FALSE(peers[0].cameraInfo);
    EXPECT_EQ(peers[0].endpoint.rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(peers[1].endpoint.rfind("127.0.0.2:", 0), 0u);
    EXPECT_EQ(log.linesStartingWith("📱"), (std::vector<std::string>{"📱 iPhone connected: " + peers[0].endpoint,
                                                                    "📱 iPhone connected: " + peers[1].endpoint}));

    discovery->stopAdvertising();
    EXPECT_TRUE(discovery->connectedPeers().value().empty());
    EXPECT_FALSE(discovery->isAdvertising().value());
    EXPECT_TRUE(first.waitForClosedByComputer());
    EXPECT_TRUE(second.waitForClosedByComputer());
    ASSERT_TRUE(pump([&] { return disconnected_.size() == 2; }));
    EXPECT_EQ(disconnected_, (std::vector<Uuid>{peers[0].id, peers[1].id}));
}

TEST_F(PeerDiscoveryTest, AStartedPeerThatClosesLeavesTheList) {
    auto discovery = makeRecordedDiscovery();
    discovery->startAdvertising();
    ASSERT_TRUE(pump([&] { return discovery->isAdvertising().value(); }));
    TestPhonePeer peer;
    ASSERT_FALSE(peer.connect(*discovery->port()));
    ASSERT_FALSE(peer.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return connected_.size() == 1; }));
    const Uuid id = discovery->connectedPeers().value().at(0).id;
    ASSERT_TRUE(connected_[0]->start([](std::span<const std::byte>) {}, {}));
    peer.reset();
    ASSERT_TRUE(pump([&] { return disconnected_.size() == 1; }));
    EXPECT_EQ(disconnected_[0], id);
    EXPECT_TRUE(discovery->connectedPeers().value().empty());
}

TEST_F(PeerDiscoveryTest, AConnectionIsAPhoneOnlyOnceItHasSentAWholeFrame) {
    LogCapture log;
    auto discovery = makeRecordedDiscovery();
    discovery->startAdvertising();
    ASSERT_TRUE(pump([&] { return discovery->isAdvertising().value(); }));
    const std::uint16_t port = *discovery->port();

    // Silent, garbage and a header whose frame never completes: none of them is a phone.
    TestPhonePeer silent, garbage, trickle, phone, fifth;
    ASSERT_FALSE(silent.connect(port));
    ASSERT_FALSE(garbage.connect(port));
    ASSERT_FALSE(garbage.sendBytes(std::vector<std::byte>(64, std::byte{0xFF})));
    ASSERT_FALSE(trickle.connect(port));
    const auto header = encodeFrame(3, std::vector<std::byte>(100, std::byte{'x'}));
    ASSERT_FALSE(trickle.sendBytes(std::span(header).first(20)));
    ASSERT_FALSE(phone.connect(port));
    // Four wait already: a fifth takes the place of the one silent longest.
    ASSERT_FALSE(fifth.connect(port));
    EXPECT_TRUE(silent.waitForClosedByComputer());
    ASSERT_TRUE(pump([&] { return log.linesStartingWith("📱 Glimra receiver closed waiting").size() == 1; }));
    EXPECT_NE(log.linesStartingWith("📱 Glimra receiver closed waiting")[0].find(", silent longest, to make room for"),
              std::string::npos);
    EXPECT_FALSE(fifth.waitForClosedByComputer(0ms));

    // The phone speaks and is listed, with what it said kept for the receiver.
    ASSERT_FALSE(phone.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return connected_.size() == 1; }));
    ASSERT_EQ(discovery->connectedPeers().value().size(), 1u);
    std::mutex mutex;
    std::vector<std::byte> received;
    ASSERT_TRUE(connected_[0]->start(
        [&](std::span<const std::byte> bytes) {
            std::lock_guard lock(mutex);
            received.insert(received.end(), bytes.begin(), bytes.end());
        },
        {}));
    ASSERT_TRUE(pump([&] {
        std::lock_guard lock(mutex);
        return received.size() > 8;
    }));
    EXPECT_TRUE(readPhoneMessage(std::span(received).subspan(8)).has_value());

    // Five seconds on, the three that never sent a whole frame are closed, and were never listed.
    dispatcher_.advance(4900ms);
    EXPECT_FALSE(garbage.waitForClosedByComputer(100ms));
    dispatcher_.advance(100ms);
    EXPECT_TRUE(garbage.waitForClosedByComputer());
    EXPECT_TRUE(trickle.waitForClosedByComputer());
    EXPECT_TRUE(fifth.waitForClosedByComputer());
    EXPECT_EQ(connected_.size(), 1u);
    EXPECT_TRUE(disconnected_.empty());
    EXPECT_FALSE(phone.waitForClosedByComputer(0ms));

    // All three came from one address: a line for the first, and when the period ends a count.
    const auto closed = [&] {
        std::vector<std::string> lines;
        for (const auto& line : log.linesStartingWith("📱 Glimra receiver closed "))
            if (line.find("no valid message in time") != std::string::npos)
                lines.push_back(line);
        return lines;
    };
    ASSERT_TRUE(pump([&] { return closed().size() == 1; }));
    EXPECT_NE(closed()[0].find(": no valid message in time"), std::string::npos) << closed()[0];
    EXPECT_EQ(closed()[0].rfind("📱 Glimra receiver closed sender 127.0.0.1:", 0), 0u) << closed()[0];
    dispatcher_.advance(10s);
    ASSERT_TRUE(pump([&] { return closed().size() == 2; }));
    EXPECT_EQ(closed()[1],
              "📱 Glimra receiver closed 2 more senders that sent no valid message in time in the last 10 s");
}

TEST_F(PeerDiscoveryTest, SendersThatOnlyWaitAndComeBackAtOnceCannotKeepAPhoneOut) {
    LogCapture log;
    auto discovery = makeRecordedDiscovery();
    discovery->startAdvertising();
    ASSERT_TRUE(pump([&] { return discovery->isAdvertising().value(); }));
    const std::uint16_t port = *discovery->port();

    // More of them than may wait, so the places are always taken and they churn.
    testing::ReconnectingPeers neighbours(port, 5);
    ASSERT_TRUE(pump([&] { return neighbours.closedByComputer() >= 50; }));
    // Three phones one after another. A phone's first message must be read before four more
    // neighbours come: it loses a try only when this thread stalls between connecting and sending
    // for as long as four neighbours take to connect, and, closed, connects again as the app does.
    // On this machine under a load of 25 on 8 cores, one try in about twelve was lost and none twice
    // in a row; under a load of 40, four in a row once. Neighbours that always won would keep it out
    // of every try.
    constexpr int kTries = 20;
    for (std::size_t phones = 1; phones <= 3; ++phones) {
        bool gotIn = false;
        int tries = 0;
        while (!gotIn && tries < kTries) {
            ++tries;
            TestPhonePeer phone;
            if (phone.connect(port) || phone.sendCameraInfo())
                continue;
            ASSERT_TRUE(pump([&] { return connected_.size() == phones || phone.waitForClosedByComputer(0ms); }));
            gotIn = connected_.size() == phones && !phone.waitForClosedByComputer(0ms);
        }
        RecordProperty("phone" + std::to_string(phones) + "_tries", tries);
        ASSERT_TRUE(gotIn) << "phone " << phones << " was kept out of " << kTries << " tries";
    }
    neighbours.stop();
    EXPECT_TRUE(disconnected_.empty());
    // A neighbour that connected just before they stopped is still handled (and may make room): on a
    // loaded machine that comes late, and the periods below are read once it has.
    const auto handled = std::chrono::steady_clock::now() + 1s;
    pump([&] { return std::chrono::steady_clock::now() >= handled; });

    // Many closed to make room, but one line for them and, once the period ends, one count.
    const auto madeRoom = [&] {
        std::vector<std::string> lines;
        for (const auto& line : log.linesStartingWith("📱 Glimra receiver closed ")) {
            if (line.find("waiting sender") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    };
    EXPECT_EQ(madeRoom().size(), 1u);
    dispatcher_.advance(10s);
    ASSERT_TRUE(pump([&] { return madeRoom().size() == 2; }));
    const std::string count = madeRoom().back();
    EXPECT_NE(count.find(" more waiting senders to make room in the last 10 s"), std::string::npos) << count;
    EXPECT_GE(std::stoull(count.substr(std::string("📱 Glimra receiver closed ").size())), 40u) << count;
    dispatcher_.advance(10s);
    EXPECT_EQ(madeRoom().size(), 2u);
}

TEST_F(PeerDiscoveryTest, APhoneIsClosedTheIdleTimeAfterItsLastWholeFrame) {
    LogCapture log;
    auto discovery = makeRecordedDiscovery();
    discovery->startAdvertising();
    ASSERT_TRUE(pump([&] { return discovery->isAdvertising().value(); }));
    TestPhonePeer talking, silent;
    ASSERT_FALSE(talking.connect(*discovery->port()));
    ASSERT_FALSE(talking.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return connected_.size() == 1; }));
    ASSERT_FALSE(silent.connect(*discovery->port()));
    ASSERT_FALSE(silent.sendCameraInfo());
    ASSERT_TRUE(pump([&] { return connected_.size() == 2; }));
    std::atomic<std::size_t> talkingBytes{0};
    ASSERT_TRUE(connected_[0]->start([&](std::span<const std::byte> bytes) { talkingBytes += bytes.size(); }, {}));
    ASSERT_TRUE(connected_[1]->start([](std::span<const std::byte>) {}, {}));
    ASSERT_TRUE(pump([&] { return talkingBytes > 0; }));
    const dispatch::Duration listed = dispatcher_.now();

    // One speaks once more a second later; the other has said nothing since it was listed.
    dispatcher_.advance(1s);
    const std::size_t before = talkingBytes;
    ASSERT_FALSE(talking.sendControlState({1, 0.5, 10, false}));
    ASSERT_TRUE(pump([&] { return talkingBytes > before; }));

    dispatcher_.advanceTo(listed + 19900ms);
    EXPECT_FALSE(silent.waitForClosedByComputer(100ms));
    dispatcher_.advanceTo(listed + 20s);
    EXPECT_TRUE(silent.waitForClosedByComputer());
    ASSERT_TRUE(pump([&] { return disconnected_.size() == 1; }));

    // Twenty seconds after its last frame, not at the next check after that.
    dispatcher_.advanceTo(listed + 20900ms);
    EXPECT_FALSE(talking.waitForClosedByComputer(100ms));
    dispatcher_.advanceTo(listed + 21s);
    EXPECT_TRUE(talking.waitForClosedByComputer());
    ASSERT_TRUE(pump([&] { return disconnected_.size() == 2; }));
    const auto lines = log.linesStartingWith("📱 Glimra receiver closed");
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines)
        EXPECT_NE(line.find(": no complete message for 20 s"), std::string::npos) << line;
}

}  // namespace
}  // namespace glimra::remote_camera
