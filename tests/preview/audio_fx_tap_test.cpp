#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/preview/audio_fx_tap.h"
#include "platform/composition/audio_renderer.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/dispatch/real_dispatcher.h"
#include "tests/support/media_fixtures.h"

namespace glimra::preview {
namespace {

using composition::AudioMix;
using composition::AudioProcessingTap;
using composition::AudioRenderer;
using composition::Composition;
using composition::TapBuffer;
using composition::TrackId;

const Uuid kTrack = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
const Uuid kOtherTrack = *Uuid::parse("00000000-0000-4000-8000-000000000001");

model::AudioFXSettings voiceSettings() {
    model::AudioFXSettings settings;
    settings.isEnabled = true;
    settings.applyPreset(model::AudioFXPreset::podcast);
    return settings;
}

class TapFixture : public ::testing::Test {
protected:
    dispatch::ManualClock clock;
    AudioFXMeterBridge bridge{clock};
};

TEST_F(TapFixture, OnlyEnabledTracksGetATap) {
    EXPECT_EQ(makeTrackAudioFXTap(std::nullopt, kTrack, bridge), nullptr) << "a project without settings";

    model::AudioFXSettings settings = voiceSettings();
    settings.isEnabled = false;
    settings.trackOverrides[kTrack.string()].isEnabled = true;
    EXPECT_NE(makeTrackAudioFXTap(settings, kTrack, bridge), nullptr);
    EXPECT_EQ(makeTrackAudioFXTap(settings, kOtherTrack, bridge), nullptr);
    EXPECT_EQ(makeTrackAudioFXTap(settings, std::nullopt, bridge), nullptr);

    auto tap = std::dynamic_pointer_cast<AudioFXTap>(makeTrackAudioFXTap(settings, kTrack, bridge));
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(tap->state().settings(), settings.resolvedForTrack(kTrack));
    EXPECT_EQ(makeAudioFXTap(model::AudioFXResolvedSettings{}, bridge), nullptr);
}

TEST_F(TapFixture, EmptyBlocksAndALifeWithoutPrepare) {
    {
        // Made, initialised and finalized without ever being prepared: the state simply goes with it.
        auto tap = makeAudioFXTap(voiceSettings().resolvedForTrack(std::nullopt), bridge);
        tap->init();
        tap->finalize();
    }
    auto tap = makeAudioFXTap(voiceSettings().resolvedForTrack(std::nullopt), bridge);
    tap->init();
    tap->prepare(48000, 2);
    std::vector<float> left(2048, 0.5f), right(2048, 0.5f);
    float* channels[] = {left.data(), right.data()};
    TapBuffer none{channels, 2, 2048, 0, {}};
    tap->process(none);
    EXPECT_EQ(left, std::vector<float>(2048, 0.5f)) << "no frames delivered, nothing processed";
    EXPECT_EQ(bridge.snapshot(), AudioFXMeterSnapshot{});

    // Only the delivered frames are processed; the silence after them stays untouched.
    TapBuffer some{channels, 2, 2048, 1024, {}};
    tap->process(some);
    EXPECT_NE(left[0], 0.5f);
    EXPECT_EQ(left[1024], 0.5f);
    EXPECT_GT(bridge.snapshot().inputRMS, 0);

    clock.set(std::chrono::seconds(2));
    tap->unprepare();
    EXPECT_EQ(bridge.snapshot(), (AudioFXMeterSnapshot{0, 0, 0, 2.0}));
    tap->finalize();
}

// Renders the first `frames` of the file's audio; `whileHeld` runs before the renderer lets go of the tap.
std::vector<float> render(const std::string& file, const std::shared_ptr<AudioProcessingTap>& tap, int frames,
                          const std::function<void()>& whileHeld = {}) {
    auto composition = std::make_shared<Composition>();
    const TrackId track = *composition->addTrack(composition::MediaType::Audio);
    EXPECT_TRUE(
        composition->insertTimeRange(track, file, -1, {MediaTime::zero(), MediaTime::fromSeconds(1)}, MediaTime::zero())
            .ok());
    auto mix = std::make_shared<AudioMix>();
    mix->inputFor(track).tap = tap;
    AudioRenderer renderer(composition, mix);
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (int done = 0; done < frames; done += 1000) {
        EXPECT_TRUE(renderer.render(out.data() + static_cast<ptrdiff_t>(done) * 2, std::min(1000, frames - done)).ok());
    }
    if (whileHeld)
        whileHeld();
    return out;
}

// A tone file rendered offline by the engine with the tap equals the chain applied to the plain render.
TEST_F(TapFixture, EngineRenderEqualsTheChainAppliedDirectly) {
    const auto file = std::filesystem::temp_directory_path() / "voice-tone.m4a";
    glimra::testing::TestClipSpec clip;
    clip.video = false;
    clip.toneHz = 300;
    clip.toneAmplitude = 0.4;
    ASSERT_EQ(glimra::testing::writeTestClip(file, clip), "");

    const model::AudioFXResolvedSettings settings = voiceSettings().resolvedForTrack(std::nullopt);
    const int frames = 43200;  // 0.9 s: clear of the file's end
    const std::vector<float> plain = render(file.string(), nullptr, frames);
    std::vector<float> processed;
    {
        auto tap = makeAudioFXTap(settings, bridge);
        processed = render(file.string(), tap, frames, [&] {
            EXPECT_GT(bridge.snapshot().inputRMS, 0.1f) << "the tap published while the renderer held it";
        });
    }
    EXPECT_EQ(bridge.snapshot().inputRMS, 0) << "unprepared when the renderer let go";

    dispatch::ManualClock otherClock;
    AudioFXMeterBridge otherBridge(otherClock);
    AudioFXTapState direct(settings, otherBridge);
    direct.prepareAudioFXTap(AudioFXStreamFormat::planarFloat(48000, 2));
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i)
        left[i] = plain[2 * i], right[i] = plain[2 * i + 1];
    float* channels[] = {left.data(), right.data()};
    direct.processAudioFXBuffers(std::span<float* const>(channels), frames);

    double largest = 0;
    for (int i = 0; i < frames; ++i) {
        largest = std::max({largest, std::fabs(double(processed[2 * i]) - left[i]),
                            std::fabs(double(processed[2 * i + 1]) - right[i])});
    }
    EXPECT_LT(largest, 1e-6);
    EXPECT_GT(std::fabs(processed[24000] - plain[24000]) + std::fabs(processed[24001] - plain[24001]), 1e-3)
        << "the chain changed the sound";
    std::filesystem::remove(file);
}

// In a gap between two clips the chain hears silence: the meters fall instead of holding the first
// clip's level, and what the filters still ring with dies away there rather than reaching the
// second clip.
TEST_F(TapFixture, AGapBetweenClipsFeedsTheChainSilence) {
    const auto file = std::filesystem::temp_directory_path() / "gap-tone.m4a";
    glimra::testing::TestClipSpec clip;
    clip.video = false;
    clip.toneAmplitude = 0.4;
    ASSERT_EQ(glimra::testing::writeTestClip(file, clip), "");
    auto composition = std::make_shared<Composition>();
    const TrackId track = *composition->addTrack(composition::MediaType::Audio);
    const MediaTimeRange half{MediaTime::zero(), MediaTime::fromSeconds(0.5)};
    ASSERT_TRUE(composition->insertTimeRange(track, file.string(), -1, half, MediaTime::zero()).ok());
    ASSERT_TRUE(composition->insertTimeRange(track, file.string(), -1, half, MediaTime::fromSeconds(1.5)).ok());
    auto mix = std::make_shared<AudioMix>();
    mix->inputFor(track).tap = makeAudioFXTap(voiceSettings().resolvedForTrack(std::nullopt), bridge);
    AudioRenderer renderer(composition, mix);
    std::vector<float> block(2 * 1000);
    const auto renderUntil = [&](double seconds) {
        while (renderer.position().seconds() < seconds - 1e-9)
            ASSERT_TRUE(renderer.render(block.data(), 1000).ok());
    };
    renderUntil(0.5);
    EXPECT_GT(bridge.snapshot().inputRMS, 0.1f);
    renderUntil(1.4);
    EXPECT_LT(bridge.snapshot().inputRMS, 1e-4f) << "the meters held the first clip's level through the gap";
    EXPECT_LT(bridge.snapshot().outputRMS, 1e-3f);
    std::filesystem::remove(file);
}

// With the chain off the preview's tap leaves the sound alone and still meters it.
TEST_F(TapFixture, WithTheChainOffThePreviewTapOnlyMeters) {
    EXPECT_NE(std::dynamic_pointer_cast<AudioFXTap>(makeTrackPreviewTap(voiceSettings(), kTrack, bridge)), nullptr);
    auto tap = makeTrackPreviewTap(std::nullopt, kTrack, bridge);
    ASSERT_NE(std::dynamic_pointer_cast<AudioLevelTap>(tap), nullptr);
    tap->init();
    tap->prepare(48000, 2);
    clock.set(std::chrono::seconds(2));
    std::vector<float> left(512, 0.5f), right(512, -0.5f);
    float* channels[] = {left.data(), right.data()};
    TapBuffer buffer{channels, 2, 512, 511, MediaTime::zero()};
    tap->process(buffer);  // 1022 samples: not yet
    EXPECT_EQ(bridge.snapshot(), AudioFXMeterSnapshot{});
    buffer.framesDelivered = 512;
    tap->process(buffer);
    EXPECT_EQ(bridge.snapshot(), (AudioFXMeterSnapshot{0.5f, 0.5f, 0, 2.0}));
    EXPECT_EQ(left, std::vector<float>(512, 0.5f));
    EXPECT_EQ(right, std::vector<float>(512, -0.5f));
    tap->unprepare();
    EXPECT_EQ(bridge.snapshot(), (AudioFXMeterSnapshot{0, 0, 0, 2.0}));
    tap->finalize();
}

// The meters show every track's tap at once: their levels add up as the sounds do, a silent track
// hides none, a writer quiet for a while drops out, and a lone writer reads back what it wrote.
TEST_F(TapFixture, TheMetersMixTheWritersHeardLately) {
    const int playing = 0, other = 0, silent = 0;
    const auto at = [&](double seconds) {
        clock.set(std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds)));
    };
    at(1);
    bridge.publish({0.3f, 0.3f, 2, bridge.now()}, &playing);
    EXPECT_EQ(bridge.snapshot(), (AudioFXMeterSnapshot{0.3f, 0.3f, 2, 1.0}));
    at(1.1);
    bridge.publish({0, 0, 0, bridge.now()}, &silent);
    EXPECT_EQ(bridge.snapshot(), (AudioFXMeterSnapshot{0.3f, 0.3f, 2, 1.1}));
    bridge.publish({0.4f, 0, 5, bridge.now()}, &other);
    AudioFXMeterSnapshot mixed = bridge.snapshot();
    EXPECT_NEAR(mixed.inputRMS, 0.5f, 1e-6);
    EXPECT_NEAR(mixed.outputRMS, 0.3f, 1e-6);
    EXPECT_EQ(mixed.gainReductionDB, 5);
    // The first writer goes on; the other, quiet since 1.1 s, drops out after a quarter second.
    at(1.4);
    bridge.publish({0.3f, 0.3f, 2, bridge.now()}, &playing);
    EXPECT_EQ(bridge.snapshot(), (AudioFXMeterSnapshot{0.3f, 0.3f, 2, 1.4}));
    // Unprepared: its zeros leave nothing.
    bridge.publish({0, 0, 0, bridge.now()}, &playing);
    EXPECT_EQ(bridge.snapshot(), (AudioFXMeterSnapshot{0, 0, 0, 1.4}));
    // More writers than places: those heard from longest ago give way.
    std::vector<int> many(AudioFXMeterBridge::kWriters + 4);
    for (const int& writer : many)
        bridge.publish({0.1f, 0.1f, 0, bridge.now()}, &writer);
    EXPECT_NEAR(bridge.snapshot().inputRMS, 0.4f, 1e-6);
}

// Writers on audio threads and a reader on the main thread share one bridge (run it under the
// thread sanitizer build as well).
TEST(AudioFXMeterBridgeTest, WritersAndAReaderShareOneBridge) {
    dispatch::SteadyClock clock;
    AudioFXMeterBridge bridge(clock);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            model::AudioFXResolvedSettings neutral;
            neutral.compressorMix = 0;
            AudioFXTapState state(neutral, bridge);
            state.prepareAudioFXTap(AudioFXStreamFormat::planarFloat(48000, 1));
            std::vector<float> block(1024, 0.25f * static_cast<float>(w + 1));
            while (!stop.load()) {
                std::fill(block.begin(), block.end(), 0.25f * static_cast<float>(w + 1));
                float* data = block.data();
                state.processAudioFXBuffers(std::span<float* const>(&data, 1), 1024);
            }
            state.resetAudioFXTap();
        });
    }
    int seen = 0;
    for (long i = 0; i < 50'000'000 && seen < 2000; ++i) {
        const AudioFXMeterSnapshot s = bridge.snapshot();
        // Always one writer's whole snapshot: never a torn mix of two.
        if (s.inputRMS != 0) {
            ++seen;
            EXPECT_TRUE(s.inputRMS == s.outputRMS) << s.inputRMS << " " << s.outputRMS;
        }
    }
    stop = true;
    for (auto& t : writers)
        t.join();
    EXPECT_GT(seen, 0);
    EXPECT_EQ(bridge.snapshot().inputRMS, 0);
}

}  // namespace
}  // namespace glimra::preview
