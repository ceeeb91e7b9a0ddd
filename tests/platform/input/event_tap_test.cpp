/*
 * Checks how presses become click counts, and how input on an X display reaches a tap's callback.
 * The counter is fed made-up times and places directly, without a display. The other tests send
 * input through xdotool while the fixture's tap stores each event under a mutex and wakes the test
 * body, which waits for the number of events it expects.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/input/event_tap.h"
#include "tests/support/x11_fixtures.h"

namespace glimra::input {
namespace {

using namespace std::chrono_literals;

TEST(ClickCounterTest, CountsPressesOfOneButtonCloseInTimeAndPlace) {
    struct Case {
        const char* name;
        int button;
        int x;
        int y;
        int64_t timeMs;
        // The count after the second press: 2 continues the run, 1 starts a new one. An offset of
        // 4 pixels still counts and 5 does not; a gap of 401 ms is too long.
        int64_t expected;
    };
    // Each case follows a first left press at (100, 100) at 1000 ms.
    const Case cases[] = {
        {"same place, soon", 1, 100, 100, 1200, 2}, {"a few pixels off", 1, 104, 96, 1200, 2},
        {"too far", 1, 105, 100, 1200, 1},          {"too late", 1, 100, 100, 1401, 1},
        {"other button", 3, 100, 100, 1200, 1},     {"server time went back", 1, 100, 100, 900, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClickCounter counter;
        ASSERT_EQ(counter.press(1, 100, 100, 1000), 1);
        EXPECT_EQ(counter.press(c.button, c.x, c.y, c.timeMs), c.expected);
    }
    // The gap is measured from the previous press: the third comes 600 ms after the first but 300
    // ms after the second, and still counts.
    ClickCounter triple;
    EXPECT_EQ(triple.press(1, 10, 10, 0), 1);
    EXPECT_EQ(triple.press(1, 10, 10, 300), 2);
    EXPECT_EQ(triple.press(1, 10, 10, 600), 3);
}

class EventTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so it never uses an empty tap_.
        if (!testing::displayAvailable())
            GTEST_SKIP() << testing::kNoDisplayMessage;
        auto tap = EventTap::create(kPressKeyAndScrollMask, [this](const TapEvent& event) {
            const std::lock_guard lock(mutex_);
            events_.push_back(event);
            changed_.notify_all();
        });
        ASSERT_TRUE(tap.ok()) << tap.error().message;
        tap_ = std::move(tap.value());
    }

    // Waits until `count` events arrived (or a generous timeout passed) and returns them.
    std::vector<TapEvent> waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so earlier events are not missed; after a
        // timeout fewer may come back, so callers check the size.
        changed_.wait_for(lock, 10s, [&] { return events_.size() >= count; });
        return events_;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TapEvent> events_;
    // Declared last, so it is destroyed first, while the mutex, condition and vector its callback
    // uses still exist.
    std::unique_ptr<EventTap> tap_;
};

TEST_F(EventTapTest, ReportsClicksKeysAndScrollsWithTheirRootPosition) {
    // The pointer stays at (321, 234) for the commands that follow, so even the key press is
    // expected there.
    ASSERT_TRUE(testing::xdotool({"mousemove", "321", "234", "click", "1"}));
    ASSERT_TRUE(testing::xdotool({"click", "3"}));
    ASSERT_TRUE(testing::xdotool({"key", "a"}));
    // X reports wheel steps as presses of buttons 4 and 5.
    ASSERT_TRUE(testing::xdotool({"click", "4"}));
    ASSERT_TRUE(testing::xdotool({"click", "2"}));  // the middle button is not watched
    ASSERT_TRUE(testing::xdotool({"click", "5"}));
    const auto events = waitFor(5);
    ASSERT_EQ(events.size(), 5u);
    const TapEventType expected[] = {TapEventType::leftMouseDown, TapEventType::rightMouseDown, TapEventType::keyDown,
                                     TapEventType::scrollWheel, TapEventType::scrollWheel};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].type, expected[i]);
        EXPECT_EQ(events[i].x, 321);
        EXPECT_EQ(events[i].y, 234);
    }
    EXPECT_EQ(events[0].clickState, 1);
    EXPECT_EQ(events[1].clickState, 1);
    EXPECT_EQ(tap_->deliveredCount(), 5u);
}

TEST_F(EventTapTest, CountsDoubleAndTripleClicks) {
    ASSERT_TRUE(testing::xdotool({"mousemove", "50", "60", "click", "--repeat", "3", "--delay", "80", "1"}));
    const auto events = waitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].clickState, 1);
    EXPECT_EQ(events[1].clickState, 2);
    EXPECT_EQ(events[2].clickState, 3);
}

TEST_F(EventTapTest, DeliversNothingAfterItIsDestroyed) {
    std::atomic<int> calls{0};
    auto tap = EventTap::create(tapEventMask(TapEventType::keyDown), [&](const TapEvent&) { ++calls; });
    ASSERT_TRUE(tap.ok());
    // Destroyed before the key is sent, so its callback must not run for that key.
    tap.value().reset();
    ASSERT_TRUE(testing::xdotool({"key", "b"}));
    waitFor(1);  // the fixture's own tap sees the key, so it has reached every listener
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace glimra::input
