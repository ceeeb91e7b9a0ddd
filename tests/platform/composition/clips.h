/*
 * Writes short synthetic movies and supplies the measuring helpers that composition tests check
 * rendered output with. A clip is generated frame by frame, one picture and then its matching
 * stretch of tone, so both tracks advance together through a single writer. The counting source
 * provider passes opens on to the real one, which lets a test see how often decoders are opened.
 * Pixel distance and RMS turn decoded pictures and sound into numbers to compare against a
 * tolerance.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/composition/composition.h"
#include "platform/composition/media_sources.h"
#include "platform/graphics/frame.h"
#include "platform/media/asset_writer.h"

// Small clips for the composition tests, written through our own movie writer.
namespace glimra::composition::testclips {

inline MediaTime sec(double s) {
    return MediaTime::fromSeconds(s);
}
// The second argument is a length, not an end: span(0.2, 0.5) covers 0.2 s up to 0.7 s.
inline MediaTimeRange span(double start, double duration) {
    return {sec(start), sec(duration)};
}

// A clip of one opaque colour (0xAARRGGBB) with a sine tone (0 amplitude: no audio track).
inline std::string writeSolidClip(const std::filesystem::path& path, uint32_t colour, double seconds = 2.0,
                                  double toneAmplitude = 0.0, int width = 160, int height = 120) {
    media::AssetWriterSettings settings;
    settings.path = path.string();
    media::VideoEncoderSettings video;
    video.size = {width, height};
    video.frameRate = 30;
    video.crf = 10;
    video.threads = 1;  // as writeTestClip: the encoder's own threads are not what these clips test
    settings.video = video;
    if (toneAmplitude > 0)
        settings.audio = media::AudioEncoderSettings{};
    settings.sessionStart = MediaTime::zero();
    auto writer = media::AssetWriter::create(settings);
    if (!writer)
        return media::errorText(writer.error());
    const int frames = static_cast<int>(std::lround(seconds * 30));
    // One video frame's worth of interleaved stereo: 48000 / 30 = 1600 samples per channel.
    std::vector<float> tone(2 * 1600);
    for (int i = 0; i < frames; ++i) {
        graphics::Frame frame = graphics::Frame::allocate(width, height);
        frame.fill(colour);
        while (!(*writer)->isReadyForMoreData())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (*writer)->appendVideo(frame, MediaTime{i, 30});
        if (toneAmplitude > 0) {
            for (int s = 0; s < 1600; ++s) {
                // Time comes from the sample's index in the whole clip, so the sine runs on
                // without a phase jump between blocks.
                const double t = (i * 1600.0 + s) / 48000.0;
                tone[2 * s] = tone[2 * s + 1] = static_cast<float>(toneAmplitude * std::sin(2 * M_PI * 440 * t));
            }
            while (!(*writer)->isReadyForMoreData(media::TrackKind::Audio))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            (*writer)->appendAudio(tone.data(), 1600, MediaTime{i * 1600, 48000});
        }
    }
    // An empty string means success; otherwise the text describes the error.
    const media::MediaError finished = (*writer)->finish();
    return finished == media::MediaError::None ? std::string() : media::errorText(finished);
}

// Counts the decoders renderers open.
class CountingSources : public MediaSources {
public:
    media::MediaResult<std::unique_ptr<media::VideoFrameReader>> openVideo(
        const std::string& path, const media::VideoReaderOptions& options) override {
        // Counted before the open is tried, so a failed open counts too.
        ++videoOpens;
        return MediaSources::openVideo(path, options);
    }
    media::MediaResult<std::unique_ptr<media::AudioReader>> openAudio(
        const std::string& path, const media::AudioReaderOptions& options) override {
        ++audioOpens;
        return MediaSources::openAudio(path, options);
    }
    std::atomic<int> videoOpens{0};
    std::atomic<int> audioOpens{0};
};

// Largest channel difference between two 0xAARRGGBB pixels.
inline int distance(uint32_t a, uint32_t b) {
    // Alpha is compared as well: 0xFF102030 against 0xFF112530 differs by 1, 5 and 0, giving 5.
    int d = 0;
    for (int shift = 0; shift < 32; shift += 8)
        d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return d;
}

// count is in floats, not stereo frames; a stride of 2 measures just the first channel of
// interleaved stereo. Empty input gives 0.
inline double rms(const float* samples, size_t count, size_t stride = 1) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < count; i += stride, ++n)
        sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / n) : 0.0;
}

}  // namespace glimra::composition::testclips
