#pragma once

// A listener of ours with one connection it has accepted, as the programs hold them while a phone is
// connected: for tests of what a child started meanwhile is given.

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/network_context.h"
#include "platform/net/tcp_listener.h"

namespace glimra::net::testing {

// Listens on 127.0.0.1 and connects a peer of its own to itself. The peer's end is a plain socket
// that is not close-on-exec, as a library might leave one: a child must not get that either.
// Thread: the test's.
class ListenerWithAPeer {
public:
    ListenerWithAPeer() {
        auto listener = TcpListener::start(context_, {"127.0.0.1"}, [this](std::shared_ptr<Connection> connection) {
            connection->start({}, {});
            std::lock_guard lock(mutex_);
            accepted_ = std::move(connection);
        });
        if (!listener.ok())
            return;
        listener_ = std::move(listener.value());
        peer_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(listener_->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (peer_ < 0 || ::connect(peer_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!accepted() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~ListenerWithAPeer() {
        listener_.reset();
        context_.stop();
        if (peer_ >= 0)
            ::close(peer_);
    }
    ListenerWithAPeer(const ListenerWithAPeer&) = delete;
    ListenerWithAPeer& operator=(const ListenerWithAPeer&) = delete;

    // Listening, with the peer's connection accepted.
    bool accepted() const {
        std::lock_guard lock(mutex_);
        return accepted_ != nullptr;
    }

private:
    NetworkContext context_;
    std::unique_ptr<TcpListener> listener_;
    mutable std::mutex mutex_;
    std::shared_ptr<Connection> accepted_;
    int peer_ = -1;
};

}  // namespace glimra::net::testing
