/*
 * Drives the meter view model on a manual clock and checks what it makes of the bridge's
 * snapshots: easing, clamping, the live decision and the end of polling. The fixture's dispatcher
 * supplies both the bridge's time and the model's polls, so a test writes a snapshot, then either
 * advances time by one poll or calls pollMeterSnapshot and drains the main queue. A poll only
 * queues its result; the levels change when that queued apply runs.
 */
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/preview/audio_fx_meter_view_model.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::preview {
namespace {

using namespace std::chrono_literals;

class MeterModelFixture : public ::testing::Test {
protected:
    dispatch::ManualDispatcher dispatcher;
    // Built from the dispatcher's clock, so it must stay declared after the dispatcher.
    AudioFXMeterBridge bridge{dispatcher.clock()};

    // A snapshot written `age` ago.
    void write(float input, float output, float reduction, std::chrono::duration<double> age = 0s) {
        bridge.publish({input, output, reduction, bridge.now() - age.count()});
    }
    // One poll and its apply.
    static void tick(dispatch::ManualDispatcher& d) { d.advance(50ms); }
};

TEST_F(MeterModelFixture, IdleUntilTheFirstApplyThenNoSignalWithoutAudio) {
    dispatcher.advance(1s);  // the bridge's zero snapshot is a second old
    AudioFXMeterViewModel model(dispatcher, bridge);
    std::vector<AudioFXMeterLevels> seen;
    auto subscription = model.levels().subscribe([&](const AudioFXMeterLevels& l) { seen.push_back(l); });
    EXPECT_EQ(model.current().statusText, "Idle");
    // One millisecond short of the 50 ms poll, so the start value still stands.
    dispatcher.advance(49ms);
    EXPECT_EQ(model.current().statusText, "Idle");
    dispatcher.advance(1ms);
    EXPECT_EQ(model.current(), (AudioFXMeterLevels{0, 0, 0, false, "No Signal"}));
    tick(dispatcher);
    tick(dispatcher);
    EXPECT_EQ(seen.size(), 2u) << "the first value, then one change; unchanged applies notify no one";
}

TEST_F(MeterModelFixture, LevelsEaseAQuarterOfTheWayPerPoll) {
    AudioFXMeterViewModel model(dispatcher, bridge);
    // Each poll covers a quarter of what is left to the target of 1: 0.25, then 0.25 + 0.75 / 4 =
    // 0.4375, then 0.4375 + 0.5625 / 4 = 0.578125.
    const double expected[] = {0.25, 0.4375, 0.578125};
    for (double level : expected) {
        write(0.5f, 0.1f, 8);  // 0.5 × 3.2 caps at 1; 0.1 × 3.2 = 0.32
        tick(dispatcher);
        EXPECT_DOUBLE_EQ(model.current().inputLevel, level);
        EXPECT_TRUE(model.current().isLive);
        EXPECT_EQ(model.current().statusText, "Live Meter");
    }
    EXPECT_NEAR(model.current().outputLevel, 0.32 * 0.578125, 1e-7);
    EXPECT_NEAR(model.current().gainReductionDB, 8 * 0.578125, 1e-6);
}

TEST_F(MeterModelFixture, LiveNeedsAFreshAudibleSnapshot) {
    struct Case {
        const char* name;
        float rms, reduction;
        double age;
        bool live;
    };
    // The first two rows differ only in reduction and the last two only in age, so each pair
    // isolates one condition.
    const Case cases[] = {
        {"quiet: 0.003 scales to 0.0096", 0.003f, 0.02f, 0, false},
        {"a reduction of 0.03 dB is live", 0.003f, 0.03f, 0, true},
        {"loud but 0.35 s old", 0.5f, 6, 0.35, false},
        {"loud and 0.34 s old", 0.5f, 6, 0.34, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model starts from zero, so a single poll lands on a quarter of the target.
        AudioFXMeterViewModel model(dispatcher, bridge);
        write(c.rms, c.rms, c.reduction, std::chrono::duration<double>(c.age));
        model.pollMeterSnapshot();
        dispatcher.drainMain();
        EXPECT_EQ(model.current().isLive, c.live);
        EXPECT_EQ(model.current().statusText, c.live ? "Live Meter" : "No Signal");
        // A stale snapshot still moves the levels.
        EXPECT_DOUBLE_EQ(model.current().inputLevel, 0.25 * std::min(1.0, double(c.rms) * 3.2));
    }
}

TEST_F(MeterModelFixture, TargetsAreClampedAndNaNCountsAsZero) {
    struct Case {
        float rms, reduction;
        double input, gainReduction;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A reduction of 30 dB is capped at 24, so the first poll shows 6; negative values become 0.
    const Case cases[] = {{0.1f, 30, 0.32, 24}, {-0.2f, -3, 0, 0}, {nan, nan, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rms);
        AudioFXMeterViewModel model(dispatcher, bridge);
        write(c.rms, c.rms, c.reduction);
        model.pollMeterSnapshot();
        dispatcher.drainMain();
        EXPECT_NEAR(model.current().inputLevel, 0.25 * c.input, 1e-7);
        EXPECT_DOUBLE_EQ(model.current().gainReductionDB, 0.25 * c.gainReduction);
    }
}

TEST_F(MeterModelFixture, ReleasedModelIgnoresItsQueuedApplyAndStopsPolling) {
    auto model = std::make_unique<AudioFXMeterViewModel>(dispatcher, bridge);
    write(0.5f, 0.5f, 3);
    model->pollMeterSnapshot();
    EXPECT_EQ(dispatcher.pendingTasks(), 1u);
    // The apply is still queued here; draining runs it after its model is gone, and it must do
    // nothing.
    model.reset();
    dispatcher.drainMain();
    // Twenty poll intervals pass, and none may queue another apply.
    dispatcher.advance(1s);
    EXPECT_EQ(dispatcher.pendingTasks(), 0u);
}

}  // namespace
}  // namespace glimra::preview
