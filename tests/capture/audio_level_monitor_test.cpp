/*
 * Tests the sound meter from the inside out: the decibel conversion alone, then polling against a
 * fake source, then a real capture session, and finally the look of the level bars. In the polling
 * tests a reading is set and the manual dispatcher advanced by one interval, so a poll runs
 * without real waiting. The live test needs real sleep as well, because a session takes time to
 * produce sound.
 */
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/capture/audio_level_monitor.h"
#include "platform/capture/capture_session.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::capture {
namespace {

using namespace std::chrono_literals;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A session stand-in whose readings the test sets.
struct FakeLevelSource final : AudioLevelSource {
    // Empty means that there is nothing to read, which the monitor handles differently from a
    // reading that is not finite.
    std::optional<AudioPowerLevel> reading;
    std::optional<AudioPowerLevel> currentAudioLevel() const override { return reading; }
};

TEST(AudioLevelMonitorTest, TurnsDecibelsIntoBoostedCappedLevels) {
    struct Case {
        float decibels;
        std::optional<float> level;
    };
    // The level is the amplitude doubled and capped at 1. For -20 dB the amplitude is 10^(-20/20)
    // = 0.1, giving 0.2; for 0 dB it is 1, and the doubled 2 is cut to 1. Values that are not
    // finite give no level, even minus infinity.
    const Case cases[] = {
        {-6.0206f, 1.0f}, {-20.0f, 0.2f},      {0.0f, 1.0f},    {-40.0f, 0.02f},
        {-kInfinity, {}}, {std::nanf(""), {}}, {kInfinity, {}}, {AudioPowerLevel::kSilenceLevel, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decibels);
        const auto level = AudioLevelMonitor::linearLevel(c.decibels);
        // Ends the test on a mismatch, so the expected level is not read while empty.
        ASSERT_EQ(level.has_value(), c.level.has_value());
        if (level) {
            EXPECT_NEAR(*level, *c.level, 1e-4f);
        }
    }
}

class AudioLevelMonitorPollTest : public ::testing::Test {
protected:
    dispatch::ManualDispatcher dispatcher_;
    // Built over `dispatcher_`, so it has to be declared after it.
    AudioLevelMonitor monitor_{dispatcher_};
    std::shared_ptr<FakeLevelSource> source_ = std::make_shared<FakeLevelSource>();

    void poll() { dispatcher_.advance(AudioLevelMonitor::kInterval); }
};

TEST_F(AudioLevelMonitorPollTest, PublishesEachPollKeepsLevelsOnNonFiniteReadingsAndResetsWithoutASession) {
    monitor_.startMonitoring(source_);
    // The first value feeds the level and the second the peak: 0.2 and 1.0 by the rule above.
    source_->reading = AudioPowerLevel{-20.0f, -6.0206f};
    poll();
    EXPECT_NEAR(monitor_.level().value(), 0.2f, 1e-4f);
    EXPECT_NEAR(monitor_.peakLevel().value(), 1.0f, 1e-4f);

    // Only the first value is bad. The -10 dB peak alone would give about 0.63, yet the peak stays
    // at 1.0, so one bad half discards the whole reading.
    source_->reading = AudioPowerLevel{-kInfinity, -10.0f};
    poll();
    EXPECT_NEAR(monitor_.level().value(), 0.2f, 1e-4f) << "a non-finite reading changed the levels";
    EXPECT_NEAR(monitor_.peakLevel().value(), 1.0f, 1e-4f);

    source_->reading.reset();  // the session stopped running or has no sound output
    poll();
    EXPECT_EQ(monitor_.level().value(), 0.0f);
    EXPECT_EQ(monitor_.peakLevel().value(), 0.0f);

    // No second startMonitoring(): a missing reading resets the levels but leaves the polling
    // running.
    source_->reading = AudioPowerLevel{-20.0f, -20.0f};  // and runs again
    poll();
    EXPECT_NEAR(monitor_.level().value(), 0.2f, 1e-4f);
}

TEST_F(AudioLevelMonitorPollTest, StoppingResetsTheLevelsAndEndsThePolling) {
    monitor_.stopMonitoring();  // nothing metered: only the reset
    dispatcher_.drain();
    EXPECT_EQ(monitor_.level().value(), 0.0f);

    monitor_.startMonitoring(source_);
    source_->reading = AudioPowerLevel{-6.0206f, 0};
    poll();
    EXPECT_EQ(monitor_.level().value(), 1.0f);
    monitor_.stopMonitoring();
    EXPECT_FALSE(monitor_.isMonitoring());
    // The source still holds its loud reading, so a poll that went on running would bring the
    // level back to 1.0.
    poll();
    EXPECT_EQ(monitor_.level().value(), 0.0f);
    EXPECT_EQ(monitor_.peakLevel().value(), 0.0f);
}

// Meters a real session: a tone raises the level, silence drops it again.
TEST(AudioLevelMonitorLiveTest, AToneRaisesTheLevelAndSilenceDropsIt) {
    dispatch::ManualDispatcher dispatcher;
    AudioLevelMonitor monitor(dispatcher);
    // Sleeps so the session can produce sound, then moves the manual clock by the same step to set
    // off a poll. Returns as soon as the condition holds.
    const auto meterUntil = [&](const std::function<bool(float)>& done) {
        for (int polls = 0; polls < 100; ++polls) {  // 5 s
            std::this_thread::sleep_for(AudioLevelMonitor::kInterval);
            dispatcher.advance(AudioLevelMonitor::kInterval);
            if (done(monitor.level().value()))
                return true;
        }
        return false;
    };
    CaptureDevice silence = makeTestMicrophone("Silence");
    silence.url = "anullsrc=r=48000:cl=stereo";
    // One monitor serves both passes and is given the new session without a stop in between. The
    // tone goes first, so the silent pass follows a raised level.
    for (const auto& [device, loud] : {std::pair{makeTestMicrophone("Tone"), true}, std::pair{silence, false}}) {
        SCOPED_TRACE(device.localizedName);
        const auto session = std::make_shared<CaptureSession>();
        session->addInput(CaptureDeviceInput::make(device).value());
        session->addOutput(std::make_shared<AudioDataOutput>());
        session->startRunning();
        // Passed as a weak pointer, so the loop remains the owner of the session.
        monitor.startMonitoring(std::weak_ptr<const CaptureSession>(session));
        // With the doubling, 0.1 is an amplitude of 0.05, about -26 dB; the silence limit of 0.001
        // is about -66 dB.
        if (loud)
            EXPECT_TRUE(meterUntil([](float level) { return level > 0.1f; }));
        else
            EXPECT_TRUE(meterUntil([](float level) { return level < 0.001f; }));
    }
    monitor.stopMonitoring();
}

TEST(LevelBarLookTest, ZonesLitBarsAndThePeakMarkerOfTwentyBars) {
    using Zone = LevelBarLook::Zone;
    using State = LevelBarLook::State;
    // Zones by bar.
    for (int bar = 0; bar < 20; ++bar) {
        SCOPED_TRACE(bar);
        // Tested from the top down: bars 18 and 19 are red, 15 to 17 orange, 11 to 14 yellow and 0
        // to 10 green.
        const Zone expected = bar >= 18 ? Zone::red : bar >= 15 ? Zone::orange : bar >= 11 ? Zone::yellow : Zone::green;
        EXPECT_EQ(levelBarLook(bar, 20, 0, 0).zone, expected);
    }
    // A level of 0 lights bar 0 only; 0.5 lights bars 0 to 10.
    EXPECT_EQ(levelBarLook(0, 20, 0, 0).state, State::lit);
    EXPECT_EQ(levelBarLook(1, 20, 0, 0).state, State::unlit);
    // Bar 10 of 20 starts at 10/20 = 0.5, so a level of exactly 0.5 still lights it, while bar 11
    // starts at 0.55.
    EXPECT_EQ(levelBarLook(10, 20, 0.5f, 0).state, State::lit);
    EXPECT_EQ(levelBarLook(11, 20, 0.5f, 0).state, State::unlit);
    EXPECT_EQ(levelBarLook(11, 20, 0.5f, 0).opacity, 0.1);
    // A peak of 0.77 marks bar 15 (0.75 ... 0.80) only, at opacity 0.8.
    int marked = 0;
    for (int bar = 0; bar < 20; ++bar) {
        // 0.77 * 20 = 15.4, which falls in bar 15, well above the bars lit by a level of 0.3.
        if (levelBarLook(bar, 20, 0.3f, 0.77f).state == State::peak) {
            EXPECT_EQ(bar, 15);
            EXPECT_EQ(levelBarLook(bar, 20, 0.3f, 0.77f).opacity, 0.8);
            ++marked;
        }
    }
    // Without the count, the loop would also pass if no bar were marked at all.
    EXPECT_EQ(marked, 1);
    // A peak below the level marks nothing beyond the lit bars.
    for (int bar = 0; bar < 20; ++bar)
        EXPECT_NE(levelBarLook(bar, 20, 0.6f, 0.4f).state, State::peak);
}

}  // namespace
}  // namespace glimra::capture
