/*
 * Checks a countdown overlay on a clock that the tests move by hand, so seconds of counting need
 * no real waiting. Setting the shared showing flag to true makes a countdown appear, and setting
 * it to false removes it; advancing the dispatcher moves it through its numbers. Completion
 * reaches the tests as a string in a shared event list, so an empty list means that nothing has
 * completed yet. The overlay has to exist before the flag is set, and the dispatcher is drained
 * before completion is checked.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/capture/recording_countdown.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::capture {
namespace {

using namespace std::chrono_literals;
using Animation = CountdownStep::Animation;

class CountdownOverlayTest : public ::testing::Test {
protected:
    dispatch::ManualDispatcher dispatcher_;
    dispatch::Published<bool> isShowing_{false};
    std::vector<std::string> events_;

    // The callback captures the fixture, so the overlay must not outlive it; each test keeps its
    // overlay in a local variable.
    std::unique_ptr<CountdownOverlay> makeOverlay(int count) {
        return std::make_unique<CountdownOverlay>(dispatcher_, isShowing_, count, [this] {
            // The flag is read when the callback runs, so a plain "complete" proves that the
            // overlay was hidden first.
            events_.push_back(isShowing_.value() ? "complete while showing" : "complete");
        });
    }
    // The numbers shown, sampled every 100 ms up to `until`.
    std::vector<std::pair<int, int>> run(const CountdownOverlay& overlay, std::chrono::milliseconds until) {
        std::vector<std::pair<int, int>> shown;  // (time in ms, number)
        for (auto now = 0ms; now <= until; now += 100ms) {
            dispatcher_.advanceTo(now);
            // Only a change of number adds an entry: 3 is stored at 0 ms, the samples from 100 to
            // 900 ms repeat it and are skipped, and 2 is stored at 1000 ms.
            if (overlay.countdown() && (shown.empty() || shown.back().second != overlay.countdown()->currentCount()))
                shown.emplace_back(int(now.count()), overlay.countdown()->currentCount());
        }
        return shown;
    }
};

TEST_F(CountdownOverlayTest, CountsThreeTwoOneAndCompletesAfterHidingAtThreePointTwoSeconds) {
    const auto overlay = makeOverlay(3);
    isShowing_.set(true);
    ASSERT_NE(overlay->countdown(), nullptr);
    // Declared before the subscription, which refers to it, and therefore destroyed after it.
    std::vector<CountdownStep> steps;
    const auto watch = overlay->countdown()->step().subscribe([&](const CountdownStep& s) { steps.push_back(s); });

    const auto shown = run(*overlay, 3100ms);
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{0, 3}, {1000, 2}, {2000, 1}}));
    EXPECT_TRUE(events_.empty());
    // Three numbers of one second each, plus 200 ms, give 3200 ms; the run above stopped one
    // sample short of that.
    dispatcher_.advanceTo(3200ms);
    dispatcher_.drain();
    EXPECT_EQ(events_, std::vector<std::string>{"complete"});
    EXPECT_FALSE(isShowing_.value());
    EXPECT_EQ(overlay->countdown(), nullptr);

    // Each number springs in and settles 0.7 s later; the last grows and fades out.
    ASSERT_GE(steps.size(), 4u);
    // (the first is the value at subscription: the 3 springing in)
    EXPECT_EQ(steps[0], (CountdownStep{3, 1.0, 1.0, Animation::spring}));
    EXPECT_EQ(steps[1], (CountdownStep{3, 0.8, 0.5, Animation::easeIn}));
    EXPECT_EQ(steps[2], (CountdownStep{2, 0.8, 0.5, Animation::none}));
    EXPECT_EQ(steps[3], (CountdownStep{2, 0.5, 0, Animation::none}));
    EXPECT_EQ(steps.back(), (CountdownStep{1, 1.5, 0, Animation::easeOut}));
    EXPECT_FALSE(steps[2].isFinalNumber());
    EXPECT_TRUE(steps.back().isFinalNumber());
}

TEST_F(CountdownOverlayTest, ACountOfOneOrLessShowsForOneSecondThenCompletes) {
    for (const int count : {1, 0, -2}) {
        SCOPED_TRACE(count);
        events_.clear();
        dispatcher_.advanceTo(0ms);
        const auto overlay = makeOverlay(count);
        // The passes share one dispatcher, so times are measured from its present reading.
        const auto start = dispatcher_.now();
        isShowing_.set(true);
        dispatcher_.advanceTo(start + 1100ms);
        ASSERT_NE(overlay->countdown(), nullptr);
        // Zero and negative counts are shown as given, not raised to 1.
        EXPECT_EQ(overlay->countdown()->currentCount(), count);
        EXPECT_TRUE(events_.empty());
        dispatcher_.advanceTo(start + 1200ms);
        dispatcher_.drain();
        EXPECT_EQ(events_, std::vector<std::string>{"complete"});
    }
}

TEST_F(CountdownOverlayTest, HidingEarlyStopsTheCountdownAndShowingAgainStartsAfresh) {
    const auto overlay = makeOverlay(3);
    isShowing_.set(true);
    dispatcher_.advanceTo(1500ms);
    isShowing_.set(false);
    EXPECT_EQ(overlay->countdown(), nullptr);
    // Far beyond the 3200 ms at which an undisturbed count of 3 completes.
    dispatcher_.advanceTo(10s);
    EXPECT_TRUE(events_.empty()) << "a removed countdown still completed";

    isShowing_.set(true);
    ASSERT_NE(overlay->countdown(), nullptr);
    // The count was hidden at 1500 ms, while 2 was showing, so a 3 here means it did not resume.
    EXPECT_EQ(overlay->countdown()->currentCount(), 3);
    EXPECT_EQ(overlay->countdown()->step().value().opacity, 1.0);
}

TEST_F(CountdownOverlayTest, DestroyingTheOverlayMidCountRunsNothingAfterwards) {
    auto overlay = makeOverlay(2);
    isShowing_.set(true);
    dispatcher_.advanceTo(500ms);
    overlay.reset();
    // Well past the 2200 ms that a count of 2 would need, so a leftover timer would have had its
    // chance to fire.
    dispatcher_.advanceTo(5s);
    dispatcher_.drain();
    EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace glimra::capture
