#pragma once

// Internal to platform/net: the Connection over an asio TCP socket.

#include <atomic>
#include <deque>
#include <memory>

#include <asio.hpp>

#include "platform/net/connection.h"
#include "platform/net/network_core.h"

namespace glimra::net::detail {

struct ConnectionLimits {
    std::size_t readChunkSize = 64 * 1024;
    std::size_t writeQueueLimit = 8 * 1024 * 1024;
};

class TcpConnection final : public Connection, public Closable, public std::enable_shared_from_this<TcpConnection> {
public:
    // Registers with the core; returns nothing when the core is stopping (the socket is closed). The
    // peer is named by the endpoint the accept gave.
    static std::shared_ptr<TcpConnection> adopt(std::shared_ptr<NetworkCore> core, asio::ip::tcp::socket socket,
                                                ConnectionLimits limits, const asio::ip::tcp::endpoint& peer);
    ~TcpConnection() override;

    void start(DataHandler onData, CloseHandler onClosed) override;
    void write(std::vector<std::byte> bytes, WriteCompletion done) override;
    using Connection::write;
    void close() override;
    void pauseReading() override;
    void resumeReading() override;
    bool isOpen() const override { return open_.load(); }
    void closeIfPeerEnded(std::function<void(bool closed)> done) override;
    std::size_t queuedBytes() const override { return queuedBytes_.load(); }
    std::size_t writeQueueLimit() const override { return limits_.writeQueueLimit; }
    const std::string& remoteAddress() const override { return remoteAddress_; }
    std::uint16_t remotePort() const override { return remotePort_; }

    void closeForStop() override;

private:
    struct PendingWrite {
        std::vector<std::byte> bytes;
        WriteCompletion done;
    };

    TcpConnection(std::shared_ptr<NetworkCore> core, asio::ip::tcp::socket socket, ConnectionLimits limits,
                  const asio::ip::tcp::endpoint& peer);

    // All of these run on the network thread.
    void readNext();
    void enqueue(std::vector<std::byte> bytes, WriteCompletion done);
    void writeNext();
    void closeWith(std::error_code reason);

    // Declared first so it is destroyed last: the socket needs the io_context it belongs to.
    std::shared_ptr<NetworkCore> core_;
    asio::ip::tcp::socket socket_;
    ConnectionLimits limits_;
    std::uint64_t registration_ = 0;
    std::string remoteAddress_;
    std::uint16_t remotePort_ = 0;

    std::atomic<bool> open_{true};
    std::atomic<std::size_t> queuedBytes_{0};
    bool started_ = false;
    bool writing_ = false;
    bool readPaused_ = false;
    bool reading_ = false;  // a receive is armed
    // Pause and resume requests posted and not yet run: while there are none, a pause asked for on the
    // network thread (from a data handler) takes effect at once, before the next receive is armed.
    std::atomic<int> flowRequestsQueued_{0};
    // Left uninitialised: only what a receive writes is touched, so an idle connection with a large
    // chunk size costs address space, not memory.
    std::unique_ptr<std::byte[]> readBuffer_;
    DataHandler onData_;
    CloseHandler onClosed_;
    std::deque<PendingWrite> writeQueue_;
};

}  // namespace glimra::net::detail
