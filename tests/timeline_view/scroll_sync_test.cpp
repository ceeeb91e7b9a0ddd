/*
 * Checks the two-way link between playback time and the canvas's scroll offset. A user's scroll
 * becomes a seek, with seeks in quick succession held back, while playback time becomes an offset
 * to scroll to unless the user has just scrolled. The tests move the clock by hand through the
 * dispatcher, so the delays are exact and nothing really waits.
 */
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/timeline_view/core/scroll_sync.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::timeline_view {
namespace {

using std::chrono::milliseconds;

// At 100 points per second an offset of 300 stands for 3 s.
class ScrollSyncTest : public ::testing::Test {
protected:
    ScrollSyncTest() { sync.setPixelsPerSecond(100); }
    dispatch::ManualDispatcher dispatcher;
    std::vector<double> seeks;
    // Declared last because it uses the dispatcher and its callback writes to seeks. Members are
    // destroyed in reverse order, so it also goes before both.
    ScrollSync sync{dispatcher, [this](double t) { seeks.push_back(t); }};
};

TEST_F(ScrollSyncTest, FollowsTheTimeUnlessWithinOnePoint) {
    EXPECT_EQ(sync.followOffset(2, 0), 200);
    // 199.5 is half a point from the target of 200, too close to be worth a scroll.
    EXPECT_FALSE(sync.followOffset(2, 199.5));
    // The scroll made for it is not taken for the user's.
    sync.programmaticScroll([this] { sync.userScrolled(200); });
    EXPECT_FALSE(sync.isUserScrolling());
    EXPECT_TRUE(seeks.empty());
}

TEST_F(ScrollSyncTest, TwoEventsTwentyMillisecondsApart) {
    dispatcher.advance(milliseconds(1000));
    sync.userScrolled(300);
    EXPECT_EQ(seeks, std::vector<double>{3});  // the first goes at once
    dispatcher.advance(milliseconds(20));
    sync.userScrolled(350);
    // 49 ms after the second event it is still held, so only the first seek has gone out.
    dispatcher.advance(milliseconds(49));
    EXPECT_EQ(seeks.size(), 1u);
    dispatcher.advance(milliseconds(1));  // 50 ms after it was held
    EXPECT_EQ(seeks, (std::vector<double>{3, 3.5}));
}

TEST_F(ScrollSyncTest, FiveEventsWithinFiftyMillisecondsSendOnlyTheLast) {
    sync.userScrolled(100);
    // The events come at 8, 16, 24, 32 and 40 ms with offsets 110 to 150. Each replaces the one
    // held before it, so 1.5 s is the only later seek.
    for (int i = 1; i <= 5; ++i) {
        dispatcher.advance(milliseconds(8));
        sync.userScrolled(100 + 10 * i);
    }
    dispatcher.advance(milliseconds(100));
    EXPECT_EQ(seeks, (std::vector<double>{1, 1.5}));
}

TEST_F(ScrollSyncTest, FollowingResumesHalfASecondAfterTheLastScroll) {
    sync.userScrolled(-40);  // elastic overscroll on the left reads as 0
    EXPECT_EQ(seeks, std::vector<double>{0});
    dispatcher.advance(milliseconds(400));
    sync.userScrolled(10);
    EXPECT_FALSE(sync.followOffset(5, 10));  // playback does not move the canvas meanwhile
    // The scroll at 400 ms starts the half second again, so following is still off 899 ms after
    // the first scroll and resumes at 900.
    dispatcher.advance(milliseconds(499));
    EXPECT_TRUE(sync.isUserScrolling());
    dispatcher.advance(milliseconds(1));
    EXPECT_FALSE(sync.isUserScrolling());
    EXPECT_EQ(sync.followOffset(5, 10), 500);
}

TEST_F(ScrollSyncTest, TimersDieWithTheSync) {
    // A separate instance, so that it can be destroyed while the dispatcher and seeks live on.
    auto owned = std::make_unique<ScrollSync>(dispatcher, [this](double t) { seeks.push_back(t); });
    owned->setPixelsPerSecond(100);
    owned->userScrolled(100);
    owned->userScrolled(200);  // held for 50 ms
    owned.reset();
    // Goes well past the 50 ms hold: a timer that outlived its owner would fire here and add a
    // seek to 2 s.
    dispatcher.advance(milliseconds(1000));
    EXPECT_EQ(seeks, std::vector<double>{1});
}

TEST_F(ScrollSyncTest, ContentVersionReplacesOnlyOnChange) {
    // The first version counts as a change, since none has been applied yet.
    EXPECT_TRUE(sync.applyContentVersion(7));
    EXPECT_FALSE(sync.applyContentVersion(7));
    EXPECT_TRUE(sync.applyContentVersion(8));
}

}  // namespace
}  // namespace glimra::timeline_view
