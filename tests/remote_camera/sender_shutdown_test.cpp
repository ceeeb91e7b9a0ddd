#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/first_message_check.h"
#include "Glimra/remote_camera/remote_camera_source.h"
#include "Glimra/remote_camera/sender_admission.h"
#include "Glimra/remote_camera/sender_connection.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/net/local_service_registry.h"
#include "platform/net/network_context.h"
#include "platform/net/tcp_listener.h"
#include "tests/remote_camera/pump.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_phone_peer.h"

// The first-message checks answer the network thread from a thread of their own; these tests end
// the network while answers are on their way, as the programs do when they quit.
namespace glimra::remote_camera {
namespace {

using namespace std::chrono_literals;
using testing::TestPhonePeer;

// A first-message check that holds each check until the test lets it go, and says where it is.
class HeldCheck {
public:
    FirstMessageChecks::Check check() {
        return [this](std::uint32_t, std::span<const std::byte>) {
            std::unique_lock lock(mutex_);
            running_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, 30s, [&] { return released_; });
            returnedAt_ = ++steps_;
            return std::string();
        };
    }
    bool waitUntilRunning() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return running_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Counts the steps of the test and of the check in one sequence.
    int step() {
        std::lock_guard lock(mutex_);
        return ++steps_;
    }
    int returnedAt() {
        std::lock_guard lock(mutex_);
        return returnedAt_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool released_ = false;
    int steps_ = 0;
    int returnedAt_ = 0;
};

// Listens on 127.0.0.1, hands what it accepts to `onAccept`, and has the phone connect and send its
// first message; null unless the check has it.
std::unique_ptr<net::TcpListener> checkingAFirstMessage(net::NetworkContext& network,
                                                        net::TcpListener::AcceptHandler onAccept, TestPhonePeer& phone,
                                                        HeldCheck& held) {
    auto listener = net::TcpListener::start(network, {"127.0.0.1"}, std::move(onAccept));
    if (!listener.ok()) {
        ADD_FAILURE() << listener.error().message;
        return nullptr;
    }
    if (phone.connect(listener.value()->port()) || phone.sendCameraInfo() || !held.waitUntilRunning())
        return nullptr;
    return std::move(listener.value());
}

// A phone's first message is still being checked when the network stops and its context is
// destroyed, with the connection and the checks kept on: the answer that comes after is dropped,
// and nothing uses the context that has gone.
TEST(SenderShutdownTest, AnAnswerThatComesAfterTheNetworkHasGoneIsDropped) {
    HeldCheck held;
    auto checks = std::make_shared<FirstMessageChecks>(held.check(), 4);
    auto network = std::make_unique<net::NetworkContext>();
    std::mutex mutex;
    std::shared_ptr<SenderConnection> sender;
    std::atomic<int> answers{0};
    TestPhonePeer phone;
    auto listener = checkingAFirstMessage(
        *network,
        [&](std::shared_ptr<net::Connection> inner) {
            auto connection = SenderConnection::make(std::move(inner), network->queue(), {}, nullptr, checks);
            connection->begin([&](SenderConnection&, const std::string&) { ++answers; }, {});
            std::lock_guard lock(mutex);
            sender = std::move(connection);
        },
        phone, held);
    ASSERT_TRUE(listener);

    listener.reset();
    network->stop();
    network.reset();
    held.release();
    // The answer has been given once the checks have stopped.
    checks->stop();
    EXPECT_EQ(answers.load(), 0);
    std::lock_guard lock(mutex);
    EXPECT_FALSE(sender->hasValidFirstMessage());
}

// The application lets go of the door before it stops the network: the check under way ends
// before the door has gone, so its answer reaches a context that is still there.
TEST(SenderShutdownTest, TheDoorEndsTheCheckUnderWayBeforeItGoes) {
    HeldCheck held;
    dispatch::ManualDispatcher dispatcher;
    net::NetworkContext network;
    SenderAdmissionOptions options;
    options.firstMessageCheck = held.check();
    auto admission = SenderAdmission::make(network, dispatcher, options, {});
    TestPhonePeer phone;
    auto listener = checkingAFirstMessage(
        network, [&](std::shared_ptr<net::Connection> inner) { admission->offer(std::move(inner)); }, phone, held);
    ASSERT_TRUE(listener);
    listener.reset();

    int goneAt = 0;
    std::thread owner([&, door = std::move(admission)]() mutable {
        door.reset();
        goneAt = held.step();
    });
    // The door closes what waits at the door first, then waits for the check.
    EXPECT_TRUE(phone.waitForClosedByComputer(30s));
    held.release();
    owner.join();
    EXPECT_LT(held.returnedAt(), goneAt) << "the door went while its check was still running";
    network.stop();
}

// The application's receiver, made as the application makes it, is shut down as the application
// shuts it down (the phone source, then the network) while phones keep sending first messages
// that the real check decodes. Repeatedly: an answer on its way must never reach a context that
// has gone (the sanitizers tell).
TEST(SenderShutdownTest, TheApplicationsReceiverShutsDownWhileFirstMessagesArrive) {
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        dispatch::ManualDispatcher dispatcher;
        net::LocalServiceRegistry registry;
        auto network = std::make_unique<net::NetworkContext>();
        PeerDiscoveryOptions discoveryOptions;
        discoveryOptions.listener.bindAddress = "127.0.0.1";
        ReceiverOptions receiverOptions;
        receiverOptions.temporaryFolder = glimra::testing::makeTempFolder("shutdown");
        receiverOptions.backupsFolder = receiverOptions.temporaryFolder / "Backups";
        auto source = RemoteCameraSource::make(dispatcher, CameraStreamReceiver::make(dispatcher, receiverOptions),
                                               PeerDiscovery::make(
                                                   dispatcher, *network,
                                                   [&](net::ServiceAdvertiser::EventHandler onEvent) {
                                                       return registry.makeAdvertiser(std::move(onEvent));
                                                   },
                                                   discoveryOptions));
        source->start();
        const auto runPending = [&] {
            dispatcher.drain();
            registry.deliverPending();
            dispatcher.drain();
        };
        ASSERT_TRUE(glimra::testing::pumpUntil(runPending, [&] { return source->peerDiscovery().port().has_value(); }));
        const std::uint16_t port = *source->peerDiscovery().port();

        glimra::testing::ArrivingPhones phones(port, 2);
        EXPECT_TRUE(glimra::testing::pumpUntil(runPending, [&] { return phones.sent() >= 2; }));

        source->stopRemoteCamera();
        runPending();
        source.reset();
        network->stop();
        network.reset();
        phones.stop();
        runPending();
    }
}

}  // namespace
}  // namespace glimra::remote_camera
