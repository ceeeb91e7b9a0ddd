/*
 * Checks the event sequences of LocalServiceRegistry, whose advertisers and browsers find each
 * other without a daemon. Calls on them queue events, and deliverPending hands these to the
 * handlers, so the tests need no waiting and can compare whole sequences. Most tests send
 * advertiser and browser events to one Recorder, which also checks their order relative to each
 * other. The last test passes the registry a deliver function, which receives the events instead.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/local_service_registry.h"

namespace glimra::net {
namespace {

// Records every event as one line, so a sequence reads as a list.
struct Recorder {
    std::vector<std::string> lines;
    // Gives "state name", with the reason in brackets when there is one. The handler points to
    // this Recorder, which must outlive its use.
    ServiceAdvertiser::EventHandler advertiser() {
        return [this](const AdvertiserEvent& e) {
            lines.push_back(std::string(toString(e.state)) + " " + e.name +
                            (e.reason.empty() ? "" : " (" + e.reason + ")"));
        };
    }
    ServiceBrowser::EventHandler browser() {
        return [this](const BrowseEvent& e) {
            // The name is added even when empty: a browser's failure carries none, so its line has
            // two spaces, as in "failed  (reason)". Only added events show address and port.
            std::string line = std::string(toString(e.kind)) + " " + e.service.name;
            if (e.kind == BrowseEventKind::added)
                line += " " + e.service.address + ":" + std::to_string(e.service.port);
            if (!e.reason.empty())
                line += " (" + e.reason + ")";
            lines.push_back(line);
        };
    }
    // Empties the list as it returns it, so each expectation covers just the events since the
    // previous take.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

using Lines = std::vector<std::string>;

ServiceDescription camera(std::string name, std::uint16_t port) {
    return {std::move(name), "_glimracam._tcp", port, {{"version", "1"}, {"id", "abc"}}};
}

class LocalServiceRegistryTest : public ::testing::Test {
protected:
    LocalServiceRegistry registry_;
    Recorder seen_;
};

TEST_F(LocalServiceRegistryTest, BrowserSeesServicesAdvertisedBeforeAndAfterItStarts) {
    auto before = registry_.makeAdvertiser(seen_.advertiser());
    before->advertise(camera("Desk", 5000));
    auto browser = registry_.makeBrowser(seen_.browser());
    browser->browse("_glimracam._tcp");
    // Both advertise and browse have been called by now, yet no handler has run.
    EXPECT_TRUE(seen_.lines.empty()) << "events wait until delivered";
    registry_.deliverPending();
    // The service was advertised before browsing began, and the browser still gets an added event
    // for it.
    EXPECT_EQ(seen_.take(), (Lines{"registering Desk", "advertising Desk", "added Desk 127.0.0.1:5000"}));

    auto after = registry_.makeAdvertiser(seen_.advertiser());
    after->advertise(camera("Studio", 5001));
    auto other = registry_.makeAdvertiser(seen_.advertiser());
    // Another service type: its advertiser reports as usual, but the browser must not list it.
    other->advertise({"Printer", "_ipp._tcp", 631, {}});
    registry_.deliverPending();
    EXPECT_EQ(seen_.take(), (Lines{"registering Studio", "advertising Studio", "added Studio 127.0.0.1:5001",
                                   "registering Printer", "advertising Printer"}));

    after->stopAdvertising();
    // Destroying an advertiser withdraws its service just as stopAdvertising does. The advertisers
    // themselves report nothing about it; only the browser's removed lines appear.
    before.reset();
    registry_.deliverPending();
    EXPECT_EQ(seen_.take(), (Lines{"removed Studio", "removed Desk"}));
}

TEST_F(LocalServiceRegistryTest, DeliversTxtRecordsWithTheService) {
    // An empty handler is allowed; this test looks only at what the browser gets.
    auto advertiser = registry_.makeAdvertiser({});
    advertiser->advertise(camera("Desk", 5000));
    std::vector<DiscoveredService> found;
    auto browser = registry_.makeBrowser([&](const BrowseEvent& e) { found.push_back(e.service); });
    browser->browse("_glimracam._tcp");
    registry_.deliverPending();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].txt, (std::vector<TxtRecord>{{"version", "1"}, {"id", "abc"}}));
    EXPECT_TRUE(found[0].local);
}

TEST_F(LocalServiceRegistryTest, ASecondServiceWithTheSameNameIsRenamed) {
    auto first = registry_.makeAdvertiser({});
    first->advertise(camera("Desk", 5000));
    auto second = registry_.makeAdvertiser(seen_.advertiser());
    second->advertise(camera("Desk", 5001));
    auto third = registry_.makeAdvertiser(seen_.advertiser());
    third->advertise(camera("Desk", 5002));
    registry_.deliverPending();
    // Each collision line names the alternative tried next. The third service finds "Desk" taken
    // and moves to "#2", finds that taken too and moves to "#3", hence two collisions before it
    // registers. The first service has no recorder, so its events are not in the list.
    EXPECT_EQ(seen_.take(),
              (Lines{"nameCollision Desk #2", "registering Desk #2", "advertising Desk #2", "nameCollision Desk #2",
                     "nameCollision Desk #3", "registering Desk #3", "advertising Desk #3"}));
}

TEST_F(LocalServiceRegistryTest, NoEventsAfterStopEvenWhenAlreadyQueued) {
    auto advertiser = registry_.makeAdvertiser(seen_.advertiser());
    auto browser = registry_.makeBrowser(seen_.browser());
    browser->browse("_glimracam._tcp");
    advertiser->advertise(camera("Desk", 5000));
    // The calls above have queued events that are not yet delivered; stopping must keep them from
    // the handlers.
    advertiser->stopAdvertising();
    browser->stopBrowsing();
    registry_.deliverPending();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(seen_.lines.empty()) << seen_.lines.front();
}

TEST_F(LocalServiceRegistryTest, UnavailableRegistryFailsAndRecovers) {
    auto advertiser = registry_.makeAdvertiser(seen_.advertiser());
    auto browser = registry_.makeBrowser(seen_.browser());
    browser->browse("_glimracam._tcp");
    advertiser->advertise(camera("Desk", 5000));
    registry_.deliverPending();
    // Drops the events of the normal start, which other tests check.
    seen_.take();

    registry_.setAvailable(false);
    registry_.deliverPending();
    EXPECT_EQ(seen_.take(), (Lines{"removed Desk", "failed Desk (the service registry is unavailable)",
                                   "failed  (the service registry is unavailable)"}));

    registry_.setAvailable(true);
    registry_.deliverPending();
    // Neither advertise nor browse is called again: the registry resumes both by itself once it is
    // available.
    EXPECT_EQ(seen_.take(), (Lines{"registering Desk", "advertising Desk", "added Desk 127.0.0.1:5000"}));
}

// Each TXT entry goes out as one "key=value" string of at most 255 bytes; what cannot is refused
// as the daemon refuses it, rather than published cut short.
TEST_F(LocalServiceRegistryTest, RefusesTxtRecordsThatCannotGoOut) {
    const std::string fits(255 - 2, 'v');  // with "k=", exactly 255 bytes
    struct Case {
        const char* name;
        std::vector<TxtRecord> txt;
        bool published;
    };
    // The length counts key, "=" and value: "k=" with 254 characters makes 256 bytes and is
    // refused, even next to a valid record. A key containing "=" could not be told from its value,
    // since the first "=" separates them.
    const Case cases[] = {
        {"longest that fits", {{"k", fits}}, true},
        {"value one byte over", {{"version", "1"}, {"k", fits + "v"}}, false},
        {"key alone over", {{std::string(256, 'k'), ""}}, false},
        {"empty key", {{"", "v"}}, false},
        {"'=' in the key", {{"a=b", "c"}}, false},
    };
    for (const auto& c : cases) {
        auto browser = registry_.makeBrowser(seen_.browser());
        browser->browse("_glimracam._tcp");
        std::vector<AdvertiserEvent> events;
        auto advertiser = registry_.makeAdvertiser([&](const AdvertiserEvent& e) { events.push_back(e); });
        advertiser->advertise({"Desk", "_glimracam._tcp", 5000, c.txt});
        registry_.deliverPending();
        if (c.published) {
            ASSERT_FALSE(events.empty()) << c.name;
            EXPECT_EQ(events.back().state, AdvertiserState::advertising) << c.name;
            EXPECT_EQ(seen_.take(), (Lines{"added Desk 127.0.0.1:5000"})) << c.name;
        } else {
            // The failure is the only event, so the service was refused before it was ever
            // reported as registering.
            ASSERT_EQ(events.size(), 1u) << c.name;
            EXPECT_EQ(events[0].state, AdvertiserState::failed) << c.name;
            EXPECT_FALSE(events[0].reason.empty()) << c.name;
            EXPECT_TRUE(seen_.take().empty()) << c.name;
        }
        // Every case uses the name "Desk", so the service must be gone before the next case, or
        // that one would be renamed "Desk #2". Events left by the clean-up are delivered and
        // dropped here, so they cannot appear in the next case's lines.
        advertiser.reset();
        browser.reset();
        registry_.deliverPending();
        seen_.take();
    }
}

TEST(LocalServiceRegistry, HandsEventsToTheDeliverFunction) {
    std::vector<std::function<void()>> queued;
    LocalServiceRegistry registry([&](std::function<void()> event) { queued.push_back(std::move(event)); });
    Recorder seen;
    auto advertiser = registry.makeAdvertiser(seen.advertiser());
    advertiser->advertise(camera("Desk", 5000));
    // Nothing waits in the registry itself, because both events went straight to the deliver
    // function.
    EXPECT_EQ(registry.deliverPending(), 0);
    ASSERT_EQ(queued.size(), 2u);
    // The handler runs only when the test calls the queued functions, in the order they were
    // handed over.
    for (auto& event : queued)
        event();
    EXPECT_EQ(seen.take(), (Lines{"registering Desk", "advertising Desk"}));
}

}  // namespace
}  // namespace glimra::net
