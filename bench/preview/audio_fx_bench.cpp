// The voice chain's cost per buffer, the meter publication and the meter poll.
//
// VoiceChain runs 60 s of 48 kHz stereo noise through the whole chain on one core, in blocks of
// 1024 frames; its "realtime" counter is how many times faster than real time that is (the goal is
// 250 or more). With GLIMRA_BENCH_NOISE_OUT set, the same samples are also written there as raw
// interleaved f32le for run_comparison.sh.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "Glimra/preview/audio_fx_meter_view_model.h"
#include "Glimra/preview/audio_fx_tap_state.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/dispatch/real_dispatcher.h"

namespace {

using namespace glimra;
using namespace glimra::preview;

constexpr int kRate = 48000;
constexpr int kSeconds = 60;
constexpr int kBlock = 1024;

// High-pass 80 Hz, three bands with gain, compressor with mix 0.6 and makeup, input and output gain.
// run_comparison.sh describes the same chain to ffmpeg.
model::AudioFXResolvedSettings wholeChain() {
    model::AudioFXResolvedSettings s;
    s.isEnabled = true;
    s.inputTrimDB = 1.2f;
    s.highPassHz = 80;
    s.lowGainDB = 3, s.lowFrequencyHz = 130;
    s.midGainDB = 2, s.midFrequencyHz = 1800, s.midQ = 0.9f;
    s.highGainDB = 2, s.highFrequencyHz = 7600;
    s.compressorThresholdDB = -22, s.compressorRatio = 3, s.compressorAttackMs = 6, s.compressorReleaseMs = 160;
    s.compressorKneeDB = 6, s.compressorMix = 0.6f, s.compressorMakeupDB = 2;
    s.outputGainDB = -1;
    return s;
}

const std::vector<float>& noise() {
    static const std::vector<float> samples = [] {
        std::mt19937 random(42);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        std::vector<float> out(static_cast<size_t>(kRate) * kSeconds * 2);
        for (float& v : out)
            v = uniform(random);
        if (const char* path = std::getenv("GLIMRA_BENCH_NOISE_OUT")) {
            if (FILE* file = std::fopen(path, "wb")) {
                std::fwrite(out.data(), sizeof(float), out.size(), file);
                std::fclose(file);
            }
        }
        return out;
    }();
    return samples;
}

void VoiceChain(benchmark::State& state) {
    const std::vector<float>& source = noise();
    const size_t frames = source.size() / 2;
    std::vector<float> left(frames), right(frames);
    const dispatch::SteadyClock clock;
    AudioFXMeterBridge bridge(clock);
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < frames; ++i)
            left[i] = source[2 * i], right[i] = source[2 * i + 1];
        AudioFXTapState chain(wholeChain(), bridge);
        chain.prepareAudioFXTap(AudioFXStreamFormat::planarFloat(kRate, 2));
        state.ResumeTiming();
        for (size_t done = 0; done < frames; done += kBlock) {
            float* channels[] = {left.data() + done, right.data() + done};
            const int count = static_cast<int>(std::min<size_t>(kBlock, frames - done));
            chain.processAudioFXBuffers(std::span<float* const>(channels), count);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(VoiceChain)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a publication adds to the audio thread: one clock reading and the try-locked copy.
void MeterPublication(benchmark::State& state) {
    const dispatch::SteadyClock clock;
    AudioFXMeterBridge bridge(clock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bridge.tryPublish({0.1f, 0.2f, 1.5f, bridge.now()}));
    }
}
BENCHMARK(MeterPublication);

// One meter poll and its apply on the main queue.
void MeterPoll(benchmark::State& state) {
    dispatch::ManualDispatcher dispatcher;
    AudioFXMeterBridge bridge(dispatcher.clock());
    AudioFXMeterViewModel model(dispatcher, bridge);
    float level = 0.1f;
    for (auto _ : state) {
        bridge.publish({level, level, 2, bridge.now()});
        level = level > 0.2f ? 0.1f : level + 0.001f;
        model.pollMeterSnapshot();
        dispatcher.drainMain();
    }
    benchmark::DoNotOptimize(model.current().inputLevel);
}
BENCHMARK(MeterPoll);

}  // namespace

BENCHMARK_MAIN();
