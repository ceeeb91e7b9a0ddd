// A TCP echo over 127.0.0.1 with standalone asio.
#include <array>
#include <string>

#include <asio.hpp>
#include <gtest/gtest.h>

namespace {

TEST(AsioProof, EchoesOverLoopback) {
    asio::io_context io;
    // Port 0 lets the system pick a free port, which the client reads back through
    // local_endpoint().
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket server(io);
    std::array<char, 64> buffer{};
    acceptor.async_accept(server, [&](std::error_code ec) {
        ASSERT_FALSE(ec);
        // A single read may bring fewer bytes than were sent; the n that arrived are echoed.
        server.async_read_some(asio::buffer(buffer), [&](std::error_code ec, size_t n) {
            ASSERT_FALSE(ec);
            asio::async_write(server, asio::buffer(buffer.data(), n), [](std::error_code, size_t) {});
        });
    });

    asio::ip::tcp::socket client(io);
    std::string reply(5, '\0');
    client.async_connect(acceptor.local_endpoint(), [&](std::error_code ec) {
        ASSERT_FALSE(ec);
        asio::async_write(client, asio::buffer(std::string_view("hello")), [&](std::error_code ec, size_t) {
            ASSERT_FALSE(ec);
            asio::async_read(client, asio::buffer(reply), [](std::error_code, size_t) {});
        });
    });
    // The handlers run inside this call, on this thread. It returns once no work is left, or after
    // ten seconds, so a stalled exchange ends in a failed comparison and not in a hang.
    io.run_for(std::chrono::seconds(10));
    EXPECT_EQ(reply, "hello");
}

}  // namespace
