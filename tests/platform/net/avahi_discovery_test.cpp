/*
 * Runs the Avahi advertiser and browser against a private daemon on the bus named by an
 * environment variable, or against a bus socket that does not exist. Their handlers run on another
 * thread and append to an Events object, which the test thread polls with a time limit, while
 * CapturedLog counts the log lines written meanwhile. Each test sets up SystemBus before it makes
 * an advertiser or browser. Events and CapturedLog objects are declared ahead of the advertiser or
 * browser that reports to them, so they are destroyed after it.
 */
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/net/avahi_discovery.h"
#include "platform/net/network_context.h"
#include "platform/net/tcp_listener.h"
#include "tests/platform/net/net_test_support.h"
#include "tests/platform/net/system_bus.h"
#include "tests/support/test_environment.h"

namespace glimra::net {
namespace {

using testing::eventually;
using testing::SystemBus;
using testing::TestClient;

// Events from the Avahi poll thread, kept for the test thread.
template <typename Event>
class Events {
public:
    // The returned function holds a plain pointer to this object, so the object must outlive
    // whatever was given the handler.
    std::function<void(const Event&)> handler() {
        return [this](const Event& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        };
    }
    // Returns a copy taken under the lock, so a test can go through it while further events
    // arrive.
    std::vector<Event> all() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Looks through the whole list from its first event at every poll, so an event that came
    // before the call counts too. The match is copied out under the lock. After eventually's
    // default patience of 10 s without a match the result is empty, which is why eventually's own
    // result is not needed.
    std::optional<Event> waitFor(std::function<bool(const Event&)> match) const {
        std::optional<Event> found;
        eventually([&] {
            std::lock_guard lock(mutex_);
            auto it = std::find_if(events_.begin(), events_.end(), match);
            if (it != events_.end())
                found = *it;
            return found.has_value();
        });
        return found;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// Collects the log lines written while it lives.
class CapturedLog {
public:
    // The writer captures this object and may be called from other threads, hence the lock. The
    // line arrives as a view, so emplace_back makes a string of its own to keep.
    CapturedLog() {
        previous_ = setLogWriter([this](LogStream, std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    // Puts the earlier writer back in the destructor's body, before the members are destroyed, so
    // that the installed writer no longer refers to them. Nested captures must therefore end in
    // reverse order.
    ~CapturedLog() { setLogWriter(std::move(previous_)); }
    std::vector<std::string> containing(const std::string& text) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const auto& line : lines_) {
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        }
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogWriter previous_;
};

bool isState(const AdvertiserEvent& event, AdvertiserState state) {
    return event.state == state;
}

TEST(AvahiDiscovery, PublishesAndBrowsesThroughTheDaemon) {
    const auto bus = environmentValue("GLIMRA_TEST_DBUS_SYSTEM_BUS");
    // A variable that is set but empty counts as not set.
    if (!bus || bus->empty()) {
        GTEST_SKIP() << "GLIMRA_TEST_DBUS_SYSTEM_BUS is not set: no private Avahi daemon to talk to "
                        "(scripts/test starts one with scripts/lib/discovery.sh)";
    }
    SystemBus systemBus(*bus);

    NetworkContext context;
    // The listener is there to supply a real port to advertise; its handler ignores connections,
    // as the test makes none.
    auto listener = TcpListener::start(context, {"127.0.0.1"}, [](std::shared_ptr<Connection>) {});
    ASSERT_TRUE(listener.ok()) << listener.error().message;
    const std::uint16_t port = listener.value()->port();

    const AvahiOptions quick{std::chrono::milliseconds(200), std::chrono::milliseconds(400)};
    Events<BrowseEvent> found;
    auto browser = makeAvahiBrowser(found.handler(), quick);
    // Browsing starts before anything is advertised, so the service has to show up as a change
    // while the browser is already running.
    browser->browse("_glimracam._tcp");

    // The process id keeps two runs on one daemon apart. With a shared name the second would be
    // renamed, and the check of outcome->name would fail.
    const std::string name = "Glimra Test " + std::to_string(getpid());
    Events<AdvertiserEvent> published;
    auto advertiser = makeAvahiAdvertiser(published.handler(), quick);
    advertiser->advertise({name, "_glimracam._tcp", port, {{"version", "1"}, {"role", "desktop"}}});

    // Waits for either outcome, so a daemon that does not answer leads to the skip below as soon
    // as the failure is reported, not after the full patience.
    const auto outcome = published.waitFor([](const AdvertiserEvent& e) {
        return isState(e, AdvertiserState::advertising) || isState(e, AdvertiserState::failed);
    });
    ASSERT_TRUE(outcome.has_value()) << "the advertiser reported neither success nor failure";
    if (outcome->state == AdvertiserState::failed) {
        GTEST_SKIP() << "the Avahi daemon on " << *bus << " does not answer: " << outcome->reason;
    }
    EXPECT_EQ(outcome->name, name);

    // Matched by name as well as kind, since the browser reports services of this type from others
    // too.
    const auto added =
        found.waitFor([&](const BrowseEvent& e) { return e.kind == BrowseEventKind::added && e.service.name == name; });
    ASSERT_TRUE(added.has_value()) << "the browser did not find the service";
    EXPECT_EQ(added->service.port, port);
    EXPECT_EQ(added->service.type, "_glimracam._tcp");
    EXPECT_FALSE(added->service.address.empty());
    EXPECT_FALSE(added->service.host.empty());
    EXPECT_TRUE(added->service.local);
    // Searches for the one entry, so the check depends neither on the order of the TXT records nor
    // on how many there are.
    EXPECT_NE(std::find(added->service.txt.begin(), added->service.txt.end(), TxtRecord{"role", "desktop"}),
              added->service.txt.end());

    // The same name again: the daemon's alternative is taken and published.
    Events<AdvertiserEvent> second;
    auto rival = makeAvahiAdvertiser(second.handler(), quick);
    // The different port tells the rival's record from the first one; this test starts no listener
    // on it. The sum is an int, hence the cast.
    rival->advertise({name, "_glimracam._tcp", static_cast<std::uint16_t>(port + 1), {}});
    const auto renamed =
        second.waitFor([](const AdvertiserEvent& e) { return isState(e, AdvertiserState::advertising); });
    ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(renamed->name, name + " #2");
    // waitFor starts from the first event, so the collision is found even if it was reported
    // before the advertising event awaited above.
    EXPECT_TRUE(second.waitFor([](const AdvertiserEvent& e) { return isState(e, AdvertiserState::nameCollision); }));
    EXPECT_TRUE(found.waitFor([&](const BrowseEvent& e) {
        return e.kind == BrowseEventKind::added && e.service.name == name + " #2" && e.service.port == port + 1;
    }));

    advertiser->stopAdvertising();
    EXPECT_TRUE(found.waitFor([&](const BrowseEvent& e) {
        return e.kind == BrowseEventKind::removed && e.service.name == name;
    })) << "withdrawing the service was not seen";
    // Counted only after the browser has seen the removal, so events from the withdrawal itself do
    // not upset the comparison.
    const std::size_t before = published.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(published.size(), before) << "events after stopAdvertising";
}

// A TXT string over 255 bytes cannot be published at all: the advertiser says why, once, instead of
// failing again on every retry.
TEST(AvahiDiscovery, ATxtRecordTooLongFailsWithItsReasonAndIsNotRetried) {
    const auto bus = environmentValue("GLIMRA_TEST_DBUS_SYSTEM_BUS");
    if (!bus || bus->empty())
        GTEST_SKIP() << "GLIMRA_TEST_DBUS_SYSTEM_BUS is not set: no private Avahi daemon";
    SystemBus systemBus(*bus);
    CapturedLog log;
    Events<AdvertiserEvent> events;
    auto advertiser =
        makeAvahiAdvertiser(events.handler(), {std::chrono::milliseconds(20), std::chrono::milliseconds(40)});
    const std::string name = "Glimra Long TXT " + std::to_string(getpid());
    // "note=" and 300 characters make 305 bytes, over the limit of 255. The port is never
    // connected to.
    advertiser->advertise({name, "_glimracam._tcp", 9, {{"version", "1"}, {"note", std::string(300, 'n')}}});
    const auto failed = events.waitFor([](const AdvertiserEvent& e) { return isState(e, AdvertiserState::failed); });
    ASSERT_TRUE(failed.has_value());
    // The reason must name the offending key in quotes, so that the reader can tell which of the
    // two records is at fault.
    EXPECT_NE(failed->reason.find("\"note\""), std::string::npos) << failed->reason;
    // With retries 20 ms apart, a retry would have failed again by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto all = events.all();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& e) { return isState(e, AdvertiserState::failed); }),
              1);
    EXPECT_EQ(log.containing("Cannot advertise \"" + name + "\"").size(), 1u);
    advertiser->stopAdvertising();
}

TEST(AvahiDiscovery, WithoutADaemonAdvertisingFailsOnceAndTheListenerKeepsWorking) {
    // The folder is made for this test and nothing creates the socket in it, so connecting to the
    // bus fails.
    const auto socket = glimra::testing::makeTempFolder("no-bus") / "missing.socket";
    SystemBus systemBus("unix:path=" + socket.string());
    CapturedLog log;

    NetworkContext context;
    auto listener = TcpListener::start(context, {"127.0.0.1"}, [](std::shared_ptr<Connection> connection) {
        // Echoes what it receives, for the check at the end of the test. The handler captures a
        // raw pointer because a shared_ptr to the connection, kept in the connection's own
        // handler, would form a cycle.
        connection->start(
            [raw = connection.get()](std::span<const std::byte> bytes) {
                // The span is only a view of the received bytes, so they are copied into a vector
                // that write can keep.
                raw->write(std::vector<std::byte>(bytes.begin(), bytes.end()));
            },
            {});
    });
    ASSERT_TRUE(listener.ok()) << listener.error().message;

    // Quick retries, so that several fail while the test watches.
    Events<AdvertiserEvent> events;
    auto advertiser =
        makeAvahiAdvertiser(events.handler(), {std::chrono::milliseconds(20), std::chrono::milliseconds(40)});
    advertiser->advertise({"Desk", "_glimracam._tcp", listener.value()->port(), {}});

    const auto failed = events.waitFor([](const AdvertiserEvent& e) { return isState(e, AdvertiserState::failed); });
    ASSERT_TRUE(failed.has_value());
    EXPECT_NE(failed->reason.find(socket.string()), std::string::npos) << failed->reason;
    // Each failed retry is reported as an event, but the log gets a single line. Waiting for three
    // failures makes the count of log lines below meaningful.
    ASSERT_TRUE(eventually([&] {
        const auto all = events.all();
        return std::count_if(all.begin(), all.end(),
                             [](const auto& e) { return isState(e, AdvertiserState::failed); }) >= 3;
    })) << "the advertiser did not retry";
    const auto lines = log.containing("Cannot advertise \"Desk\"");
    ASSERT_EQ(lines.size(), 1u) << "one line for the failure, however many retries";
    // rfind with position 0 tries only the start of the line, so this checks that the line begins
    // with the emoji.
    EXPECT_EQ(lines[0].rfind(std::string(logEmoji(LogCategory::network)), 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(failed->reason), std::string::npos) << lines[0];

    // The listener does not depend on discovery.
    TestClient client;
    // connect and send return an error code, which is false on success.
    ASSERT_FALSE(client.connect(listener.value()->port()));
    ASSERT_FALSE(client.send("still here"));
    // The text is exactly 10 bytes, so the read ends as soon as the whole echo is back.
    EXPECT_EQ(client.read(10), "still here");

    // Stopping cancels the pending retry: nothing more happens.
    advertiser->stopAdvertising();
    // Taken after the stop. The 200 ms that follow are several times both intervals passed above,
    // 20 and 40 ms, so a retry still pending would show up as another event.
    const std::size_t count = events.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(events.size(), count);
}

TEST(AvahiDiscovery, WithoutADaemonBrowsingFails) {
    const auto socket = glimra::testing::makeTempFolder("no-bus") / "missing.socket";
    SystemBus systemBus("unix:path=" + socket.string());
    CapturedLog log;
    Events<BrowseEvent> events;
    auto browser = makeAvahiBrowser(events.handler(), {std::chrono::milliseconds(20), std::chrono::milliseconds(40)});
    browser->browse("_glimracam._tcp");
    // The bus is missing here too, but the failure comes as a BrowseEvent, and its reason must not
    // be empty.
    const auto failed = events.waitFor([](const BrowseEvent& e) { return e.kind == BrowseEventKind::failed; });
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->reason.empty());
    browser->stopBrowsing();
    EXPECT_EQ(log.containing("Cannot browse for _glimracam._tcp").size(), 1u);
}

}  // namespace
}  // namespace glimra::net
