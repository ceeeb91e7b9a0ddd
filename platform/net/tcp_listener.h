#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/result.h"
#include "platform/net/connection.h"
#include "platform/net/network_context.h"

namespace glimra::net {

struct ListenerOptions {
    // Any IPv4 address by default, so devices on the local network can reach it.
    std::string bindAddress = "0.0.0.0";
    // 0: an ephemeral port chosen by the system; port() tells which.
    std::uint16_t port = 0;
    // Size of one receive: the largest chunk a data handler is given.
    std::size_t readChunkSize = 64 * 1024;
    // Most bytes one connection keeps waiting to be sent.
    std::size_t writeQueueLimit = 8 * 1024 * 1024;
    // Told, on the network thread, why an accept failed (out of descriptors and the like), in place
    // of the listener's own line; the listener tries again shortly either way. Empty: the line.
    std::function<void(const std::string& reason)> onAcceptFailed;
};

// Accepts TCP connections and hands each one, not yet started, to the accept handler on the network
// thread. The handler takes ownership by keeping the shared_ptr (and should start() it); a
// connection nobody keeps or starts is closed when the last reference goes.
//
// Destroying the listener stops it. Stopping closes the listening socket only; connections already
// accepted stay open until they close or the context stops.
class TcpListener {
public:
    using AcceptHandler = std::function<void(std::shared_ptr<Connection> connection)>;

    // Fails with asio::error::invalid_argument for an address that does not parse, and with the
    // socket's error (address_in_use, address_not_available, ...) otherwise.
    static Result<std::unique_ptr<TcpListener>> start(NetworkContext& context, ListenerOptions options,
                                                      AcceptHandler onAccept);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& address() const { return address_; }
    // Any thread, also several at once. No accept handler starts after it returns; called from
    // another thread, one already running may still finish.
    void stop();

    class State;

private:
    TcpListener(std::shared_ptr<State> state, std::string address, std::uint16_t port);

    std::shared_ptr<State> state_;
    std::string address_;
    std::uint16_t port_ = 0;
};

}  // namespace glimra::net
