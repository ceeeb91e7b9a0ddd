/*
 * Checks how PlaybackState numbers seeks, passes them to the player and reports their outcome, and
 * how its playing flag follows the player's rate. At most one seek is at the player; a newer
 * request replaces the one waiting behind it, and the replaced one is reported as unfinished.
 * Queues and clock are driven by hand through ManualDispatcher, so the tests decide when a hop
 * happens and how many milliseconds pass.
 */
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/playback_state.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/editor/fake_preview_player.h"

namespace glimra::editor {
namespace {

using namespace std::chrono_literals;
using testing::FakePreviewPlayer;

// One call of the completion callback, comparable so that a whole sequence can be checked for
// order and count at once.
struct Report {
    uint64_t request;
    double elapsedMS;
    bool finished;
    bool operator==(const Report&) const = default;
};

class PlaybackStateTest : public ::testing::Test {
protected:
    PlaybackStateTest() {
        // Targets are limited to the duration, so without this each seek in the tests would land
        // at 0.
        playback->duration().set(60);
        playback->setOnSeekRequested([this](uint64_t n, double t) { requested.push_back({n, t}); });
        playback->setOnSeekCompleted([this](uint64_t n, double elapsed, bool finished) {
            completed.push_back({n, elapsed, finished});
        });
    }

    void attach() { playback->attachPlayer(player); }

    // Declared before playback because playback is constructed with it and must be destroyed
    // first.
    dispatch::ManualDispatcher dispatcher;
    // Held by pointer so that a test can destroy it while a seek is still in flight.
    std::unique_ptr<PlaybackState> playback = std::make_unique<PlaybackState>(dispatcher);
    std::shared_ptr<FakePreviewPlayer> player = std::make_shared<FakePreviewPlayer>();
    std::vector<std::pair<uint64_t, double>> requested;
    std::vector<Report> completed;
};

TEST_F(PlaybackStateTest, QuickRequestsKeepOneSeekAtThePlayerAndReportEachOnce) {
    attach();
    playback->seek(1);
    dispatcher.drain();
    ASSERT_EQ(player->seeks.size(), 1u);
    EXPECT_EQ(player->seeks[0].time, MediaTime::fromSeconds(1));

    playback->seek(2);
    dispatcher.drain();
    playback->seek(3, MediaTime::fromSeconds(0.08));
    dispatcher.drain();
    // The second was superseded while waiting; the first is still at the player.
    EXPECT_EQ(player->seeks.size(), 1u);
    EXPECT_EQ(completed, (std::vector<Report>{{2, 0, false}}));

    // Request 3 is already waiting, so these 20 ms count for it as well as for request 1. With the
    // 10 ms below it reaches 30.
    dispatcher.advance(20ms);
    player->completeNextSeek(true);
    dispatcher.drain();
    ASSERT_EQ(player->seeks.size(), 2u);
    EXPECT_EQ(player->seeks[1].time, MediaTime::fromSeconds(3));
    EXPECT_EQ(player->seeks[1].tolerance, MediaTime::fromSeconds(0.08));

    dispatcher.advance(10ms);
    // The player's own answer is passed on: request 3 did reach the player but is still reported
    // as not finished.
    player->completeNextSeek(false);
    dispatcher.drain();
    // Elapsed counts from arrival at the seek queue: request 3 waited 20 ms behind request 1.
    EXPECT_EQ(completed, (std::vector<Report>{{2, 0, false}, {1, 20, true}, {3, 30, false}}));
    // The superseded request is announced like the others; it differs only in how it completes.
    EXPECT_EQ(requested.size(), 3u);
    EXPECT_EQ(dispatcher.pendingTasks(), 0u);
}

TEST_F(PlaybackStateTest, TargetsAreClampedAndShownAtOnce) {
    // Targets are limited to 0 ... duration, so 100 becomes 60 and infinity does too. NaN becomes
    // 0, and a duration of 0 leaves 0 as the only position.
    const struct Case {
        double duration;
        double target;
        double expected;
    } cases[] = {{60, -5, 0},
                 {60, 100, 60},
                 {60, 12.5, 12.5},
                 {0, 7, 0},
                 {60, std::numeric_limits<double>::quiet_NaN(), 0},
                 {60, std::numeric_limits<double>::infinity(), 60}};
    attach();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        playback->duration().set(c.duration);
        playback->seek(c.target);
        EXPECT_EQ(playback->currentTime().value(), c.expected);  // before any queue has run
        // The request callback gets the limited target, not the one passed to seek().
        EXPECT_EQ(requested.back().second, c.expected);
    }
}

TEST_F(PlaybackStateTest, WithoutPlayerTheAnswerComesBeforeSeekReturns) {
    playback->seek(5);
    EXPECT_EQ(requested, (std::vector<std::pair<uint64_t, double>>{{1, 5}}));
    // No player is needed for a seek to be answered: it counts as unfinished, yet the shown time
    // still moves to 5.
    EXPECT_EQ(completed, (std::vector<Report>{{1, 0, false}}));
    EXPECT_EQ(playback->currentTime().value(), 5);
    EXPECT_EQ(dispatcher.pendingTasks(), 0u);
}

TEST_F(PlaybackStateTest, TogglePlaybackDrivesThePlayerAndTheRateRuleFollowsIt) {
    playback->togglePlayback();
    playback->togglePlayback();
    EXPECT_FALSE(playback->isPlaying().value());

    attach();
    playback->togglePlayback();
    EXPECT_TRUE(playback->isPlaying().value());
    EXPECT_EQ(player->playCalls, 1);
    dispatcher.drain();
    EXPECT_TRUE(playback->isPlaying().value());

    // The player stops on its own at the end of the media.
    player->changeRate(0);
    EXPECT_TRUE(playback->isPlaying().value());  // the rule hops through the main queue
    dispatcher.drain();
    EXPECT_FALSE(playback->isPlaying().value());
    // The flag only follows the player here; no pause is sent back to a player that has already
    // stopped.
    EXPECT_EQ(player->pauseCalls, 0);
}

TEST_F(PlaybackStateTest, DetachStopsFollowingThePlayer) {
    attach();
    // A position other than 0, so that the reset by detachPlayer can be seen.
    playback->currentTime().set(9);
    playback->detachPlayer(42);
    // The old player is still alive in the fixture and reports a rate change, which must no longer
    // reach the playing flag.
    player->changeRate(1);
    dispatcher.drain();
    EXPECT_FALSE(playback->isPlaying().value());
    EXPECT_EQ(playback->duration().value(), 42);
    EXPECT_EQ(playback->currentTime().value(), 0);
    EXPECT_EQ(playback->player(), nullptr);
}

TEST_F(PlaybackStateTest, SeekQueuedBeforeASwapSeeksItsOwnPlayer) {
    attach();
    playback->seek(4);
    auto next = std::make_shared<FakePreviewPlayer>();
    // The swap comes before the queue has run, so the seek is still on its way and must stay with
    // the player it was requested for.
    playback->attachPlayer(next);
    dispatcher.drain();
    EXPECT_EQ(player->seeks.size(), 1u);
    EXPECT_TRUE(next->seeks.empty());
}

TEST_F(PlaybackStateTest, ReleaseWhileInFlightRunsNoCallback) {
    attach();
    playback->seek(1);
    dispatcher.drain();
    // Waits behind the first, so one seek is at the player and one is queued when playback is
    // destroyed. The player outlives it and still answers, but neither request may be reported.
    playback->seek(2);
    playback.reset();
    player->completeNextSeek(true);
    dispatcher.drain();
    EXPECT_TRUE(completed.empty());
}

}  // namespace
}  // namespace glimra::editor
