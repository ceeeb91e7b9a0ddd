#include "Glimra/preview/audio_fx_tap_state.h"

#include <algorithm>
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

// The memories of up to four channels side by side, one lane each.
struct LaneMemory {
    lanes::Float4 highPass1, highPass2, low1, low2, mid1, mid2, high1, high2, envelope;

    void load(int lane, const AudioFXChannelDSPState& s) {
        highPass1[lane] = s.highPass.z1, highPass2[lane] = s.highPass.z2;
        low1[lane] = s.low.z1, low2[lane] = s.low.z2;
        mid1[lane] = s.mid.z1, mid2[lane] = s.mid.z2;
        high1[lane] = s.high.z1, high2[lane] = s.high.z2;
        envelope[lane] = s.envelope;
    }
    void store(int lane, AudioFXChannelDSPState& s) const {
        s.highPass = {highPass1[lane], highPass2[lane]};
        s.low = {low1[lane], low2[lane]};
        s.mid = {mid1[lane], mid2[lane]};
        s.high = {high1[lane], high2[lane]};
        s.envelope = envelope[lane];
    }
};

[[gnu::always_inline]] inline lanes::Float4 biquadLanes(const AudioFXBiquadCoefficients& c, lanes::Float4& z1,
                                                        lanes::Float4& z2, lanes::Float4 u) {
    const lanes::Float4 y = c.b0 * u + z1;
    z1 = c.b1 * u - c.a1 * y + z2;
    z2 = c.b2 * u - c.a2 * y;
    return y;
}

// The first stage of one sample of each lane, which carries the memories from sample to sample: the
// four sections and the compressor's level follower. Gives the equaliser's output; a lane whose
// section or follower ran away (only absurd input gets there) starts afresh and gives NaN.
[[gnu::always_inline]] inline lanes::Float4 filterLanes(const AudioFXChainParameters& p, LaneMemory& m,
                                                        lanes::Float4 x) {
    using lanes::splat;
    lanes::Float4 y = biquadLanes(p.highPass, m.highPass1, m.highPass2, x * p.inputGainLinear);
    y = biquadLanes(p.low, m.low1, m.low2, y);
    y = biquadLanes(p.mid, m.mid1, m.mid2, y);
    y = biquadLanes(p.high, m.high1, m.high2, y);
    if (p.compressorMix > kCompressorOnMix) {
        const lanes::Float4 level = lanes::max(lanes::abs(y), splat(kLevelFloor));
        const lanes::Float4 coeff = lanes::select(m.envelope < level, splat(p.attackCoeff), splat(p.releaseCoeff));
        m.envelope = m.envelope * coeff + level * (1 - coeff);
    }
    const lanes::Int4 fine = lanes::isFinite(y) & lanes::isFinite(m.envelope);
    if ((fine[0] & fine[1] & fine[2] & fine[3]) != -1) {
        for (lanes::Float4* word :
             {&m.highPass1, &m.highPass2, &m.low1, &m.low2, &m.mid1, &m.mid2, &m.high1, &m.high2, &m.envelope}) {
            *word = lanes::select(fine, *word, splat(0));
        }
        y = lanes::select(fine, y, splat(std::numeric_limits<float>::quiet_NaN()));
    }
    return y;
}

// The first stage over a run of n samples of four lanes. Every lane runs, the unused ones on silence,
// so that the loop has one fixed shape.
template <int kRun>
void runFirstStage(const AudioFXChainParameters& p, LaneMemory& memory, const float (&input)[4][kRun],
                   float (&filtered)[4][kRun], float (&envelopes)[4][kRun], int n) {
    for (int i = 0; i < n; ++i) {
        const lanes::Float4 x{input[0][i], input[1][i], input[2][i], input[3][i]};
        const lanes::Float4 y = filterLanes(p, memory, x);
        for (int j = 0; j < 4; ++j) {
            filtered[j][i] = y[j];
            envelopes[j][i] = memory.envelope[j];
        }
    }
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
    bridge_.publish({0, 0, 0, now}, this);
}

AudioFXChannelDSPState& AudioFXTapState::stateFor(int channel) {
    const int last = static_cast<int>(channelStates_.size()) - 1;
    return channelStates_[static_cast<size_t>(std::clamp(channel, 0, last))];
}

// Works in runs of kRun frames. First the stage that carries the channels' memories, with the
// channels side by side in the lanes and everything in locals (writing samples cannot make the
// compiler reload what it holds); then, channel by channel, the stage without memory four samples
// at a time, the meter sums in double precision and the samples written back.
template <typename Sample>
void AudioFXTapState::processLanes(const int* channels, Sample* const* samples, int laneCount, int count, int stride) {
    constexpr int kRun = 256;
    const AudioFXChainParameters p = parameters_;
    LaneMemory memory{};
    for (int j = 0; j < laneCount; ++j)
        memory.load(j, stateFor(channels[j]));
    MeterSums sums;
    float input[4][kRun], filtered[4][kRun], envelopes[4][kRun];
    for (int j = laneCount; j < 4; ++j)
        std::fill_n(input[j], kRun, 0.0f);
    float output[kRun], inputSquares[kRun], outputSquares[kRun], reductions[kRun];
    for (int start = 0; start < count; start += kRun) {
        const int n = std::min(kRun, count - start);
        const ptrdiff_t offset = static_cast<ptrdiff_t>(start) * stride;
        for (int j = 0; j < laneCount; ++j) {
            for (int i = 0; i < n; ++i)
                input[j][i] = finiteOrZero(chainIn(samples[j][offset + static_cast<ptrdiff_t>(i) * stride]));
        }
        runFirstStage(p, memory, input, filtered, envelopes, n);
        const int used = (n + 3) & ~3;
        for (int j = 0; j < laneCount; ++j) {
            for (int i = n; i < used; ++i)
                input[j][i] = filtered[j][i] = envelopes[j][i] = 0;
            runSecondStage(p, {input[j], filtered[j], envelopes[j], output, inputSquares, outputSquares, reductions},
                           used);
            for (int i = 0; i < n; ++i) {
                sums.input += static_cast<double>(inputSquares[i]);
                sums.output += static_cast<double>(outputSquares[i]);
                sums.gainReduction += static_cast<double>(reductions[i]);
                chainOut(output[i], samples[j][offset + static_cast<ptrdiff_t>(i) * stride]);
            }
        }
    }
    for (int j = 0; j < laneCount; ++j)
        memory.store(j, stateFor(channels[j]));
    meterInputEnergy_ += sums.input;
    meterOutputEnergy_ += sums.output;
    meterGainReductionSum_ += sums.gainReduction;
    meterSampleCount_ += static_cast<int64_t>(count) * laneCount;
}

template <typename Sample>
void AudioFXTapState::processChannel(int channel, Sample* samples, int count, int stride) {
    processLanes(&channel, &samples, 1, count, stride);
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
        for (int first = 0; first < channels; first += 4) {
            const int laneCount = std::min(4, channels - first);
            int indices[4];
            Sample* starts[4];
            for (int j = 0; j < laneCount; ++j)
                indices[j] = first + j, starts[j] = samples + first + j;
            processLanes(indices, starts, laneCount, frameCount, channels);
        }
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

// One buffer per channel: the channels whose buffer is there run four at a time.
template <typename Sample, typename BufferAt>
void AudioFXTapState::processPlanar(int count, BufferAt bufferAt, int frameCount) {
    int indices[4];
    Sample* starts[4];
    int laneCount = 0;
    for (int k = 0; k < count; ++k) {
        void* data = bufferAt(k);
        if (!data)
            continue;
        indices[laneCount] = k;
        starts[laneCount++] = static_cast<Sample*>(data);
        if (laneCount == 4) {
            processLanes(indices, starts, laneCount, frameCount, 1);
            laneCount = 0;
        }
    }
    if (laneCount > 0)
        processLanes(indices, starts, laneCount, frameCount, 1);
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
        if (isInt16) {
            processPlanar<int16_t>(count, bufferAt, frameCount);
        } else {
            processPlanar<float>(count, bufferAt, frameCount);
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
    if (!bridge_.tryPublish(snapshot, this))
        return;
    meterInputEnergy_ = 0;
    meterOutputEnergy_ = 0;
    meterGainReductionSum_ = 0;
    meterSampleCount_ = 0;
}

}  // namespace glimra::preview
