#include "Glimra/preview/audio_fx_tap_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Glimra/preview/audio_fx_lanes.h"
#include "Glimra/preview/denormal_flush.h"

namespace glimra::preview {
namespace {

constexpr float kCompressorOnMix = 0.0001f;
constexpr float kLevelFloor = 0.000001f;
constexpr float kDecibelsPerOctave = 6.0205999f;   // 20·log10(2)
constexpr float kOctavesPerDecibel = 0.16609640f;  // log2(10) / 20
// Above this share of the sample rate a band's design runs past half the rate and turns unstable.
constexpr float kDesignFrequencyLimit = 0.45f;

float decibelsToLinear(float decibels) {
    return std::pow(10.0f, decibels / 20.0f);
}

// At least `floor`; a value that is not a number gives the floor too.
float atLeast(float value, float floor) {
    return value >= floor ? value : floor;
}

int16_t toInt16(float value) {
    if (std::isnan(value) || value >= 1.0f)
        return 32767;
    return static_cast<int16_t>(std::max(value, -1.0f) * 32767.0f);
}

struct MeterSums {
    double input = 0;
    double output = 0;
    double gainReduction = 0;
};

// A sample that is not finite is processed as silence.
float finiteOrZero(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

// The first stage of one sample, which carries the channel's memory from sample to sample: the four
// sections and the compressor's level follower. Gives the equaliser's output, or NaN when a section
// or the follower ran away (only absurd input gets there) and the channel starts afresh.
[[gnu::always_inline]] inline float filterSample(const AudioFXChainParameters& p, AudioFXChannelDSPState& state,
                                                 float x) {
    float y = processBiquad(p.highPass, state.highPass, x * p.inputGainLinear);
    y = processBiquad(p.low, state.low, y);
    y = processBiquad(p.mid, state.mid, y);
    y = processBiquad(p.high, state.high, y);
    if (p.compressorMix > kCompressorOnMix) {
        const float level = std::max(std::fabs(y), kLevelFloor);
        // Chosen without a branch: on noise the choice flips too often to predict.
        const uint32_t attack = 0u - static_cast<uint32_t>(state.envelope < level);
        const float coeff = std::bit_cast<float>((std::bit_cast<uint32_t>(p.attackCoeff) & attack) |
                                                 (std::bit_cast<uint32_t>(p.releaseCoeff) & ~attack));
        state.envelope = state.envelope * coeff + level * (1 - coeff);
    }
    if (!std::isfinite(y) || !std::isfinite(state.envelope)) {
        state = {};
        return std::numeric_limits<float>::quiet_NaN();
    }
    return y;
}

// The compressor's gain change (as compressorGainChangeDB) for four levels at once.
lanes::Float4 gainChangeDB(const AudioFXChainParameters& p, lanes::Float4 levelDB) {
    using lanes::splat;
    const lanes::Float4 over = levelDB - p.compressorThresholdDB;
    // Divisions by the run's constants become multiplications (within a unit of the last place).
    const float perRatio = 1 / p.compressorRatio;
    const lanes::Float4 above = over * perRatio + p.compressorThresholdDB - levelDB;
    const float knee = p.compressorKneeDB;
    if (!(knee > 0))
        return lanes::select(over <= splat(0), splat(0), above);
    const lanes::Float4 into = over + knee / 2;
    const lanes::Float4 inKnee = into * into * ((perRatio - 1) / (2 * knee));
    return lanes::select(over <= splat(-knee / 2), splat(0), lanes::select(over >= splat(knee / 2), above, inKnee));
}

// The stage of the chain that needs no memory, four samples at a time: the compressor's gain for
// the follower's level, makeup, blend and output gain, with what the meters sum. `filtered` holds
// NaN where the channel was reset; that sample comes out silent. count is a multiple of 4.
struct SecondStage {
    const float* input;      // the sample entering the chain
    const float* filtered;   // the equaliser's output
    const float* envelopes;  // the follower after the sample
    float* output;
    float* inputSquares;   // of the trimmed input
    float* outputSquares;  // of the output
    float* reductions;     // the sample's gain reduction in dB
};

void runSecondStage(const AudioFXChainParameters& p, const SecondStage& s, int count) {
    using lanes::Float4;
    using lanes::splat;
    const bool compressorOn = p.compressorMix > kCompressorOnMix;
    for (int i = 0; i < count; i += 4) {
        const Float4 x = lanes::load(s.input + i);
        const Float4 y = lanes::load(s.filtered + i);
        const Float4 g = x * p.inputGainLinear;
        Float4 compressed = y;
        Float4 reduction = splat(0);
        if (compressorOn) {
            const Float4 level = lanes::max(lanes::load(s.envelopes + i), splat(kLevelFloor));
            const Float4 change = gainChangeDB(p, kDecibelsPerOctave * lanes::log2Positive(level));
            const lanes::Int4 reducing = change < splat(0);
            const Float4 factor = lanes::exp2Bounded(change * kOctavesPerDecibel);
            compressed = lanes::select(reducing, y + p.compressorMix * (y * factor - y), y);
            reduction = lanes::select(reducing, p.compressorMix * -change, splat(0));
        }
        Float4 out = (x + p.dryWetMix * (compressed * p.compressorMakeupLinear - x)) * p.outputGainLinear;
        const lanes::Int4 reset = y != y;
        out = lanes::select(reset, splat(0), out);
        reduction = lanes::select(reset, splat(0), reduction);
        lanes::store(s.output + i, out);
        lanes::store(s.inputSquares + i, g * g);
        lanes::store(s.outputSquares + i, out * out);
        lanes::store(s.reductions + i, reduction);
    }
}

float chainIn(float sample) {
    return sample;
}
float chainIn(int16_t sample) {
    return static_cast<float>(sample) / 32768.0f;
}
void chainOut(float value, float& sample) {
    sample = value;
}
void chainOut(float value, int16_t& sample) {
    sample = toInt16(value);
}

}  // namespace

AudioFXTapState::AudioFXTapState(const model::AudioFXResolvedSettings& settings, AudioFXMeterBridge& bridge)
    : bridge_(bridge), settings_(settings), channelStates_(1) {}

std::unique_ptr<AudioFXTapState> makeAudioFXTapState(const model::AudioFXResolvedSettings& settings,
                                                     AudioFXMeterBridge& bridge) {
    return std::make_unique<AudioFXTapState>(settings, bridge);
}

void AudioFXTapState::prepareAudioFXTap(const AudioFXStreamFormat& format) {
    isFloatFormat_ = format.isFloat;
    isNonInterleaved_ = format.isNonInterleaved;
    channels_ = format.channels > 0 ? format.channels : 1;
    bitsPerChannel_ = format.bitsPerChannel;
    channelStates_.assign(static_cast<size_t>(channels_), AudioFXChannelDSPState{});

    const double rate = std::clamp(format.sampleRate < 192000.0 ? format.sampleRate : 192000.0, 8000.0, 192000.0);
    const float fs = static_cast<float>(rate);
    const float limit = kDesignFrequencyLimit * fs;
    const auto& s = settings_;
    const float highPass = std::min(model::clampAudioFXValue(s.highPassHz, 0, 250), limit);
    const float low = std::min(model::clampAudioFXValue(s.lowFrequencyHz, 60, 400), limit);
    const float mid = std::min(model::clampAudioFXValue(s.midFrequencyHz, 350, 5000), limit);
    const float q = model::clampAudioFXValue(s.midQ, 0.3f, 2.5f);
    const float high = std::min(model::clampAudioFXValue(s.highFrequencyHz, 3000, 12000), limit);

    AudioFXChainParameters& p = parameters_;
    p.inputGainLinear = decibelsToLinear(s.inputTrimDB);
    p.dryWetMix = model::clampAudioFXValue(s.dryWetMix, 0, 1);
    p.highPass = designHighPass(highPass, fs);
    p.low = designLowShelf(low, s.lowGainDB, fs);
    p.mid = designPeaking(mid, s.midGainDB, q, fs);
    p.high = designHighShelf(high, s.highGainDB, fs);

    p.compressorThresholdDB = model::clampAudioFXValue(s.compressorThresholdDB, -60, 0);
    p.compressorRatio = model::clampAudioFXValue(s.compressorRatio, 1, 20);
    p.compressorKneeDB = model::clampAudioFXValue(s.compressorKneeDB, 0, 24);
    p.compressorMix = model::clampAudioFXValue(s.compressorMix, 0, 1);
    p.compressorMakeupLinear = decibelsToLinear(s.compressorMakeupDB);
    p.outputGainLinear = decibelsToLinear(s.outputGainDB);

    const float attackSeconds = atLeast(s.compressorAttackMs / 1000.0f, 0.001f);
    const float releaseSeconds = atLeast(s.compressorReleaseMs / 1000.0f, 0.01f);
    p.attackCoeff = std::exp(-1.0f / (attackSeconds * fs));
    p.releaseCoeff = std::exp(-1.0f / (releaseSeconds * fs));
}

void AudioFXTapState::resetAudioFXTap() {
    std::fill(channelStates_.begin(), channelStates_.end(), AudioFXChannelDSPState{});
    meterInputEnergy_ = 0;
    meterOutputEnergy_ = 0;
    meterGainReductionSum_ = 0;
    meterSampleCount_ = 0;
    const double now = bridge_.now();
    bridge_.publish({0, 0, 0, now});
}

AudioFXChannelDSPState& AudioFXTapState::stateFor(int channel) {
    const int last = static_cast<int>(channelStates_.size()) - 1;
    return channelStates_[static_cast<size_t>(std::clamp(channel, 0, last))];
}

// Works in runs of kRun samples: first the stage that carries the channel's memory, in a tight loop
// over locals (the parameters and the memory are copied, so writing samples cannot make the
// compiler reload them), then the stage without memory four samples at a time, then the meter sums
// in double precision and the samples written back.
template <typename Sample>
void AudioFXTapState::processChannel(int channel, Sample* samples, int count, int stride) {
    constexpr int kRun = 256;
    const AudioFXChainParameters p = parameters_;
    AudioFXChannelDSPState& stored = stateFor(channel);
    AudioFXChannelDSPState state = stored;
    MeterSums sums;
    float input[kRun], filtered[kRun], envelopes[kRun];
    float output[kRun], inputSquares[kRun], outputSquares[kRun], reductions[kRun];
    const SecondStage second{input, filtered, envelopes, output, inputSquares, outputSquares, reductions};
    for (int start = 0; start < count; start += kRun) {
        const int n = std::min(kRun, count - start);
        Sample* run = samples + static_cast<ptrdiff_t>(start) * stride;
        for (int i = 0; i < n; ++i) {
            input[i] = finiteOrZero(chainIn(run[static_cast<ptrdiff_t>(i) * stride]));
            filtered[i] = filterSample(p, state, input[i]);
            envelopes[i] = state.envelope;
        }
        const int lanesUsed = (n + 3) & ~3;
        for (int i = n; i < lanesUsed; ++i)
            input[i] = filtered[i] = envelopes[i] = 0;
        runSecondStage(p, second, lanesUsed);
        for (int i = 0; i < n; ++i) {
            sums.input += static_cast<double>(inputSquares[i]);
            sums.output += static_cast<double>(outputSquares[i]);
            sums.gainReduction += static_cast<double>(reductions[i]);
            chainOut(output[i], run[static_cast<ptrdiff_t>(i) * stride]);
        }
    }
    stored = state;
    meterInputEnergy_ += sums.input;
    meterOutputEnergy_ += sums.output;
    meterGainReductionSum_ += sums.gainReduction;
    meterSampleCount_ += count;
}

float AudioFXTapState::processAudioFXSample(int channel, float sample) {
    processChannel(channel, &sample, 1, 1);
    return sample;
}

// Channels have memories of their own, so each runs through the frames in turn. With more channels
// than memories the last memory serves several channels and frames must go in order.
template <typename Sample>
void AudioFXTapState::processInterleaved(Sample* samples, int frameCount, int channels) {
    if (channels <= static_cast<int>(channelStates_.size())) {
        for (int k = 0; k < channels; ++k)
            processChannel(k, samples + k, frameCount, channels);
        return;
    }
    for (int f = 0; f < frameCount; ++f) {
        for (int k = 0; k < channels; ++k)
            processChannel(k, samples + static_cast<ptrdiff_t>(f) * channels + k, 1, 1);
    }
}

void AudioFXTapState::processAudioFXInterleavedFloat(float* samples, int frameCount, int channels) {
    processInterleaved(samples, frameCount, channels);
}

void AudioFXTapState::processAudioFXInterleavedInt16(int16_t* samples, int frameCount, int channels) {
    processInterleaved(samples, frameCount, channels);
}

template <typename BufferAt>
void AudioFXTapState::processBufferList(int bufferCount, BufferAt bufferAt, int frameCount) {
    if (frameCount < 1 || bufferCount < 1)
        return;
    const bool isInt16 = !isFloatFormat_ && bitsPerChannel_ == 16;
    if (!isFloatFormat_ && !isInt16)
        return;
    const ScopedDenormalFlush flush;
    if (!isNonInterleaved_) {
        void* data = bufferAt(0);
        if (!data)
            return;
        if (isInt16) {
            processAudioFXInterleavedInt16(static_cast<int16_t*>(data), frameCount, channels_);
        } else {
            processAudioFXInterleavedFloat(static_cast<float*>(data), frameCount, channels_);
        }
    } else {
        const int count = std::min(bufferCount, channels_);
        for (int k = 0; k < count; ++k) {
            void* data = bufferAt(k);
            if (!data)
                continue;
            if (isInt16) {
                processChannel(k, static_cast<int16_t*>(data), frameCount, 1);
            } else {
                processChannel(k, static_cast<float*>(data), frameCount, 1);
            }
        }
    }
    publishAudioFXMeters();
}

void AudioFXTapState::processAudioFXBuffers(std::span<void* const> buffers, int frameCount) {
    processBufferList(
        static_cast<int>(buffers.size()), [&](int i) { return buffers[static_cast<size_t>(i)]; }, frameCount);
}

void AudioFXTapState::processAudioFXBuffers(std::span<float* const> buffers, int frameCount) {
    processBufferList(
        static_cast<int>(buffers.size()), [&](int i) { return static_cast<void*>(buffers[static_cast<size_t>(i)]); },
        frameCount);
}

void AudioFXTapState::publishAudioFXMeters() {
    if (meterSampleCount_ < kMeterPublishSamples)
        return;
    const double n = static_cast<double>(meterSampleCount_);
    // Written out so that NaN (which min and max keep or drop by argument order) reads as 0.
    const auto level = [](double value, float top) {
        const float v = static_cast<float>(value);
        if (!(v > 0))
            return 0.0f;
        return v < top ? v : top;
    };
    const AudioFXMeterSnapshot snapshot{level(std::sqrt(meterInputEnergy_ / n), 1.0f),
                                        level(std::sqrt(meterOutputEnergy_ / n), 1.0f),
                                        level(meterGainReductionSum_ / n, 24.0f), bridge_.now()};
    if (!bridge_.tryPublish(snapshot))
        return;
    meterInputEnergy_ = 0;
    meterOutputEnergy_ = 0;
    meterGainReductionSum_ = 0;
    meterSampleCount_ = 0;
}

}  // namespace glimra::preview
