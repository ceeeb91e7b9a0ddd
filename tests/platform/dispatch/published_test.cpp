/*
 * Exercises Published<T>: a value whose subscribers get the current value inside subscribe() and
 * later changes from set(). Most tests append what each callback receives to a vector and compare
 * the whole sequence, so order, omissions and repeats all count. Several callbacks call set(),
 * subscribe() or reset() while a delivery is under way, which pins down how nested changes are
 * ordered. Dropping a Subscription ends its deliveries, so the handles are kept in locals for as
 * long as callbacks are wanted.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/manual_dispatcher.h"
#include "platform/dispatch/published.h"

namespace glimra::dispatch {
namespace {

TEST(PublishedTest, DeliversTheCurrentValueThenEachChange) {
    Published<int> volume(3);
    std::vector<int> seen;
    Subscription subscription = volume.subscribe([&](int v) { seen.push_back(v); });
    volume.set(4);
    volume.set(4);  // equal: not a change
    volume.set(7);
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 7}));
    EXPECT_EQ(volume.value(), 7);

    // The move hands over the registration without ending it: 8 still arrives through the new
    // handle, and resetting that one stops 9.
    Subscription moved = std::move(subscription);
    volume.set(8);
    moved.reset();
    volume.set(9);
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 7, 8}));
    EXPECT_EQ(volume.subscriberCount(), 0u);
}

TEST(PublishedTest, ValuesWithoutEqualityNotifyOnEverySet) {
    // Has no operator==, so set() cannot tell equal values apart: one call on subscribing plus two
    // sets makes 3.
    struct Opaque {
        int n = 0;
    };
    Published<Opaque> value;
    int calls = 0;
    Subscription subscription = value.subscribe([&](const Opaque&) { ++calls; });
    value.set(Opaque{});
    value.set(Opaque{});
    EXPECT_EQ(calls, 3);
}

TEST(PublishedTest, SetFromACallbackIsDeliveredAfterwardsInOrder) {
    Published<int> level(0);
    std::vector<int> clampSaw;
    std::vector<int> observerSaw;
    // Clamps whatever is set, so every observer sees the raw value followed by the clamped one.
    Subscription clamp = level.subscribe([&](int v) {
        clampSaw.push_back(v);
        if (v > 10)
            level.set(10);
    });
    Subscription observer = level.subscribe([&](int v) {
        observerSaw.push_back(v);
        // While 15 is being delivered here, the clamp, subscribed earlier, has already set 10, so
        // value() is ahead of v.
        EXPECT_EQ(level.value(), 10 < v ? 10 : v) << "value() is the latest one";
    });
    level.set(15);
    EXPECT_EQ(clampSaw, (std::vector<int>{0, 15, 10}));
    EXPECT_EQ(observerSaw, (std::vector<int>{0, 15, 10}));
    EXPECT_EQ(level.value(), 10);
}

TEST(PublishedTest, LongChainsOfSetsFromCallbacksDoNotRecurse) {
    constexpr int kLast = 200000;  // far deeper than the stack would allow as recursion
    Published<int> counter(0);
    int deliveries = 0;
    Subscription chain = counter.subscribe([&](int v) {
        ++deliveries;
        // The 0 delivered on subscribing must not start the chain; set(1) does. Values 0 to kLast
        // each arrive once, hence kLast + 1 deliveries.
        if (v > 0 && v < kLast)
            counter.set(v + 1);
    });
    counter.set(1);
    EXPECT_EQ(counter.value(), kLast);
    EXPECT_EQ(deliveries, kLast + 1);
}

TEST(PublishedTest, SubscriptionsChangingDuringDelivery) {
    Published<std::string> name("a");
    std::vector<std::string> log;
    Subscription self;
    Subscription victim;
    Subscription late;

    Subscription killer = name.subscribe([&](const std::string& v) {
        log.push_back("killer " + v);
        if (v == "b")
            victim.reset();  // later in the list: must not hear "b"
        if (v == "b")
            late = name.subscribe([&](const std::string& w) { log.push_back("late " + w); });
    });
    self = name.subscribe([&](const std::string& v) {
        log.push_back("self " + v);
        if (v == "b")
            self.reset();
    });
    victim = name.subscribe([&](const std::string& v) { log.push_back("victim " + v); });
    // Drops the three "a" entries logged on subscribing.
    log.clear();

    name.set("b");
    name.set("c");
    // "late b" comes from inside subscribe(), before self's turn, and the round under way does not
    // repeat it. Only killer and late remain for "c".
    EXPECT_EQ(log, (std::vector<std::string>{"killer b", "late b", "self b", "killer c", "late c"}));
    EXPECT_EQ(name.subscriberCount(), 2u);
}

TEST(PublishedTest, LateSubscriberStartsFromTheLatestValue) {
    Published<int> value(0);
    std::vector<int> lateSaw;
    Subscription late;
    Subscription first = value.subscribe([&](int v) {
        if (v == 1) {
            value.set(2);  // queued behind the delivery of 1
            // Starts from 2, already the latest value, so the queued delivery of 2 has to skip
            // this subscriber.
            late = value.subscribe([&](int w) { lateSaw.push_back(w); });
        }
    });
    value.set(1);
    EXPECT_EQ(lateSaw, (std::vector<int>{2}));  // not 1 afterwards, nor 2 twice
}

TEST(PublishedTest, SubscriptionMayOutliveThePublishedValue) {
    Subscription subscription;
    {
        Published<int> value(1);
        subscription = value.subscribe([](int) {});
    }
    subscription.reset();
    EXPECT_FALSE(subscription);
}

TEST(PublishedDeathTest, SettingOffTheMainThreadAsserts) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is a debug assertion";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ManualDispatcher dispatcher;
    auto worker = dispatcher.makeSerialQueue("worker");
    Published<int> value(0, mainThreadCheck(dispatcher));
    value.set(1);  // fine on the main thread
    // Only queued here; it runs in drain(), off the main thread, inside the child process of the
    // death test.
    worker->async([&] { value.set(2); });
    EXPECT_DEATH(dispatcher.drain(), "onMainThread");
#endif
}

}  // namespace
}  // namespace glimra::dispatch
