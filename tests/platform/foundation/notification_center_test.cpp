#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/notification_center.h"

namespace glimra {
namespace {

TEST(NotificationCenterTest, DeliversByNameWithPayloadUntilTheTokenEnds) {
    NotificationCenter center;
    std::vector<std::string> seen;
    ObserverToken token = center.addObserver("recordingStarted", [&](const Notification& n) {
        const int* take = n.value<int>("take");
        seen.push_back(n.name + ":" + (take ? std::to_string(*take) : "-"));
        EXPECT_EQ(n.value<std::string>("take"), nullptr) << "a payload entry of another type is absent";
    });
    ObserverToken all = center.addObserver("", [&](const Notification& n) { seen.push_back("all:" + n.name); });
    center.post("recordingStarted", {{"take", 3}});
    center.post("recordingStopped");
    token.reset();
    EXPECT_FALSE(token.isActive());
    center.post("recordingStarted");
    EXPECT_EQ(seen, (std::vector<std::string>{"recordingStarted:3", "all:recordingStarted", "all:recordingStopped",
                                              "all:recordingStarted"}));
}

// Observers removing themselves or each other mid-delivery: the removed ones are not called again,
// everything else still is, and nothing touches a destroyed observer.
TEST(NotificationCenterTest, ObserversMayRemoveObserversDuringDelivery) {
    NotificationCenter center;
    std::vector<std::string> calls;
    std::optional<ObserverToken> first;
    std::optional<ObserverToken> second;
    std::optional<ObserverToken> third;
    std::optional<ObserverToken> late;
    first = center.addObserver("n", [&](const Notification&) {
        calls.push_back("first");
        first.reset();  // itself: its std::function is destroyed only after it returns
        third.reset();  // a later observer in the same delivery
    });
    second = center.addObserver("n", [&](const Notification&) {
        calls.push_back("second");
        // Adding during delivery takes effect from the next post on.
        if (!late)
            late = center.addObserver("n", [&](const Notification&) { calls.push_back("late"); });
    });
    third = center.addObserver("n", [&](const Notification&) { calls.push_back("third"); });
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "late"}));
}

TEST(NotificationCenterTest, ObserversMayPostFromInsideADelivery) {
    NotificationCenter center;
    int depth = 0;
    int calls = 0;
    ObserverToken token = center.addObserver("echo", [&](const Notification&) {
        ++calls;
        if (++depth < 3)
            center.post("echo");
        --depth;
    });
    center.post("echo");
    EXPECT_EQ(calls, 3);
}

// Once reset() returns on one thread, the observer is not running on another: an object can end its
// registration in its destructor while another thread posts.
TEST(NotificationCenterTest, RemovalWaitsForDeliveriesOnOtherThreads) {
    NotificationCenter center;
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop)
            center.post("tick");
    });
    for (int round = 0; round < 200; ++round) {
        auto alive = std::make_unique<std::atomic<int>>(0);
        std::atomic<bool> inCall{false};
        ObserverToken token = center.addObserver("tick", [&, counter = alive.get()](const Notification&) {
            inCall = true;
            counter->fetch_add(1);
            std::this_thread::yield();
            counter->fetch_add(1);
            inCall = false;
        });
        while (alive->load() == 0 && round % 2 == 0)
            std::this_thread::yield();
        token.reset();
        EXPECT_FALSE(inCall.load());
        alive.reset();  // ASan reports any later use
    }
    stop = true;
    poster.join();
}

TEST(NotificationCenterTest, TokenOutlivingItsCentreIsHarmless) {
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver("x", [](const Notification&) {});
    }
    EXPECT_TRUE(token.isActive());
    token.reset();
    EXPECT_FALSE(token.isActive());
}

}  // namespace
}  // namespace glimra
