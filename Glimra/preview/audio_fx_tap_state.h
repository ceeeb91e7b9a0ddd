#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Glimra/model/audio_fx_settings.h"
#include "Glimra/preview/audio_fx_biquad.h"
#include "Glimra/preview/audio_fx_meter_bridge.h"

namespace glimra::preview {

// The sample format the chain is prepared for.
struct AudioFXStreamFormat {
    double sampleRate = 48000;
    bool isFloat = true;           // else signed integers of bitsPerChannel bits
    bool isNonInterleaved = true;  // one buffer per channel, else all channels in buffer 0
    int channels = 2;              // 0 counts as 1
    int bitsPerChannel = 32;

    // The audio engine's format: planar 32-bit float.
    static AudioFXStreamFormat planarFloat(double sampleRate, int channels) {
        return {sampleRate, true, true, channels, 32};
    }
};

// Running memory of one channel: the four filter sections and the compressor's level follower.
struct AudioFXChannelDSPState {
    AudioFXBiquadState highPass;
    AudioFXBiquadState low;
    AudioFXBiquadState mid;
    AudioFXBiquadState high;
    float envelope = 0;
};

// What prepare derives from the settings and the format: the four filter sections, the gains and the
// compressor's values. The defaults pass audio through unchanged (the compressor is off).
struct AudioFXChainParameters {
    AudioFXBiquadCoefficients highPass;
    AudioFXBiquadCoefficients low;   // low shelf
    AudioFXBiquadCoefficients mid;   // peaking band
    AudioFXBiquadCoefficients high;  // high shelf
    float inputGainLinear = 1;
    float dryWetMix = 1;  // 0 = dry only, 1 = processed only
    float compressorThresholdDB = -22;
    float compressorRatio = 3;
    float compressorKneeDB = 6;  // full knee width
    float compressorMix = 0;     // parallel amount; 0.0001 or less switches the compressor off
    float compressorMakeupLinear = 1;
    float attackCoeff = 0.9f;  // one-pole coefficients of the level follower
    float releaseCoeff = 0.99f;
    float outputGainLinear = 1;
};

// The voice chain of one track: input trim, high-pass, low shelf, peaking mid, high shelf,
// soft-knee compressor with parallel mix and makeup, dry/wet blend and output gain, all in single
// precision. It sums the trimmed input, output and gain reduction and publishes their averages to
// the meter bridge once at least 1024 samples (over all channels) have gone through.
//
// Until the first prepare the chain passes audio through unchanged. The settings are fixed for the
// object's life: a changed setting needs a new state.
//
// Thread: one call at a time, from the audio thread that owns it. The processing calls allocate
// nothing, take no blocking lock and log nothing; prepare allocates only when the channel count
// grows. processAudioFXBuffers flushes denormals to zero while it runs. The compressor's decibel
// conversions are computed to about 2e-7 relative, four samples at a time.
class AudioFXTapState {
public:
    // The bridge must outlive the state.
    AudioFXTapState(const model::AudioFXResolvedSettings& settings, AudioFXMeterBridge& bridge);

    // Derives every coefficient and gain from the settings for this format and clears the channel
    // memory; the meter sums are kept.
    void prepareAudioFXTap(const AudioFXStreamFormat& format);
    // Clears the channel memory and the meter sums, and zeroes the bridge's levels.
    void resetAudioFXTap();

    // Processes frameCount frames of every channel in place, then publishes the meters when due.
    // Buffers are laid out as prepared: one per channel (extra buffers are left alone, null ones
    // skipped) or all channels interleaved in the first. Float and 16-bit samples are processed;
    // other integer widths pass unchanged and publish nothing.
    void processAudioFXBuffers(std::span<void* const> buffers, int frameCount);
    void processAudioFXBuffers(std::span<float* const> buffers, int frameCount);

    // One sample of one channel through the whole chain. A channel out of range uses the nearest
    // channel's memory; a sample that is not finite is processed as 0.
    float processAudioFXSample(int channel, float sample);
    void processAudioFXInterleavedFloat(float* samples, int frameCount, int channels);
    // 16-bit samples come in as value / 32768 and go out scaled by 32767, saturated.
    void processAudioFXInterleavedInt16(int16_t* samples, int frameCount, int channels);

    // Moves the meter sums into the bridge once they cover 1024 samples or more. When the bridge is
    // busy the sums carry on to the next call.
    void publishAudioFXMeters();

    const model::AudioFXResolvedSettings& settings() const { return settings_; }
    int channels() const { return channels_; }
    const AudioFXChainParameters& parameters() const { return parameters_; }
    const AudioFXChannelDSPState& channelState(int channel) const { return channelStates_.at(channel); }
    int64_t meterSampleCount() const { return meterSampleCount_; }

    static constexpr int64_t kMeterPublishSamples = 1024;

private:
    template <typename BufferAt>
    void processBufferList(int bufferCount, BufferAt bufferAt, int frameCount);
    // Runs `count` samples of one channel, `stride` apart, through the chain.
    template <typename Sample>
    void processChannel(int channel, Sample* samples, int count, int stride);
    template <typename Sample>
    void processInterleaved(Sample* samples, int frameCount, int channels);
    AudioFXChannelDSPState& stateFor(int channel);

    AudioFXMeterBridge& bridge_;
    model::AudioFXResolvedSettings settings_;
    int channels_ = 1;
    bool isFloatFormat_ = true;
    bool isNonInterleaved_ = false;
    int bitsPerChannel_ = 32;
    AudioFXChainParameters parameters_;
    std::vector<AudioFXChannelDSPState> channelStates_;
    double meterInputEnergy_ = 0;
    double meterOutputEnergy_ = 0;
    double meterGainReductionSum_ = 0;
    int64_t meterSampleCount_ = 0;
};

// The gain change in dB (0 or negative) of a soft-knee compressor for a level in dB; knee is the
// full knee width (0 for a hard knee).
inline float compressorGainChangeDB(float levelDB, float thresholdDB, float ratio, float kneeDB) {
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

std::unique_ptr<AudioFXTapState> makeAudioFXTapState(const model::AudioFXResolvedSettings& settings,
                                                     AudioFXMeterBridge& bridge = AudioFXMeterBridge::shared());

}  // namespace glimra::preview
