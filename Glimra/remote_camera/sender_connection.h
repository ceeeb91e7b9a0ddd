#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "Glimra/remote_camera/camera_link_frame.h"
#include "Glimra/remote_camera/first_message_check.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/net/connection.h"
#include "platform/net/network_queue.h"

namespace glimra::remote_camera {

// A phone's connection from its acceptance on, while it is on probation and after. It reads the
// camera-link frames the phone sends and, once its first whole frame has passed the first-message
// check (when checks are given; the check runs on their thread, and until its answer comes back the
// frames after the first are held and reading stops), passes the whole ones on (all of them, or those a filter lets
// through), each frame in one call: a large frame in the buffer it was read into, small ones gathered. They are handed
// over to an adopter that takes the bytes (startOwned), or lent to one that reads them during the call (start). Until
// someone adopts the connection the passed-on frames are kept and reading stops once one is kept, so a sender nobody
// has taken yet cannot fill memory; whoever starts it (the stream receiver) gets the kept frames first, then everything
// that follows, in order. Thread: the wrapped connection's callbacks, the filter and the hand-over run on the network
// thread; the Connection methods may be called from any thread.
class SenderConnection final : public net::Connection, public std::enable_shared_from_this<SenderConnection> {
public:
    // Whether a whole frame goes on to the adopter; runs on the network thread.
    using FrameFilter =
        std::function<bool(const SenderConnection& connection, std::uint32_t type, std::span<const std::byte> payload)>;
    // Called once, on the first whole frame with a valid header: with an empty problem when it passed
    // the check, else with why not. Nothing of a connection whose first frame failed goes further:
    // neither that frame nor any after it reaches the filter or the adopter, and reading stops.
    using FirstMessage = std::function<void(SenderConnection& connection, const std::string& problem)>;
    // Called once when the wrapped connection closes, before the adopter hears of it.
    using Ended = std::function<void(SenderConnection& connection, std::error_code reason)>;
    // Whole frames, back to back, handed over to the adopter.
    using OwnedDataHandler = std::function<void(std::vector<std::byte> bytes)>;

    // Without a filter every frame goes on; without checks every first frame is valid. With a clock,
    // the time of the last whole frame is kept. The connection may outlive the context: what comes
    // back to it after the context has stopped (a check's answer, say) is dropped.
    static std::shared_ptr<SenderConnection> make(std::shared_ptr<net::Connection> inner, net::NetworkQueue network,
                                                  FrameFilter filter = {}, const dispatch::Clock* clock = nullptr,
                                                  std::shared_ptr<FirstMessageChecks> checks = {});

    // Starts reading the wrapped connection. Call once.
    void begin(FirstMessage onFirstMessage, Ended onEnded);

    // net::Connection, for the adopter. start() hands over the kept frames, then the stream, and
    // reports a close that came before.
    void start(DataHandler onData, CloseHandler onClosed) override;
    // start(), with the bytes handed over rather than lent: a large frame goes on in the buffer it
    // was read into, with no copy.
    void startOwned(OwnedDataHandler onData, CloseHandler onClosed);
    void write(std::vector<std::byte> bytes, WriteCompletion done = {}) override;
    using net::Connection::write;
    void close() override { inner_->close(); }
    void pauseReading() override { inner_->pauseReading(); }
    void resumeReading() override { inner_->resumeReading(); }
    bool isOpen() const override { return inner_->isOpen(); }
    void closeIfPeerEnded(std::function<void(bool closed)> done) override { inner_->closeIfPeerEnded(std::move(done)); }
    std::size_t queuedBytes() const override { return inner_->queuedBytes(); }
    std::size_t writeQueueLimit() const override { return inner_->writeQueueLimit(); }
    const std::string& remoteAddress() const override { return inner_->remoteAddress(); }
    std::uint16_t remotePort() const override { return inner_->remotePort(); }

    std::string peerName() const { return remoteAddress() + ":" + std::to_string(remotePort()); }
    // Whole frames received so far, passed on or not. Any thread.
    std::uint64_t messageCount() const { return messageCount_.load(); }
    // Whether its first whole frame has come and passed the check. Any thread.
    bool hasValidFirstMessage() const { return validFirstMessage_.load(); }
    // Whether someone has started it (start or startOwned). Any thread.
    bool isAdopted() const {
        std::lock_guard lock(mutex_);
        return adopted_;
    }
    // On the clock given to make(): when the last whole frame arrived, or when the connection was made
    // before any did. Any thread.
    dispatch::Duration lastMessageAt() const { return dispatch::Duration(lastMessageAt_.load()); }
    // A number that grows with every read, across all sender connections: of two connections, the one
    // with the smaller number has been silent longer. Any thread.
    std::uint64_t lastActivity() const { return lastActivity_.load(); }

private:
    // Where the whole frames of one read (or of one replay) go: straight on to the adopter, gathered
    // in batches, or kept until someone adopts the connection.
    struct Delivery {
        OwnedDataHandler forward;
        std::vector<std::byte> batch;
        bool kept = false;
        void passBatch();
    };
    // The frame being handed out, whole, as a buffer of its own.
    using TakeFrame = std::function<std::vector<std::byte>()>;

    SenderConnection(std::shared_ptr<net::Connection> inner, net::NetworkQueue network, FrameFilter filter,
                     const dispatch::Clock* clock, std::shared_ptr<FirstMessageChecks> checks);
    dispatch::Duration now() const;
    Delivery delivery() const;
    void received(std::span<const std::byte> bytes);
    void pass(std::uint32_t type, std::span<const std::byte> payload, const TakeFrame& take, Delivery& delivery);
    void startCheck(std::uint32_t type, std::vector<std::byte> frame);
    void checked(const std::string& problem);
    void pauseUntilAdopted();
    void reportFirstMessage(const std::string& problem);
    void closed(std::error_code reason);
    void handOver();

    const std::shared_ptr<net::Connection> inner_;
    const net::NetworkQueue network_;
    const FrameFilter filter_;
    const dispatch::Clock* const clock_;
    const std::shared_ptr<FirstMessageChecks> checks_;
    FrameReassembler reassembler_;     // network thread
    bool pausedUntilAdopted_ = false;  // network thread
    bool refused_ = false;             // network thread: the first frame failed the check
    // Network thread, while the first frame is being checked: that frame, whole, and the whole
    // frames that came after it in the same read.
    bool checking_ = false;
    std::uint32_t checkedType_ = 0;
    std::shared_ptr<std::vector<std::byte>> checkedFrame_;
    std::vector<std::byte> held_;
    std::atomic<std::uint64_t> messageCount_{0};
    std::atomic<bool> validFirstMessage_{false};
    std::atomic<dispatch::Duration::rep> lastMessageAt_{0};
    std::atomic<std::uint64_t> lastActivity_{0};

    mutable std::mutex mutex_;
    FirstMessage onFirstMessage_;
    Ended onEnded_;
    std::vector<std::byte> kept_;
    bool adopted_ = false;  // start() was called
    bool live_ = false;     // kept frames handed over: new ones go straight through (set on the network thread)
    OwnedDataHandler onData_;
    CloseHandler onClosed_;
    std::optional<std::error_code> closedWith_;  // closed before the hand-over
};

}  // namespace glimra::remote_camera
