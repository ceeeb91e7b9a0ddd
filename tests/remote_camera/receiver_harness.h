/*
 * Lets a test phone reach a CameraStreamReceiver over loopback TCP. Connections enter through the
 * listener's callback and wait in accepted_ until connectAndAdopt gives one to the receiver; the
 * index of each decoded frame it reports ends up in frames_. SetUp creates no receiver, so a test
 * calls makeReceiver before connectAndAdopt, which dereferences receiver_.
 */
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/camera_link_connection.h"
#include "Glimra/remote_camera/camera_stream_receiver.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/net/network_context.h"
#include "platform/net/tcp_listener.h"
#include "tests/remote_camera/pump.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_phone_peer.h"

namespace glimra::testing {

// A receiver on a manual dispatcher, a listener on 127.0.0.1 that wraps every connection it
// accepts, and helpers to wait for the network while running the dispatcher's tasks.
class ReceiverHarness : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = makeTempFolder("receiver");
        options_.temporaryFolder = folder_ / "tmp";
        options_.backupsFolder = folder_ / "Movies" / "Glimra" / "Backups";
        std::filesystem::create_directories(options_.temporaryFolder);
        net::ListenerOptions listen;
        listen.bindAddress = "127.0.0.1";
        listen.readChunkSize = remote_camera::kReceiveChunkSize;
        auto listener = net::TcpListener::start(network_, listen, [this](std::shared_ptr<net::Connection> connection) {
            std::lock_guard lock(mutex_);
            accepted_.push_back(std::make_shared<remote_camera::CameraLinkConnection>(std::move(connection)));
        });
        // A fatal failure here ends SetUp before value() is taken and skips the test body, yet
        // TearDown still runs.
        ASSERT_TRUE(listener.ok()) << listener.error().message;
        listener_ = std::move(listener.value());
    }

    void TearDown() override {
        // Null when the test never called makeReceiver.
        if (receiver_)
            receiver_->stopReceiving();
        dispatcher_.drain();
        // Stopped before the members are destroyed: the accept callback uses mutex_ and accepted_,
        // which are declared after listener_ and so go before it.
        network_.stop();
        receiver_.reset();
    }

    void makeReceiver() {
        receiver_ = remote_camera::CameraStreamReceiver::make(dispatcher_, options_);
        receiver_->setOnFrameDecoded([this](const graphics::Frame& frame, std::uint64_t) {
            std::lock_guard lock(mutex_);
            frames_.push_back(frameIndexOf(frame));
            lastFrameTime_ = frame.presentationTime();
        });
    }

    // Connects the peer and hands its connection to the receiver.
    std::shared_ptr<remote_camera::CameraLinkConnection> connectAndAdopt(TestPhonePeer& peer) {
        // Read before connecting, because it becomes the new link's index: with 2 accepted, the
        // wait is for 3 and accepted(2) is the new one. If none arrives, the wait runs out and
        // at() throws.
        std::size_t before = acceptedCount();
        EXPECT_FALSE(peer.connect(listener_->port()));
        EXPECT_TRUE(pump([&] { return acceptedCount() > before; }));
        auto link = accepted(before);
        receiver_->startReceiving(link);
        dispatcher_.drain();
        return link;
    }

    // Runs the dispatcher's tasks until the condition holds (false when it never did).
    template <typename Predicate>
    bool pump(Predicate predicate) {
        // Call this without holding mutex_: predicates may use acceptedCount or frames, which lock
        // it, and std::mutex is not recursive.
        return pumpUntil([this] { dispatcher_.drain(); }, predicate);
    }

    std::size_t acceptedCount() {
        std::lock_guard lock(mutex_);
        return accepted_.size();
    }
    std::shared_ptr<remote_camera::CameraLinkConnection> accepted(std::size_t index) {
        std::lock_guard lock(mutex_);
        return accepted_.at(index);
    }
    // Returns a copy, so callers can compare it after the lock is released.
    std::vector<int> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

    dispatch::ManualDispatcher dispatcher_;
    net::NetworkContext network_;
    std::unique_ptr<net::TcpListener> listener_;
    std::filesystem::path folder_;
    remote_camera::ReceiverOptions options_;
    std::shared_ptr<remote_camera::CameraStreamReceiver> receiver_;

    std::mutex mutex_;
    std::vector<std::shared_ptr<remote_camera::CameraLinkConnection>> accepted_;
    std::vector<int> frames_;
    // Written under mutex_ together with frames_; there is no locking accessor, so readers take
    // the lock themselves.
    MediaTime lastFrameTime_;
};

}  // namespace glimra::testing
