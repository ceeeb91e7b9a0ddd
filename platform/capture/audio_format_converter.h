#pragma once

// Sound conversion through libswresample. Internal to platform/capture.

extern "C" {
#include <libavutil/frame.h>
}

#include <vector>

#include "platform/foundation/media_time.h"
#include "platform/media/ffmpeg_support.h"

namespace glimra::capture::detail {

// Converts sound to interleaved float at one rate and channel count, keeping its state (and the
// samples a rate change holds back) between calls. Rebuilt when the source format changes.
// Thread: one at a time.
class AudioFormatConverter {
public:
    AudioFormatConverter(int sampleRate, int channels) : outRate_(sampleRate), outChannels_(channels) {}
    ~AudioFormatConverter() { av_channel_layout_uninit(&inLayout_); }
    AudioFormatConverter(const AudioFormatConverter&) = delete;
    AudioFormatConverter& operator=(const AudioFormatConverter&) = delete;

    // Converts a decoded frame (any sample format); the result is appended to `out`. Returns the
    // sample frames appended.
    int convert(const AVFrame& frame, std::vector<float>& out);
    // Converts interleaved float sample frames.
    int convert(const float* interleaved, int frames, int sampleRate, int channels, std::vector<float>& out);
    // The sample frames held back, at the output rate: the first converted frame is this much older
    // than the source's latest.
    int64_t delayFrames() const;

    // Where the block just converted starts, given where its source block started: the produced
    // frames end where the source ends, less what is still held back.
    MediaTime convertedStart(MediaTime sourceStart, int sourceFrames, int sourceRate, int producedFrames) const;

    int sampleRate() const { return outRate_; }
    int channels() const { return outChannels_; }

private:
    bool prepare(int format, int sampleRate, const AVChannelLayout& layout);
    int run(const uint8_t* const* data, int frames, std::vector<float>& out);

    int outRate_;
    int outChannels_;
    media::detail::SwrPtr swr_;
    int inFormat_ = -1;
    int inRate_ = 0;
    AVChannelLayout inLayout_{};
};

}  // namespace glimra::capture::detail
