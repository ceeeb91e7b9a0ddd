#include <algorithm>
#include <atomic>
#include <chrono>
#include <compare>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/log.h"
#include "platform/net/network_context.h"
#include "platform/net/tcp_listener.h"
#include "tests/platform/net/net_test_support.h"

namespace glimra::net {
namespace {

using testing::eventually;
using testing::TestClient;

std::string text(std::span<const std::byte> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A listener on 127.0.0.1 that keeps every connection it accepts and records what happens to it.
class ListenerTest : public ::testing::Test {
protected:
    struct Accepted {
        std::shared_ptr<Connection> connection;
        std::weak_ptr<Connection> weak;
        std::string received;
        std::optional<std::error_code> closedWith;
        std::vector<std::error_code> writeResults;
    };

    // echo: every chunk received is written back. pauseOnFirstChunk: the data handler pauses reading
    // when the first chunk arrives.
    void listen(bool echo, ListenerOptions options = {}, bool pauseOnFirstChunk = false) {
        options.bindAddress = "127.0.0.1";
        auto listener = TcpListener::start(
            context_, options, [this, echo, pauseOnFirstChunk](std::shared_ptr<Connection> connection) {
                if (!context_.isNetworkThread())
                    offThread_ = true;
                std::lock_guard lock(mutex_);
                const std::size_t index = accepted_.size();
                auto& entry = accepted_.emplace_back();
                entry.weak = connection;
                Connection* raw = connection.get();
                connection->start(
                    [this, index, raw, echo, pauseOnFirstChunk](std::span<const std::byte> bytes) {
                        if (!context_.isNetworkThread())
                            offThread_ = true;
                        bool first = false;
                        {
                            std::lock_guard lock(mutex_);
                            first = accepted_[index].received.empty();
                            accepted_[index].received += text(bytes);
                        }
                        if (first && pauseOnFirstChunk)
                            raw->pauseReading();
                        if (echo)
                            raw->write(std::vector<std::byte>(bytes.begin(), bytes.end()));
                    },
                    [this, index](std::error_code reason) {
                        if (!context_.isNetworkThread())
                            offThread_ = true;
                        std::lock_guard lock(mutex_);
                        accepted_[index].closedWith = reason;
                        // The connection goes with its close: nothing here holds it any longer.
                        accepted_[index].connection.reset();
                    });
                entry.connection = std::move(connection);
            });
        ASSERT_TRUE(listener.ok()) << listener.error().message;
        listener_ = std::move(listener.value());
        ASSERT_NE(listener_->port(), 0);
    }

    template <typename F>
    auto withAccepted(std::size_t index, F f) {
        std::lock_guard lock(mutex_);
        return f(accepted_.at(index));
    }

    std::size_t acceptedCount() {
        std::lock_guard lock(mutex_);
        return accepted_.size();
    }

    void TearDown() override {
        // Before the records the callbacks write to go away.
        context_.stop();
        EXPECT_FALSE(offThread_.load()) << "a callback ran off the network thread";
    }

    NetworkContext context_;
    std::unique_ptr<TcpListener> listener_;
    std::mutex mutex_;
    std::vector<Accepted> accepted_;
    std::atomic<bool> offThread_{false};
};

TEST_F(ListenerTest, EchoesBytesHoweverTheyAreSplitOrMerged) {
    ListenerOptions options;
    options.readChunkSize = 1000;  // a large message arrives in many chunks
    listen(/*echo=*/true, options);
    TestClient client;
    ASSERT_FALSE(client.connect(listener_->port()));

    // Small writes in a row may arrive merged; the large one arrives split.
    std::string expected;
    for (const std::string piece : {"he", "llo", " ", "world"}) {
        ASSERT_FALSE(client.send(piece));
        expected += piece;
    }
    std::string large(300'000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + i % 23);
    ASSERT_FALSE(client.send(large));
    expected += large;

    EXPECT_EQ(client.read(expected.size()), expected);
    EXPECT_EQ(withAccepted(0, [](Accepted& a) { return a.received; }), expected);
}

TEST_F(ListenerTest, AcceptsEachClientAsItsOwnConnection) {
    listen(/*echo=*/true);
    TestClient first, second;
    ASSERT_FALSE(first.connect(listener_->port()));
    ASSERT_FALSE(second.connect(listener_->port()));
    ASSERT_FALSE(first.send("one"));
    ASSERT_FALSE(second.send("two"));
    EXPECT_EQ(first.read(3), "one");
    EXPECT_EQ(second.read(3), "two");
    EXPECT_EQ(acceptedCount(), 2u);
}

// This process's TCP sockets whose local port is `port`: each one's descriptor flags, listening
// ones first.
struct SocketFlags {
    bool listening = false;
    bool closeOnExec = false;
    bool operator==(const SocketFlags&) const = default;
    auto operator<=>(const SocketFlags&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SocketFlags& flags) {
    return out << (flags.listening ? "listening" : "connected") << (flags.closeOnExec ? ", close-on-exec" : "");
}

std::vector<SocketFlags> socketsOnPort(std::uint16_t port) {
    std::vector<SocketFlags> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        int listening = 0;
        socklen_t flagLength = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.ss_family != AF_INET ||
            ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port) != port ||
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) != 0)
            continue;
        found.push_back({listening != 0, (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0});
    }
    std::sort(found.begin(), found.end(), std::greater<>());
    return found;
}

// The listening socket and every connection it accepts are close-on-exec from the start, so that
// no program this process starts, by whatever means, holds them.
TEST_F(ListenerTest, TheListeningSocketAndAcceptedConnectionsAreCloseOnExec) {
    listen(/*echo=*/true);
    TestClient first, second;
    ASSERT_FALSE(first.connect(listener_->port()));
    ASSERT_FALSE(second.connect(listener_->port()));
    ASSERT_TRUE(eventually([&] { return acceptedCount() == 2; }));
    EXPECT_EQ(socketsOnPort(listener_->port()), (std::vector<SocketFlags>{{.listening = true, .closeOnExec = true},
                                                                          {.listening = false, .closeOnExec = true},
                                                                          {.listening = false, .closeOnExec = true}}));
}

TEST_F(ListenerTest, PausedReadingBacksUpThePeerUntilResumed) {
    ListenerOptions options;
    options.readChunkSize = 64 * 1024;  // large reads keep the resumed transfer quick on a loaded machine
    listen(/*echo=*/false, options);
    TestClient client;
    ASSERT_FALSE(client.connect(listener_->port()));
    ASSERT_FALSE(client.send("first"));
    ASSERT_TRUE(eventually([&] { return acceptedCount() == 1; }));
    ASSERT_TRUE(eventually([&] { return withAccepted(0, [](Accepted& a) { return a.received == "first"; }); }));
    std::shared_ptr<Connection> connection = withAccepted(0, [](Accepted& a) { return a.connection; });
    connection->pauseReading();

    // Far more than the socket buffers of both ends hold: the socket refuses more once they are full.
    const std::string bulk(64u << 20, 'x');
    const std::size_t sentWhilePaused = client.sendUntilRefused(bulk);
    EXPECT_LT(sentWhilePaused, bulk.size());
    // At most the receive already armed when the pause arrived was delivered.
    EXPECT_LE(withAccepted(0, [](Accepted& a) { return a.received.size(); }), 5u + options.readChunkSize);

    // What backed up arrives, and what is sent after it.
    connection->resumeReading();
    const std::size_t more = 1u << 20;
    ASSERT_FALSE(client.send(bulk.substr(sentWhilePaused, more)));
    const std::size_t total = 5 + std::min(sentWhilePaused + more, bulk.size());
    EXPECT_TRUE(eventually([&] { return withAccepted(0, [&](Accepted& a) { return a.received.size() == total; }); }));
    EXPECT_TRUE(withAccepted(0, [](Accepted& a) { return a.received.find_first_not_of('x', 5) == std::string::npos; }));
}

TEST_F(ListenerTest, APauseFromTheDataHandlerStopsTheNextReceive) {
    ListenerOptions options;
    options.readChunkSize = 64 * 1024;
    listen(/*echo=*/false, options, /*pauseOnFirstChunk=*/true);
    TestClient client;
    ASSERT_FALSE(client.connect(listener_->port()));
    ASSERT_FALSE(client.send("first"));
    ASSERT_TRUE(eventually([&] { return acceptedCount() == 1; }));
    ASSERT_TRUE(eventually([&] { return withAccepted(0, [](Accepted& a) { return a.received == "first"; }); }));

    // No receive was armed after the chunk whose handler paused: nothing more arrives.
    const std::string bulk(64u << 20, 'x');
    const std::size_t sentWhilePaused = client.sendUntilRefused(bulk);
    EXPECT_LT(sentWhilePaused, bulk.size());
    EXPECT_EQ(withAccepted(0, [](Accepted& a) { return a.received; }), "first");

    withAccepted(0, [](Accepted& a) { return a.connection; })->resumeReading();
    const std::size_t more = 1u << 20;
    ASSERT_FALSE(client.send(bulk.substr(sentWhilePaused, more)));
    const std::size_t total = 5 + std::min(sentWhilePaused + more, bulk.size());
    EXPECT_TRUE(eventually([&] { return withAccepted(0, [&](Accepted& a) { return a.received.size() == total; }); }));
}

// The peer ending the connection, in order or abruptly: the close is reported with the reason and
// the connection is released.
struct PeerEnding {
    const char* name;
    bool abortive;
    std::error_code expected;
    friend void PrintTo(const PeerEnding& ending, std::ostream* out) { *out << ending.name; }
};

class PeerCloseTest : public ListenerTest, public ::testing::WithParamInterface<PeerEnding> {};

TEST_P(PeerCloseTest, ReportsTheReasonAndReleasesTheConnection) {
    listen(/*echo=*/false);
    TestClient client;
    ASSERT_FALSE(client.connect(listener_->port()));
    ASSERT_FALSE(client.send("bye"));
    ASSERT_TRUE(eventually([&] { return acceptedCount() == 1; }));
    ASSERT_TRUE(eventually([&] { return withAccepted(0, [](Accepted& a) { return a.received == "bye"; }); }));

    if (GetParam().abortive) {
        client.reset();
    } else {
        client.close();
    }
    ASSERT_TRUE(eventually([&] { return withAccepted(0, [](Accepted& a) { return a.closedWith.has_value(); }); }));
    EXPECT_EQ(withAccepted(0, [](Accepted& a) { return *a.closedWith; }), GetParam().expected);
    // Nothing left holds it: no pending operation, no handler keeping it alive.
    EXPECT_TRUE(eventually([&] { return withAccepted(0, [](Accepted& a) { return a.weak.expired(); }); }));
}

INSTANTIATE_TEST_SUITE_P(TcpConnection, PeerCloseTest,
                         ::testing::Values(PeerEnding{"orderly", false, asio::error::eof},
                                           PeerEnding{"reset", true, asio::error::connection_reset}),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes queued on the network thread in one go, so none of them can finish in between. Returns
// the results that were known when the last write had been queued: the writes refused at once.
std::vector<std::error_code> writeAll(NetworkContext& context, Connection& connection, std::vector<std::string> chunks,
                                      std::mutex& mutex, std::vector<std::error_code>& results, std::size_t& queued) {
    std::atomic<bool> done{false};
    std::vector<std::error_code> immediate;
    context.post([&] {
        for (const auto& chunk : chunks) {
            connection.write(chunk, [&](std::error_code error) {
                std::lock_guard lock(mutex);
                results.push_back(error);
            });
        }
        queued = connection.queuedBytes();
        {
            std::lock_guard lock(mutex);
            immediate = results;
        }
        done = true;
    });
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    return immediate;
}

TEST_F(ListenerTest, AWriteOverTheQueueLimitFailsAndTheRestStillArrive) {
    ListenerOptions options;
    options.writeQueueLimit = 64 * 1024;
    listen(/*echo=*/false, options);
    TestClient client;
    ASSERT_FALSE(client.connect(listener_->port()));
    ASSERT_TRUE(eventually([&] { return acceptedCount() == 1; }));
    auto connection = withAccepted(0, [](Accepted& a) { return a.connection; });
    ASSERT_EQ(connection->writeQueueLimit(), 64u * 1024);

    std::mutex mutex;
    std::vector<std::error_code> results;
    std::size_t queued = 0;
    // Four chunks fill the queue exactly; the fifth is over, the sixth (empty) still fits.
    const std::string chunk(16 * 1024, 'x');
    const auto immediate =
        writeAll(context_, *connection, {chunk, chunk, chunk, chunk, chunk, ""}, mutex, results, queued);
    ASSERT_EQ(immediate.size(), 1u) << "only the refused write completes at once";
    EXPECT_EQ(immediate[0], asio::error::no_buffer_space);
    EXPECT_EQ(queued, 64u * 1024);
    EXPECT_TRUE(connection->isOpen());

    EXPECT_EQ(client.read(4 * chunk.size()), std::string(4 * chunk.size(), 'x'));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return results.size() == 6;
    }));
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_FALSE(results[i]) << "write " << i << ": " << results[i].message();
    EXPECT_EQ(connection->queuedBytes(), 0u);
}

TEST_F(ListenerTest, ClosingFailsQueuedWritesAndLaterOnes) {
    ListenerOptions options;
    options.writeQueueLimit = 64 * 1024 * 1024;
    listen(/*echo=*/false, options);
    TestClient client;
    ASSERT_FALSE(client.connect(listener_->port()));
    ASSERT_TRUE(eventually([&] { return acceptedCount() == 1; }));
    auto connection = withAccepted(0, [](Accepted& a) { return a.connection; });

    // More than the socket buffers take while the client does not read: most of it stays queued.
    std::mutex mutex;
    std::vector<std::error_code> results;
    std::size_t queued = 0;
    const std::string chunk(4 * 1024 * 1024, 'x');
    (void)writeAll(context_, *connection, std::vector<std::string>(8, chunk), mutex, results, queued);
    connection->close();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return results.size() == 8;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(results.back(), asio::error::operation_aborted);
    }
    ASSERT_TRUE(eventually([&] { return withAccepted(0, [](Accepted& a) { return a.closedWith.has_value(); }); }));
    EXPECT_EQ(withAccepted(0, [](Accepted& a) { return *a.closedWith; }), asio::error::operation_aborted);
    EXPECT_EQ(connection->queuedBytes(), 0u);

    std::optional<std::error_code> late;
    connection->write("late", [&](std::error_code error) {
        std::lock_guard lock(mutex);
        late = error;
    });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return late.has_value();
    }));
    EXPECT_EQ(*late, asio::error::not_connected);
    EXPECT_NE(client.waitForClose(), std::error_code());
}

TEST_F(ListenerTest, StoppingTheContextClosesListenerAndConnections) {
    listen(/*echo=*/true);
    TestClient client;
    ASSERT_FALSE(client.connect(listener_->port()));
    ASSERT_FALSE(client.send("hi"));
    EXPECT_EQ(client.read(2), "hi");
    const std::uint16_t port = listener_->port();

    context_.stop();
    EXPECT_EQ(withAccepted(0, [](Accepted& a) { return a.closedWith; }),
              std::optional<std::error_code>(asio::error::operation_aborted));
    EXPECT_TRUE(withAccepted(0, [](Accepted& a) { return a.weak.expired(); }));
    EXPECT_EQ(client.waitForClose(), asio::error::eof);
    // Refused, or taken by whoever bound the freed port since (tests run in parallel): never ours.
    TestClient late;
    (void)late.connect(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(acceptedCount(), 1u);

    // After stop nothing runs and nothing can be started.
    std::atomic<bool> ran{false};
    context_.post([&] { ran = true; });
    auto again = TcpListener::start(context_, {"127.0.0.1"}, [](std::shared_ptr<Connection>) {});
    EXPECT_FALSE(again.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ran.load());
}

TEST_F(ListenerTest, StoppingTheListenerKeepsItsConnections) {
    listen(/*echo=*/true);
    TestClient client;
    ASSERT_FALSE(client.connect(listener_->port()));
    // Accepted first: a connection still waiting in the backlog goes with the listener.
    ASSERT_TRUE(eventually([&] { return acceptedCount() == 1; }));
    const std::uint16_t port = listener_->port();
    listener_->stop();
    // Refused, or taken by whoever bound the freed port since (tests run in parallel): never ours.
    TestClient late;
    (void)late.connect(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(acceptedCount(), 1u);
    ASSERT_FALSE(client.send("still"));
    EXPECT_EQ(client.read(5), "still");
}

TEST(TcpListener, ReportsWhyItCannotListen) {
    NetworkContext context;
    auto first = TcpListener::start(context, {"127.0.0.1"}, [](std::shared_ptr<Connection>) {});
    ASSERT_TRUE(first.ok());
    struct Case {
        const char* name;
        ListenerOptions options;
        std::error_code expected;
    };
    const Case cases[] = {
        {"not an address", {"not-an-address"}, asio::error::invalid_argument},
        {"port taken", {"127.0.0.1", first.value()->port()}, asio::error::address_in_use},
    };
    for (const auto& c : cases) {
        auto listener = TcpListener::start(context, c.options, [](std::shared_ptr<Connection>) {});
        ASSERT_FALSE(listener.ok()) << c.name;
        EXPECT_EQ(listener.error().code, c.expected) << c.name << ": " << listener.error().message;
        EXPECT_FALSE(listener.error().message.empty()) << c.name;
    }
}

TEST(TcpListener, ListensOnAnyAddressByDefault) {
    NetworkContext context;
    auto listener = TcpListener::start(context, {}, [](std::shared_ptr<Connection> connection) {
        connection->start(
            [raw = connection.get()](std::span<const std::byte> bytes) {
                raw->write(std::vector<std::byte>(bytes.begin(), bytes.end()));
            },
            {});
    });
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    EXPECT_EQ(listener.value()->address(), "0.0.0.0");
    TestClient client;
    ASSERT_FALSE(client.connect(listener.value()->port()));
    ASSERT_FALSE(client.send("any"));
    EXPECT_EQ(client.read(3), "any");
}

// Bound to every IPv6 address, the socket takes IPv4 clients too; they show by their IPv4 address,
// the form discovery reports, not as IPv4-mapped IPv6.
TEST(TcpListener, NamesAnIpv4ClientOfADualStackListenerByItsIpv4Address) {
    NetworkContext context;
    std::mutex mutex;
    std::optional<std::string> remote;
    auto listener = TcpListener::start(context, {"::"}, [&](std::shared_ptr<Connection> connection) {
        std::lock_guard lock(mutex);
        remote = connection->remoteAddress();
    });
    if (!listener.ok())
        GTEST_SKIP() << "no IPv6 here: " << listener.error().message;
    TestClient client;
    ASSERT_FALSE(client.connect(listener.value()->port()));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return remote.has_value();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(*remote, "127.0.0.1");
}

// From another thread, stop() may let an accept handler that is already running finish, but none
// may start once it has returned: whatever the handler uses may be gone by then.
TEST(TcpListener, NoAcceptHandlerStartsAfterStopReturns) {
    NetworkContext context;
    std::atomic<int> accepted{0};
    std::atomic<bool> secondConnected{false};
    std::atomic<bool> holding{false};
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> acceptedAfterStop{false};
    auto listener = TcpListener::start(context, {"127.0.0.1"}, [&](std::shared_ptr<Connection>) {
        if (stopReturned)
            acceptedAfterStop = true;
        if (accepted++ != 0)
            return;
        // The second client waits in the backlog; once this handler returns, the next accept completes
        // right away and queues up behind the task that holds the network thread while the test stops
        // the listener.
        eventually([&] { return secondConnected.load(); });
        context.post([&] {
            holding = true;
            eventually([&] { return stopReturned.load(); });
        });
    });
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    TestClient first, second;
    ASSERT_FALSE(first.connect(listener.value()->port()));
    ASSERT_FALSE(second.connect(listener.value()->port()));
    secondConnected = true;
    ASSERT_TRUE(eventually([&] { return holding.load(); }));
    listener.value()->stop();
    stopReturned = true;
    // Everything queued so far has run once this has.
    std::atomic<bool> drained{false};
    context.post([&] { drained = true; });
    ASSERT_TRUE(eventually([&] { return drained.load(); }));
    EXPECT_FALSE(acceptedAfterStop.load()) << "an accept handler started after stop() had returned";
}

// Out of descriptors, accept() fails for as long as that lasts: the listener tries again after a
// pause instead of spinning, and serves the waiting client once descriptors are free again. Each
// failure is a line of its own, or, when the owner asks, told to the owner in its place.
class OutOfDescriptorsTest : public ::testing::TestWithParam<bool> {};

TEST_P(OutOfDescriptorsTest, BacksOffWhileOutOfDescriptorsAndRecovers) {
    const bool toTheOwner = GetParam();
    std::mutex mutex;
    int failures = 0;
    int lines = 0;
    LogWriter previous = setLogWriter([&](LogStream, std::string_view line) {
        if (line.find("Accepting a connection failed") == std::string_view::npos)
            return;
        std::lock_guard lock(mutex);
        ++lines;
        if (!toTheOwner)
            ++failures;
    });
    ListenerOptions options{"127.0.0.1"};
    std::string reason;
    if (toTheOwner) {
        options.onAcceptFailed = [&](const std::string& why) {
            std::lock_guard lock(mutex);
            ++failures;
            reason = why;
        };
    }
    NetworkContext context;
    auto listener = TcpListener::start(context, options, [](std::shared_ptr<Connection> connection) {
        connection->start(
            [raw = connection.get()](std::span<const std::byte> bytes) {
                raw->write(std::vector<std::byte>(bytes.begin(), bytes.end()));
            },
            {});
    });
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = openDescriptors();
    {
        // One connection served first, so the paths shared with the retry have run once while
        // descriptors were plentiful.
        TestClient warmUp;
        ASSERT_FALSE(warmUp.connect(listener.value()->port()));
        ASSERT_FALSE(warmUp.send("warm"));
        ASSERT_EQ(warmUp.read(4), "warm");
    }
    // The server closes its side of the warm-up on its own thread; a descriptor it freed after the
    // ones below were taken would let accept succeed.
    for (int i = 0; i < 200 && openDescriptors() > before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // Take every descriptor but one under a lowered limit; the client's socket takes the last.
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    rlimit lowered = original;
    lowered.rlim_cur = static_cast<rlim_t>(highest) + 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    TestClient client;
    std::vector<int> taken;
    for (int fd; (fd = dup(0)) >= 0;)
        taken.push_back(fd);
    ASSERT_FALSE(taken.empty());
    close(taken.back());
    taken.pop_back();
    const std::error_code connected = client.connect(listener.value()->port());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int failuresWhileOut = 0;
    {
        std::lock_guard lock(mutex);
        failuresWhileOut = failures;
    }
    for (int fd : taken)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &original);

    ASSERT_FALSE(connected) << connected.message();
    EXPECT_GE(failuresWhileOut, 1) << "accept never ran out of descriptors";
    // A tight loop fails thousands of times in half a second; backing off, a handful.
    EXPECT_LE(failuresWhileOut, 10);
    ASSERT_FALSE(client.send("back"));
    EXPECT_EQ(client.read(4), "back");
    context.stop();
    setLogWriter(std::move(previous));
    if (toTheOwner) {
        EXPECT_EQ(lines, 0);
        EXPECT_EQ(reason, std::error_code(EMFILE, std::generic_category()).message());
    }
}

INSTANTIATE_TEST_SUITE_P(TcpListener, OutOfDescriptorsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ToldToTheOwner" : "ALine"; });

// A callback that throws is the application's fault, but it must not wedge the connection, the
// listener or stop(): the exception is logged and the network layer carries on.
TEST(TcpCallbacks, AThrowingAcceptHandlerDoesNotStopTheListener) {
    NetworkContext context;
    std::atomic<int> accepted{0};
    auto listener = TcpListener::start(context, {"127.0.0.1"}, [&](std::shared_ptr<Connection> connection) {
        if (accepted++ == 0)
            throw std::runtime_error("not this one");
        connection->start(
            [raw = connection.get()](std::span<const std::byte> bytes) {
                raw->write(std::vector<std::byte>(bytes.begin(), bytes.end()));
            },
            {});
    });
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    TestClient refused, served;
    ASSERT_FALSE(refused.connect(listener.value()->port()));
    EXPECT_NE(refused.waitForClose(), std::error_code()) << "the connection nobody kept stays open";
    ASSERT_FALSE(served.connect(listener.value()->port()));
    ASSERT_FALSE(served.send("next"));
    EXPECT_EQ(served.read(4), "next");
}

TEST(TcpCallbacks, AThrowingDataHandlerClosesItsConnection) {
    NetworkContext context;
    std::mutex mutex;
    std::vector<std::shared_ptr<Connection>> kept;
    std::optional<std::error_code> closedWith;
    auto listener = TcpListener::start(context, {"127.0.0.1"}, [&](std::shared_ptr<Connection> connection) {
        connection->start([](std::span<const std::byte>) { throw std::runtime_error("cannot parse"); },
                          [&](std::error_code reason) {
                              std::lock_guard lock(mutex);
                              closedWith = reason;
                          });
        std::lock_guard lock(mutex);
        kept.push_back(std::move(connection));
    });
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    TestClient client;
    ASSERT_FALSE(client.connect(listener.value()->port()));
    ASSERT_FALSE(client.send("garbage"));
    EXPECT_NE(client.waitForClose(), std::error_code());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return closedWith.has_value();
    })) << "the close was never reported";
    std::lock_guard lock(mutex);
    EXPECT_EQ(*closedWith, asio::error::operation_aborted);
    EXPECT_FALSE(kept.at(0)->isOpen());
}

TEST(TcpCallbacks, AThrowingWriteCompletionDoesNotStallLaterWrites) {
    NetworkContext context;
    auto listener = TcpListener::start(context, {"127.0.0.1"}, [&](std::shared_ptr<Connection> connection) {
        connection->start({}, {});
        // Queued in one go on the network thread: the second waits behind the first.
        connection->write("one", [](std::error_code) { throw std::runtime_error("oops"); });
        connection->write("two");
    });
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    TestClient client;
    ASSERT_FALSE(client.connect(listener.value()->port()));
    EXPECT_EQ(client.read(6), "onetwo");
}

TEST(TcpCallbacks, ThrowingCloseHandlersDoNotHangStop) {
    NetworkContext context;
    std::mutex mutex;
    std::vector<std::shared_ptr<Connection>> kept;
    auto listener = TcpListener::start(context, {"127.0.0.1"}, [&](std::shared_ptr<Connection> connection) {
        connection->start({}, [](std::error_code) { throw std::runtime_error("closing badly"); });
        std::lock_guard lock(mutex);
        kept.push_back(std::move(connection));
    });
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    TestClient first, second;
    ASSERT_FALSE(first.connect(listener.value()->port()));
    ASSERT_FALSE(second.connect(listener.value()->port()));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return kept.size() == 2;
    }));
    context.stop();
    EXPECT_FALSE(kept[0]->isOpen());
    EXPECT_FALSE(kept[1]->isOpen());
    EXPECT_NE(first.waitForClose(), std::error_code());
    EXPECT_NE(second.waitForClose(), std::error_code());
}

}  // namespace
}  // namespace glimra::net
