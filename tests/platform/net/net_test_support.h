#pragma once

// Helpers for the network tests: waiting on other threads, and a client socket driven from the test
// thread with a bound on every wait.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <asio.hpp>

namespace glimra::net::testing {

using namespace std::chrono_literals;

// Generous: these only bound a hang, correctness never depends on them.
constexpr auto kPatience = 10s;

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::steady_clock::duration patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class TestClient {
public:
    std::error_code connect(std::uint16_t port) {
        std::error_code result = asio::error::timed_out;
        socket_.async_connect({asio::ip::address_v4::loopback(), port}, [&](std::error_code error) { result = error; });
        runUntilDone();
        return result;
    }

    std::error_code send(const std::string& bytes) {
        std::error_code result = asio::error::timed_out;
        asio::async_write(socket_, asio::buffer(bytes), [&](std::error_code error, std::size_t) { result = error; });
        runUntilDone();
        return result;
    }

    // Writes without waiting until the socket takes no more (the buffers of both ends are full, the
    // peer backed up) or all the bytes are out; returns how many went out. The first refusal ends it:
    // nothing is timed, so a busy machine cannot stretch how much the buffers take.
    std::size_t sendUntilRefused(const std::string& bytes) {
        std::error_code error;
        socket_.non_blocking(true, error);
        std::size_t sent = 0;
        while (!error && sent < bytes.size())
            sent += socket_.write_some(asio::buffer(bytes.data() + sent, bytes.size() - sent), error);
        std::error_code ignored;
        socket_.non_blocking(false, ignored);
        return sent;
    }

    // Reads exactly n bytes, or what came before an error or the time ran out.
    std::string read(std::size_t n, std::error_code* error = nullptr) {
        std::string bytes(n, '\0');
        std::size_t got = 0;
        std::error_code result = asio::error::timed_out;
        asio::async_read(socket_, asio::buffer(bytes), [&](std::error_code e, std::size_t count) {
            result = e;
            got = count;
        });
        runUntilDone();
        bytes.resize(got);
        if (error)
            *error = result;
        return bytes;
    }

    // Waits for the peer to close: the error that ends a read. Bytes still in flight are read and
    // dropped on the way (at most 256 MiB).
    std::error_code waitForClose() {
        std::error_code error;
        for (std::size_t drained = 0; !error && drained < (256u << 20);)
            drained += read(64 * 1024, &error).size();
        return error;
    }

    void close() {
        std::error_code ignored;
        socket_.close(ignored);
    }

    // Closes with a reset instead of the orderly end of stream.
    void reset() {
        std::error_code ignored;
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
        socket_.close(ignored);
    }

private:
    void runUntilDone() {
        io_.restart();
        if (io_.run_for(kPatience) == 0 || !io_.stopped()) {
            // Timed out: abandon the operation so the caller sees timed_out.
            std::error_code ignored;
            socket_.cancel(ignored);
            io_.restart();
            io_.run_for(1s);
        }
    }

    asio::io_context io_;
    asio::ip::tcp::socket socket_{io_};
};

}  // namespace glimra::net::testing
