/*
 * Moves bytes over one TCP socket, reading a chunk at a time and sending queued writes one after
 * another. Calls hop to the network thread, where the socket, the queue and the handlers are used
 * without a lock. A read or write in flight holds a shared_ptr to the connection and so keeps it
 * alive, and its handler starts the next one. Errors, close() and a stopping context meet in
 * closeWith(), which empties the queue and reports the reason. adopt() comes first, then start(),
 * which begins reading; writes may be queued before that.
 */
#include "platform/net/tcp_connection.h"

#include <utility>

#include <poll.h>

namespace glimra::net {

bool isEndOfStream(std::error_code reason) {
    return reason == asio::error::eof;
}

// Copies the text, since the caller's view may end before the bytes are sent.
void Connection::write(std::string_view text, WriteCompletion done) {
    const auto* begin = reinterpret_cast<const std::byte*>(text.data());
    write(std::vector<std::byte>(begin, begin + text.size()), std::move(done));
}

namespace detail {

// Registers only after construction, because the core keeps a weak_ptr, which needs an owning
// shared_ptr. An id of 0 means stopping has begun: the socket is closed and the caller gets null.
std::shared_ptr<TcpConnection> TcpConnection::adopt(std::shared_ptr<NetworkCore> core, asio::ip::tcp::socket socket,
                                                    ConnectionLimits limits, const asio::ip::tcp::endpoint& peer) {
    std::shared_ptr<TcpConnection> connection(new TcpConnection(std::move(core), std::move(socket), limits, peer));
    connection->registration_ = connection->core_->registerClosable(connection);
    if (connection->registration_ == 0) {
        connection->open_ = false;
        std::error_code ignored;
        connection->socket_.close(ignored);
        return nullptr;
    }
    return connection;
}

TcpConnection::TcpConnection(std::shared_ptr<NetworkCore> core, asio::ip::tcp::socket socket, ConnectionLimits limits,
                             const asio::ip::tcp::endpoint& peer)
    : core_(std::move(core)), socket_(std::move(socket)), limits_(limits) {
    // A read into an empty buffer completes at once with 0 bytes, so a size of 0 would make the
    // read loop spin.
    if (limits_.readChunkSize == 0)
        limits_.readChunkSize = 1;
    std::error_code error;
    auto address = peer.address();
    // An IPv4 peer of a socket bound to "::" shows as ::ffff:a.b.c.d; name it as IPv4 does.
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    remoteAddress_ = address.to_string();
    remotePort_ = peer.port();
    socket_.set_option(asio::ip::tcp::no_delay(true), error);
}

TcpConnection::~TcpConnection() {
    if (registration_ != 0)
        core_->unregisterClosable(registration_);
}

void TcpConnection::start(DataHandler onData, CloseHandler onClosed) {
    core_->dispatch([self = shared_from_this(), onData = std::move(onData), onClosed = std::move(onClosed)]() mutable {
        if (self->started_)
            return;
        self->started_ = true;
        if (!self->open_) {
            // Closed before it was started: the close still gets reported, once.
            if (onClosed)
                callSafely("close handler", [&] { onClosed(asio::error::operation_aborted); });
            return;
        }
        self->onData_ = std::move(onData);
        self->onClosed_ = std::move(onClosed);
        self->readBuffer_ = std::make_unique_for_overwrite<std::byte[]>(self->limits_.readChunkSize);
        if (!self->readPaused_)
            self->readNext();
    });
}

void TcpConnection::pauseReading() {
    // Pausing inline past a queued resume would let that resume undo the later pause. After
    // resumeReading() and then pauseReading() in one callback the counter is 1, so the pause is
    // queued behind the resume and reading ends up paused.
    if (core_->isNetworkThread() && flowRequestsQueued_.load() == 0) {
        readPaused_ = true;
        return;
    }
    ++flowRequestsQueued_;
    core_->post([self = shared_from_this()] {
        --self->flowRequestsQueued_;
        self->readPaused_ = true;
    });
}

// Posts even on the network thread: inside a data handler reading_ is already false, so resuming
// inline would start a read into the buffer the handler is still looking at. When the task runs,
// reading_ tells whether the read handler has gone on by itself.
void TcpConnection::resumeReading() {
    ++flowRequestsQueued_;
    core_->post([self = shared_from_this()] {
        --self->flowRequestsQueued_;
        self->readPaused_ = false;
        if (self->started_ && self->open_ && !self->reading_)
            self->readNext();
    });
}

void TcpConnection::readNext() {
    reading_ = true;
    socket_.async_read_some(asio::buffer(readBuffer_.get(), limits_.readChunkSize),
                            [self = shared_from_this()](std::error_code error, std::size_t n) {
                                self->reading_ = false;
                                if (!self->open_)
                                    return;
                                if (error) {
                                    self->closeWith(error);
                                    return;
                                }
                                // Held here while it runs: the handler may close the connection, which lets go of it.
                                DataHandler onData = std::move(self->onData_);
                                self->onData_ = nullptr;
                                // A data handler that throws cannot take what came in: the connection closes.
                                if (onData && !callSafely("data handler", [&] {
                                        onData(std::span<const std::byte>(self->readBuffer_.get(), n));
                                    })) {
                                    self->closeWith(asio::error::operation_aborted);
                                }
                                // After a close the handler is not put back, or what it captures
                                // could keep the connection alive.
                                if (self->open_) {
                                    self->onData_ = std::move(onData);
                                    if (!self->readPaused_)
                                        self->readNext();
                                }
                            });
}

void TcpConnection::write(std::vector<std::byte> bytes, WriteCompletion done) {
    core_->dispatch([self = shared_from_this(), bytes = std::move(bytes), done = std::move(done)]() mutable {
        self->enqueue(std::move(bytes), std::move(done));
    });
}

void TcpConnection::enqueue(std::vector<std::byte> bytes, WriteCompletion done) {
    if (!open_) {
        if (done)
            done(asio::error::not_connected);
        return;
    }
    const std::size_t queued = queuedBytes_.load();
    // Subtracting avoids a sum that could overflow, and this check itself keeps queued within the
    // limit. With a limit of 1000 and 900 queued, 100 bytes are taken and 101 refused.
    if (bytes.size() > limits_.writeQueueLimit - queued) {
        if (done)
            done(asio::error::no_buffer_space);
        return;
    }
    queuedBytes_ = queued + bytes.size();
    writeQueue_.push_back({std::move(bytes), std::move(done)});
    if (!writing_)
        writeNext();
}

void TcpConnection::writeNext() {
    writing_ = true;
    // The buffer points into the front entry, which stays in place while others are added behind
    // it; it must remain in the deque until the handler runs.
    asio::async_write(socket_, asio::buffer(writeQueue_.front().bytes),
                      [self = shared_from_this()](std::error_code error, std::size_t) {
                          PendingWrite finished = std::move(self->writeQueue_.front());
                          self->writeQueue_.pop_front();
                          // Settled before the completion runs, so that a write() made from it
                          // finds the room freed and can start sending at once.
                          self->queuedBytes_ -= finished.bytes.size();
                          self->writing_ = false;
                          // A write cut short by close() reports the close, whatever the socket said.
                          if (!self->open_)
                              error = asio::error::operation_aborted;
                          if (finished.done)
                              callSafely("write completion", [&] { finished.done(error); });
                          if (error) {
                              self->closeWith(error);
                          } else if (self->open_ && !self->writing_ && !self->writeQueue_.empty()) {
                              // Not reached when the completion has already begun the next write:
                              // two async_write calls at a time could mix their bytes.
                              self->writeNext();
                          }
                      });
}

void TcpConnection::close() {
    core_->dispatch([self = shared_from_this()] { self->closeWith(asio::error::operation_aborted); });
}

void TcpConnection::closeIfPeerEnded(std::function<void(bool closed)> done) {
    core_->dispatch([self = shared_from_this(), done = std::move(done)] {
        if (self->open_) {
            // The peer's FIN is known to the socket as soon as it arrives, however much is unread.
            pollfd watched{.fd = self->socket_.native_handle(), .events = POLLRDHUP, .revents = 0};
            // The timeout of 0 makes this a look without waiting. POLLHUP and POLLERR are reported
            // without being asked for.
            if (::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
                self->closeWith(asio::error::eof);
        }
        if (done)
            callSafely("peer check completion", [&] { done(!self->open_); });
    });
}

void TcpConnection::closeForStop() {
    closeWith(asio::error::operation_aborted);
}

// Runs on the network thread. The first reason wins: open_ drops before any handler is called, so
// a close made from within one returns at the top.
void TcpConnection::closeWith(std::error_code reason) {
    if (!open_)
        return;
    open_ = false;
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);

    // The write in flight, if any, completes through its own handler; the rest never started.
    std::deque<PendingWrite> abandoned;
    if (writing_) {
        // Entry 0 belongs to the running async_write, and erasing from entry 1 to the end leaves
        // it in place. With 4 queued and the first in flight, 3 are abandoned and 1 stays.
        abandoned.assign(std::make_move_iterator(writeQueue_.begin() + 1), std::make_move_iterator(writeQueue_.end()));
        writeQueue_.erase(writeQueue_.begin() + 1, writeQueue_.end());
    } else {
        abandoned.swap(writeQueue_);
    }
    for (const auto& pending : abandoned)
        queuedBytes_ -= pending.bytes.size();

    // Let go of the handlers before calling out: whatever they hold must not keep this alive.
    DataHandler onData = std::move(onData_);
    onData_ = nullptr;
    CloseHandler onClosed = std::move(onClosed_);
    onClosed_ = nullptr;
    if (registration_ != 0) {
        core_->unregisterClosable(registration_);
        registration_ = 0;
    }

    // Guarded: when the context stops, the connections still to be closed come after this one.
    for (auto& pending : abandoned) {
        if (pending.done)
            callSafely("write completion", [&] { pending.done(asio::error::operation_aborted); });
    }
    if (onClosed)
        callSafely("close handler", [&] { onClosed(reason); });
}

}  // namespace detail
}  // namespace glimra::net
