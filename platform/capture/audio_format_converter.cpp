/*
 * Resamples and remixes sound into interleaved float through one libswresample context. Both
 * convert() forms describe their source to prepare(), which keeps or rebuilds the context, and
 * then let run() append the result to the caller's vector. Because the context holds samples back
 * between calls, convertedStart() must be asked after a block's conversion and before the next
 * one.
 */
#include "platform/capture/audio_format_converter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace glimra::capture::detail {

bool AudioFormatConverter::prepare(int format, int sampleRate, const AVChannelLayout& layout) {
    // While the source stays the same the context is kept, and with it the samples it holds. A
    // rebuild drops them.
    if (swr_ && format == inFormat_ && sampleRate == inRate_ && av_channel_layout_compare(&layout, &inLayout_) == 0)
        return true;
    swr_.reset();
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels_);
    SwrContext* swr = nullptr;
    const int status =
        swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outRate_, const_cast<AVChannelLayout*>(&layout),
                            AVSampleFormat(format), sampleRate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (status < 0 || swr == nullptr || swr_init(swr) < 0) {
        swr_free(&swr);
        return false;
    }
    swr_.reset(swr);
    // Recorded only after success. After a failure swr_ is empty, so the next call tries to build
    // it again.
    inFormat_ = format;
    inRate_ = sampleRate;
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_copy(&inLayout_, &layout);
    return true;
}

int AudioFormatConverter::run(const uint8_t* const* data, int frames, std::vector<float>& out) {
    // An upper bound that counts the samples held from earlier calls too. The vector grows by this
    // much and is then cut to what was really produced.
    const int capacity = swr_get_out_samples(swr_.get(), frames);
    if (capacity <= 0)
        return 0;
    const size_t start = out.size();
    out.resize(start + size_t(capacity) * outChannels_);
    uint8_t* target = reinterpret_cast<uint8_t*>(out.data() + start);
    const int produced = swr_convert(swr_.get(), &target, capacity, const_cast<const uint8_t**>(data), frames);
    // A failed conversion gives a negative count, taken as 0, which returns the vector to its
    // former length.
    out.resize(start + size_t(std::max(produced, 0)) * outChannels_);
    return std::max(produced, 0);
}

int AudioFormatConverter::convert(const AVFrame& frame, std::vector<float>& out) {
    if (!prepare(frame.format, frame.sample_rate, frame.ch_layout))
        return 0;
    // extended_data reaches all planes of planar sound, even where there are more channels than
    // data has entries.
    return run(frame.extended_data, frame.nb_samples, out);
}

int AudioFormatConverter::convert(const float* interleaved, int frames, int sampleRate, int channels,
                                  std::vector<float>& out) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    const bool ready = prepare(AV_SAMPLE_FMT_FLT, sampleRate, layout);
    av_channel_layout_uninit(&layout);
    if (!ready)
        return 0;
    const auto* data = reinterpret_cast<const uint8_t*>(interleaved);
    return run(&data, frames, out);
}

int64_t AudioFormatConverter::delayFrames() const {
    return swr_ ? swr_get_delay(swr_.get(), outRate_) : 0;
}

// For example, 480 frames at 48000 Hz starting at 1,000,000 µs end at 1,010,000. With 48 output
// frames held back at 48000 Hz the produced sound ends at 1,009,000, and 432 produced frames then
// start at 1,000,000.
MediaTime AudioFormatConverter::convertedStart(MediaTime sourceStart, int sourceFrames, int sourceRate,
                                               int producedFrames) const {
    constexpr int64_t kMicros = 1'000'000;
    const int64_t start = av_rescale(sourceStart.value, kMicros, sourceStart.timescale);
    const int64_t sourceEnd = start + int64_t(sourceFrames) * kMicros / std::max(sourceRate, 1);
    const int64_t end = sourceEnd - delayFrames() * kMicros / outRate_;
    return {end - int64_t(producedFrames) * kMicros / outRate_, int32_t(kMicros)};
}

}  // namespace glimra::capture::detail
