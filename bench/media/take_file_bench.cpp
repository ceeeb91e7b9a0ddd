// What writing a take so that it plays when cut off costs, beside the writer that puts the index
// in once at the end (arg 0: that writer; arg 1: fragments on the disk as they are cut, made a
// regular file at the stop).
//
//   BM_TakeEncode1080p  1080p30 pictures encoded with sound, as fast as they go: frames a second
//                       and the file's size
//   BM_TakeStop         a long take at a camera's bitrate (8 Mbit/s 1080p30 H.264 kept as it
//                       comes, see camera_stream.h; 128 kbit/s AAC sound): how long writing it takes as fast as it
//                       goes, how long the stop takes once all before it is written (the time
//                       reported) and the file's size. GLIMRA_BENCH_TAKE_SECONDS sets its length (one
//                       hour; it needs about twice the file's size free in the temporary folder).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/media/camera_stream.h"
#include "platform/media/asset_writer.h"
#include "platform/media/encoded_video.h"

namespace {

namespace fs = std::filesystem;
using namespace glimra;
using namespace glimra::media;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRate = 30;
constexpr int kSampleRate = 48000;
constexpr int kChunk = 1024;  // sound frames per append

int takeSeconds() {
    const char* text = std::getenv("GLIMRA_BENCH_TAKE_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 3600;
}

fs::path benchFile(const char* name) {
    const fs::path folder = fs::temp_directory_path() / "glimra-take-file-bench";
    fs::create_directories(folder);
    return folder / name;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A picture with a gradient and moving bars, as a camera or screen shows some motion.
graphics::Frame movingFrame(int index) {
    graphics::Frame frame = graphics::Frame::allocate(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        uint32_t* row = frame.row(y);
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t b = ((x + index * 16) / 120 % 2) ? 220 : 40;
            row[x] = 0xFF000000u | uint32_t(x * 255 / kWidth) << 16 | uint32_t(y * 255 / kHeight) << 8 | b;
        }
    }
    return frame;
}

// Two seconds of a camera's H.264 (no reordering, a key picture every two seconds), cycled for the
// long take.
struct CameraStream {
    std::shared_ptr<const EncodedVideoFormat> format;
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> pictures;
    std::vector<bool> key;
};

const CameraStream& cameraStream() {
    static const CameraStream stream = [] {
        CameraStream made;
        std::vector<graphics::Frame> pictures;
        for (int i = 0; i < 10; ++i)
            pictures.push_back(movingFrame(i));
        glimra::bench::encodeCameraStream(
            2 * kRate, 2 * kRate, true, [&](int i) -> const graphics::Frame& { return pictures[i % pictures.size()]; },
            [&](const AVCodecContext& c) {
                AVCodecParameters* parameters = avcodec_parameters_alloc();
                avcodec_parameters_from_context(parameters, &c);
                made.format = EncodedVideoFormat::fromParameters(*parameters);
                avcodec_parameters_free(&parameters);
            },
            [&](const AVPacket& p) {
                made.pictures.push_back(std::make_shared<const std::vector<uint8_t>>(p.data, p.data + p.size));
                made.key.push_back(p.flags & AV_PKT_FLAG_KEY);
            });
        return made;
    }();
    return stream;
}

AssetWriterSettings takeSettings(const fs::path& path, bool playableWhenCutOff) {
    AssetWriterSettings settings;
    settings.path = path.string();
    settings.audio = AudioEncoderSettings{};
    settings.playableWhenCutOff = playableWhenCutOff;
    return settings;
}

// A quiet tone: sound the encoder has to code, as a room's noise.
std::vector<float> toneChunk() {
    std::vector<float> samples(kChunk * 2);
    for (int i = 0; i < kChunk; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.05f * float((i * 37) % 101 - 50) / 50;
    return samples;
}

// Appends the sound from `sample` on in chunks until it reaches the end of picture `frames`,
// waiting for room as a producer that loses nothing does.
void appendSoundUpTo(AssetWriter& writer, const std::vector<float>& sound, int64_t& sample, int64_t frames) {
    for (; sample * kRate < frames * kSampleRate; sample += kChunk) {
        writer.waitForReadiness(TrackKind::Audio, std::chrono::seconds(10));
        writer.appendAudio(sound.data(), kChunk, {sample, kSampleRate});
    }
}

void BM_TakeEncode1080p(benchmark::State& state) {
    const bool playable = state.range(0) != 0;
    const fs::path path = benchFile(playable ? "encode-fragments.mov" : "encode.mov");
    constexpr int kFrames = 150;
    std::vector<graphics::Frame> frames;
    for (int i = 0; i < 10; ++i)
        frames.push_back(movingFrame(i));
    const std::vector<float> sound = toneChunk();
    int64_t written = 0;
    for (auto _ : state) {
        AssetWriterSettings settings = takeSettings(path, playable);
        settings.video = VideoEncoderSettings{};
        settings.video->size = {kWidth, kHeight};
        auto writer = AssetWriter::create(settings);
        if (!writer) {
            state.SkipWithError(errorText(writer.error()));
            return;
        }
        int64_t sample = 0;
        for (int i = 0; i < kFrames; ++i) {
            writer.value()->waitForReadiness(TrackKind::Video, std::chrono::seconds(10));
            writer.value()->appendVideo(frames[i % frames.size()], {i, kRate});
            appendSoundUpTo(*writer.value(), sound, sample, i + 1);
        }
        if (const MediaError e = writer.value()->finish(); e != MediaError::None) {
            state.SkipWithError(errorText(e));
            return;
        }
        written += kFrames;
    }
    state.counters["fps"] = benchmark::Counter(double(written), benchmark::Counter::kIsRate);
    state.counters["MB"] = double(fs::file_size(path)) / 1e6;
    fs::remove(path);
}
BENCHMARK(BM_TakeEncode1080p)
    ->ArgName("playable_when_cut_off")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3);

void BM_TakeStop(benchmark::State& state) {
    const bool playable = state.range(0) != 0;
    const fs::path path = benchFile(playable ? "take-fragments.mov" : "take.mov");
    const CameraStream& camera = cameraStream();
    if (!camera.format || camera.pictures.empty()) {
        state.SkipWithError("no camera stream");
        return;
    }
    const std::vector<float> sound = toneChunk();
    const int64_t frames = int64_t{takeSeconds()} * kRate;
    for (auto _ : state) {
        AssetWriterSettings settings = takeSettings(path, playable);
        settings.copiedVideo = CopiedVideoSettings{camera.format, double(kRate)};
        const Clock::time_point start = Clock::now();
        auto writer = AssetWriter::create(settings);
        if (!writer) {
            state.SkipWithError(errorText(writer.error()));
            return;
        }
        int64_t sample = 0;
        for (int64_t i = 0; i < frames; ++i) {
            const size_t k = static_cast<size_t>(i % int64_t(camera.pictures.size()));
            EncodedVideoPacket picture{camera.format, camera.pictures[k], {i, kRate}, bool(camera.key[k])};
            writer.value()->waitForReadiness(TrackKind::Video, std::chrono::seconds(10));
            writer.value()->appendVideoPacket(picture);
            appendSoundUpTo(*writer.value(), sound, sample, i + 1);
        }
        // A live take's writer keeps pace: the stop finds everything before it written.
        while (writer.value()->videoFramesWritten() + writer.value()->videoFramesDropped() < frames)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double writing = secondsSince(start);
        const Clock::time_point stop = Clock::now();
        const MediaError e = writer.value()->finish();
        const double stopping = secondsSince(stop);
        if (e != MediaError::None) {
            state.SkipWithError(errorText(e));
            return;
        }
        state.SetIterationTime(stopping);
        state.counters["write_s"] = writing;
        state.counters["stop_s"] = stopping;
        state.counters["take_s"] = double(frames) / kRate;
        state.counters["MB"] = double(fs::file_size(path)) / 1e6;
        state.counters["dropped"] = double(writer.value()->videoFramesDropped());
        state.counters["sound_dropped_s"] = double(writer.value()->audioFramesDropped()) / kSampleRate;
    }
    fs::remove(path);
}
BENCHMARK(BM_TakeStop)
    ->ArgName("playable_when_cut_off")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
