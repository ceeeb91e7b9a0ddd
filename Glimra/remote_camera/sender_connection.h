#pragma once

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
#include "platform/net/connection.h"
#include "platform/net/network_context.h"

namespace glimra::virtual_camera {

// A phone's connection to the camera, from its acceptance on. It reads the camera-link frames the
// phone sends and passes them on, minus file transfers, which the camera refuses: backup chunks and
// transfer messages are dropped, with one log line for each transfer the phone starts. Until the
// camera adopts the connection the passed-on frames are kept; whoever starts it (the stream
// receiver) gets the kept frames first, then everything that follows, in order.
// Thread: the wrapped connection's callbacks and the hand-over run on the network thread; the
// Connection methods may be called from any thread.
class SenderConnection final : public net::Connection, public std::enable_shared_from_this<SenderConnection> {
public:
    // Called once, on the first whole frame with a valid header.
    using FirstMessage = std::function<void(SenderConnection& connection)>;
    // Called once when the wrapped connection closes, before the adopter hears of it.
    using Ended = std::function<void(SenderConnection& connection, std::error_code reason)>;

    static std::shared_ptr<SenderConnection> make(std::shared_ptr<net::Connection> inner, net::NetworkContext& context);

    // Starts reading the wrapped connection. Call once.
    void begin(FirstMessage onFirstMessage, Ended onEnded);

    // net::Connection, for the adopter. start() hands over the kept frames, then the stream, and
    // reports a close that came before.
    void start(DataHandler onData, CloseHandler onClosed) override;
    void write(std::vector<std::byte> bytes, WriteCompletion done = {}) override;
    using net::Connection::write;
    void close() override { inner_->close(); }
    void pauseReading() override { inner_->pauseReading(); }
    void resumeReading() override { inner_->resumeReading(); }
    bool isOpen() const override { return inner_->isOpen(); }
    std::size_t queuedBytes() const override { return inner_->queuedBytes(); }
    std::size_t writeQueueLimit() const override { return inner_->writeQueueLimit(); }
    const std::string& remoteAddress() const override { return inner_->remoteAddress(); }
    std::uint16_t remotePort() const override { return inner_->remotePort(); }

    std::string peerName() const { return remoteAddress() + ":" + std::to_string(remotePort()); }
    // File transfers refused so far.
    int refusedTransfers() const;

private:
    SenderConnection(std::shared_ptr<net::Connection> inner, net::NetworkContext& context)
        : inner_(std::move(inner)), context_(context) {}
    void received(std::span<const std::byte> bytes);
    // Appends the frame to `out` unless it belongs to a file transfer.
    void passOn(std::uint32_t type, std::span<const std::byte> payload, std::vector<std::byte>& out);
    void closed(std::error_code reason);
    void handOver();

    const std::shared_ptr<net::Connection> inner_;
    net::NetworkContext& context_;
    remote_camera::FrameReassembler reassembler_;  // network thread
    bool sawMessage_ = false;                      // network thread

    mutable std::mutex mutex_;
    FirstMessage onFirstMessage_;
    Ended onEnded_;
    std::vector<std::byte> kept_;
    int refusedTransfers_ = 0;
    bool adopted_ = false;  // start() was called
    bool live_ = false;     // kept frames handed over: new ones go straight through
    DataHandler onData_;
    CloseHandler onClosed_;
    std::optional<std::error_code> closedWith_;  // closed before the hand-over
};

}  // namespace glimra::virtual_camera
