// A program that records a take as the cameras do: numbered test pictures (320 x 180 at 30 frames a
// second) and a 440 Hz tone, appended live at the pace of the clock to a writer whose file must
// play when cut off. After each picture it prints the seconds appended so far ("appended 1.533"),
// so that whoever started it can end it at a chosen moment of the take. It stops by itself after
// the seconds given as its second argument and exits 0 once the file is finished. With "silent" as
// a third argument the take has its sound track but no sound ever comes; with "late", the tone
// comes from 3 s into the take on.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/asset_writer.h"
#include "tests/support/media_fixtures.h"

namespace {

constexpr int kFrameRate = 30;
constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;

}  // namespace

int main(int argc, char** argv) {
    using namespace glimra;
    const std::string mode = argc == 4 ? argv[3] : "";
    if ((argc != 3 && argc != 4) || (argc == 4 && mode != "silent" && mode != "late"))
        return 2;
    const int64_t soundFrom = mode == "silent" ? INT64_MAX : mode == "late" ? 3 * kSampleRate : 0;
    const double seconds = std::stod(argv[2]);
    media::AssetWriterSettings settings;
    settings.path = argv[1];
    settings.video = media::VideoEncoderSettings{};
    settings.video->size = {320, 180};
    settings.video->frameRate = kFrameRate;
    settings.audio = media::AudioEncoderSettings{kSampleRate, kChannels, 128000};
    settings.live = true;
    settings.playableWhenCutOff = true;
    auto writer = media::AssetWriter::create(settings);
    if (!writer)
        return 3;

    const auto start = std::chrono::steady_clock::now();
    const int frames = static_cast<int>(std::lround(seconds * kFrameRate));
    std::vector<float> samples;
    int64_t sample = 0;
    for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t{i} * 1000000 / kFrameRate));
        writer.value()->appendVideo(testing::makeTestFrame(320, 180, i), {i, kFrameRate});
        // The sound up to the end of this picture, as a capture device hands it over.
        const int64_t until = int64_t{i + 1} * kSampleRate / kFrameRate;
        const int n = static_cast<int>(until - sample);
        samples.resize(static_cast<size_t>(n) * kChannels);
        for (int k = 0; k < n; ++k) {
            const float v = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * double(sample + k) / kSampleRate));
            for (int c = 0; c < kChannels; ++c)
                samples[static_cast<size_t>(k) * kChannels + c] = v;
        }
        if (sample >= soundFrom)
            writer.value()->appendAudio(samples.data(), n, {sample, kSampleRate});
        sample = until;
        std::printf("appended %.3f\n", double(i + 1) / kFrameRate);
        std::fflush(stdout);
    }
    return writer.value()->finish() == media::MediaError::None ? 0 : 1;
}
