#include "Glimra/preview/audio_fx_tap_state.h"

#include <algorithm>
#include <cmath>

#include "Glimra/preview/denormal_flush.h"

namespace glimra::preview {
namespace {

constexpr float kCompressorOnMix = 0.0001f;
constexpr float kLevelFloor = 0.000001f;
// 20·log10(x) = 20·log10(2)·log2(x) and 10^(x/20) = 2^(x·log2(10)/20): the base-2 functions are the
// fast ones in the C library.
constexpr float kDecibelsPerOctave = 6.0205999f;
constexpr float kOctavesPerDecibel = 0.16609640f;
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

}  // namespace

float compressorGainChangeDB(float levelDB, float thresholdDB, float ratio, float kneeDB) {
    const float over = levelDB - thresholdDB;
    if (kneeDB > 0) {
        if (over <= -kneeDB / 2)
            return 0;
        if (over >= kneeDB / 2)
            return over / ratio + thresholdDB - levelDB;
        const float into = over + kneeDB / 2;
        return into * into / (2 * kneeDB) * (1 / ratio - 1);
    }
    if (over <= 0)
        return 0;
    return over / ratio + thresholdDB - levelDB;
}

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

    inputGainLinear_ = decibelsToLinear(s.inputTrimDB);
    dryWetMix_ = model::clampAudioFXValue(s.dryWetMix, 0, 1);
    highPassCoeffs_ = designHighPass(highPass, fs);
    lowCoeffs_ = designLowShelf(low, s.lowGainDB, fs);
    midCoeffs_ = designPeaking(mid, s.midGainDB, q, fs);
    highCoeffs_ = designHighShelf(high, s.highGainDB, fs);

    compressorThresholdDB_ = model::clampAudioFXValue(s.compressorThresholdDB, -60, 0);
    compressorRatio_ = model::clampAudioFXValue(s.compressorRatio, 1, 20);
    compressorKneeDB_ = model::clampAudioFXValue(s.compressorKneeDB, 0, 24);
    compressorMix_ = model::clampAudioFXValue(s.compressorMix, 0, 1);
    compressorMakeupLinear_ = decibelsToLinear(s.compressorMakeupDB);
    outputGainLinear_ = decibelsToLinear(s.outputGainDB);

    const float attackSeconds = atLeast(s.compressorAttackMs / 1000.0f, 0.001f);
    const float releaseSeconds = atLeast(s.compressorReleaseMs / 1000.0f, 0.01f);
    attackCoeff_ = std::exp(-1.0f / (attackSeconds * fs));
    releaseCoeff_ = std::exp(-1.0f / (releaseSeconds * fs));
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

float AudioFXTapState::processAudioFXSample(int channel, float sample) {
    return processOne(stateFor(channel), sample);
}

float AudioFXTapState::processOne(AudioFXChannelDSPState& state, float x) {
    if (!std::isfinite(x))
        x = 0;
    const float g = x * inputGainLinear_;
    float y = processBiquad(highPassCoeffs_, state.highPass, g);
    y = processBiquad(lowCoeffs_, state.low, y);
    y = processBiquad(midCoeffs_, state.mid, y);
    y = processBiquad(highCoeffs_, state.high, y);

    float compressed = y;
    float gainReduction = 0;
    if (compressorMix_ > kCompressorOnMix) {
        const float level = std::max(std::fabs(y), kLevelFloor);
        const float coeff = state.envelope < level ? attackCoeff_ : releaseCoeff_;
        state.envelope = state.envelope * coeff + level * (1 - coeff);
        const float levelDB = kDecibelsPerOctave * std::log2(std::max(state.envelope, kLevelFloor));
        const float change =
            compressorGainChangeDB(levelDB, compressorThresholdDB_, compressorRatio_, compressorKneeDB_);
        if (change < 0) {
            compressed = y + compressorMix_ * (y * std::exp2(change * kOctavesPerDecibel) - y);
            gainReduction = compressorMix_ * -change;
        }
    }

    float out = (x + dryWetMix_ * (compressed * compressorMakeupLinear_ - x)) * outputGainLinear_;
    if (!std::isfinite(y) || !std::isfinite(state.envelope)) {
        // A section or the follower ran away (only absurd input gets here): start the channel afresh.
        state = {};
        out = 0;
        gainReduction = 0;
    }
    meterInputEnergy_ += static_cast<double>(g * g);
    meterOutputEnergy_ += static_cast<double>(out * out);
    meterGainReductionSum_ += static_cast<double>(gainReduction);
    ++meterSampleCount_;
    return out;
}

void AudioFXTapState::processAudioFXInterleavedFloat(float* samples, int frameCount, int channels) {
    for (int f = 0; f < frameCount; ++f) {
        float* frame = samples + static_cast<ptrdiff_t>(f) * channels;
        for (int k = 0; k < channels; ++k)
            frame[k] = processAudioFXSample(k, frame[k]);
    }
}

void AudioFXTapState::processAudioFXInterleavedInt16(int16_t* samples, int frameCount, int channels) {
    for (int f = 0; f < frameCount; ++f) {
        int16_t* frame = samples + static_cast<ptrdiff_t>(f) * channels;
        for (int k = 0; k < channels; ++k) {
            frame[k] = toInt16(processAudioFXSample(k, static_cast<float>(frame[k]) / 32768.0f));
        }
    }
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
            AudioFXChannelDSPState& state = stateFor(k);
            if (isInt16) {
                auto* samples = static_cast<int16_t*>(data);
                for (int i = 0; i < frameCount; ++i) {
                    samples[i] = toInt16(processOne(state, static_cast<float>(samples[i]) / 32768.0f));
                }
            } else {
                auto* samples = static_cast<float*>(data);
                for (int i = 0; i < frameCount; ++i)
                    samples[i] = processOne(state, samples[i]);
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
    AudioFXMeterSnapshot snapshot{level(std::sqrt(meterInputEnergy_ / n), 1.0f),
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
