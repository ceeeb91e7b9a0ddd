#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace glimra::net {

// One accepted stream connection. Every callback runs on the network thread; the methods may be
// called from any thread.
//
// Errors are std::error_code values in asio's categories, compared by name with asio::error
// values, never by number (on this asio the system errors do not compare equal to std::errc):
//   asio::error::eof                 the peer closed its end
//   asio::error::connection_reset    the peer reset the connection (and other socket errors)
//   asio::error::operation_aborted   closed on this side, by close(), by the context stopping, or
//                                    because the data handler threw
//   asio::error::no_buffer_space     a write would take the queue over its byte limit
//   asio::error::not_connected       a write after the connection had closed
// True for the reason a connection closes when the peer ended its side in order (asio::error::eof).
bool isEndOfStream(std::error_code reason);

class Connection {
public:
    using DataHandler = std::function<void(std::span<const std::byte> bytes)>;
    // Called once, when the connection closes for whatever reason. After it no handler is called
    // again and the connection lets go of both handlers.
    using CloseHandler = std::function<void(std::error_code reason)>;
    // Called once per write: empty on success, otherwise why the bytes were not (all) sent.
    using WriteCompletion = std::function<void(std::error_code error)>;

    virtual ~Connection() = default;

    // Starts receiving: each chunk that arrives goes to onData as it came off the socket, however the
    // sender split or merged its writes. Call once. A receive error or the peer closing closes the
    // connection and reports the reason to onClosed; the connection then lets go of itself, so
    // holding it is up to the caller.
    virtual void start(DataHandler onData, CloseHandler onClosed) = 0;

    // Queues the bytes behind earlier writes. A write that would take the bytes waiting to be sent
    // over the limit fails with no_buffer_space and queues nothing; the connection stays open.
    virtual void write(std::vector<std::byte> bytes, WriteCompletion done = {}) = 0;
    void write(std::string_view text, WriteCompletion done = {});

    // Closes the socket; writes still waiting fail with operation_aborted and the close handler, if
    // any, runs with operation_aborted. Does nothing once closed.
    virtual void close() = 0;

    // Flow control for a receiver that cannot keep up: after pauseReading() no new receive is armed,
    // so the peer's sends back up in TCP; one receive already under way may still deliver its chunk.
    // A pause asked for from inside the data handler stops the next receive.
    // resumeReading() takes reading up again. Both are queued behind earlier calls and take effect on
    // the network thread in the order they were made, also before start(); the last one wins.
    virtual void pauseReading() = 0;
    virtual void resumeReading() = 0;

    virtual bool isOpen() const = 0;
    // Whether the peer has ended its side, told without reading up to its end (the bytes it sent
    // before may still wait unread, as behind a paused reader): when it has, the connection closes
    // now, with end of stream, and what it had not read is dropped. done(closed) runs on the network
    // thread, after the close handler; true also for a connection already closed. A connection
    // that cannot tell says false.
    virtual void closeIfPeerEnded(std::function<void(bool closed)> done) {
        if (done)
            done(!isOpen());
    }
    // Bytes accepted by write() and not yet handed to the socket.
    virtual std::size_t queuedBytes() const = 0;
    virtual std::size_t writeQueueLimit() const = 0;
    virtual const std::string& remoteAddress() const = 0;
    virtual std::uint16_t remotePort() const = 0;
};

}  // namespace glimra::net
