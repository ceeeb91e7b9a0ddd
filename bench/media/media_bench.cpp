// Throughput of the media layer at 1080p, in frames per second.
//
// Inputs come from the environment when run_comparison.sh sets them, so that the `ffmpeg` run it
// compares against works on the very same data:
//   GLIMRA_BENCH_CLIP    a 1080p movie to decode
//   GLIMRA_BENCH_RAW     raw 1920x1080 BGRA frames to encode (cycled)
//   GLIMRA_BENCH_STREAM  a raw H.264 Annex-B stream at 1080p30 for the stream decoder
// Without them the benchmark makes its own.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include "bench/media/camera_stream.h"
#include "platform/media/asset_writer.h"
#include "platform/media/bgra_to_yuv420.h"
#include "platform/media/h264_stream_decoder.h"
#include "platform/media/video_frame_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

using namespace glimra;
using namespace glimra::media;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kEncodeFrames = 60;

// A scratch folder for this run; only the files made here are removed at the end.
struct Scratch {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> files;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "glimra-bench-media-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            folder = pattern;
    }
    ~Scratch() {
        for (const auto& f : files)
            std::filesystem::remove(f);
        if (!folder.empty())
            std::filesystem::remove(folder);
    }
    std::filesystem::path file(const char* name) {
        files.push_back(folder / name);
        return files.back();
    }
};
Scratch& scratch() {
    static Scratch s;
    return s;
}

// A still gradient with moving bars, like a screen recording with some motion.
graphics::Frame syntheticFrame(int index) {
    graphics::Frame frame = graphics::Frame::allocate(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        uint32_t* row = frame.row(y);
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t r = (x * 255 / kWidth) & 0xFF;
            const uint32_t g = (y * 255 / kHeight) & 0xFF;
            const uint32_t b = ((x + index * 16) / 120 % 2) ? 220 : 40;
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    return frame;
}

const std::vector<graphics::Frame>& sourceFrames() {
    static const std::vector<graphics::Frame> frames = [] {
        std::vector<graphics::Frame> out;
        if (const char* raw = getenv("GLIMRA_BENCH_RAW")) {
            std::ifstream in(raw, std::ios::binary);
            for (;;) {
                graphics::Frame frame = graphics::Frame::allocate(kWidth, kHeight);
                bool complete = true;
                for (int y = 0; y < kHeight && complete; ++y) {
                    complete = bool(in.read(reinterpret_cast<char*>(frame.row(y)), kWidth * 4));
                }
                if (!complete)
                    break;
                out.push_back(std::move(frame));
            }
        }
        if (out.empty()) {
            for (int i = 0; i < 10; ++i)
                out.push_back(syntheticFrame(i));
        }
        return out;
    }();
    return frames;
}

// Encodes kEncodeFrames frames as a non-live producer would: waiting whenever the queue is full.
MediaError encodeClip(const std::string& path, int threads) {
    AssetWriterSettings settings;
    settings.path = path;
    settings.video = VideoEncoderSettings{};
    settings.video->size = {kWidth, kHeight};
    settings.video->threads = threads;
    auto writer = AssetWriter::create(settings);
    if (!writer)
        return writer.error();
    const auto& frames = sourceFrames();
    for (int i = 0; i < kEncodeFrames; ++i) {
        while (!writer.value()->isReadyForMoreData())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        writer.value()->appendVideo(frames[i % frames.size()], {i, 30});
    }
    return writer.value()->finish();
}

const std::string& decodeClip() {
    static const std::string path = [] {
        if (const char* clip = getenv("GLIMRA_BENCH_CLIP"))
            return std::string(clip);
        const std::string made = scratch().file("decode.mp4").string();
        if (encodeClip(made, 0) != MediaError::None)
            return std::string();
        return made;
    }();
    return path;
}

const std::vector<uint8_t>& stream1080p30() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        if (const char* file = getenv("GLIMRA_BENCH_STREAM")) {
            std::ifstream in(file, std::ios::binary);
            out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return out;
        }
        // What a phone sends: no B-frames, parameter sets before each IDR picture.
        glimra::bench::encodeCameraStream(
            60, 30, false, [](int i) -> const graphics::Frame& { return sourceFrames()[i % sourceFrames().size()]; },
            [](const AVCodecContext&) {}, [&](const AVPacket& p) { out.insert(out.end(), p.data, p.data + p.size); });
        return out;
    }();
    return bytes;
}

void BM_Decode1080pToBgra(benchmark::State& state) {
    const std::string& path = decodeClip();
    if (path.empty()) {
        state.SkipWithError("no clip to decode");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        auto reader = VideoFrameReader::open(path);
        if (!reader) {
            state.SkipWithError(errorText(reader.error()));
            return;
        }
        while (auto frame = reader.value()->next()) {
            benchmark::DoNotOptimize(frame.value().pixels());
            ++frames;
        }
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decode1080pToBgra)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Arg: encoder threads (0 = every core). Default writer settings otherwise. One pass is a whole
// file, start-up and index move included; run_comparison.sh keeps the best of the repetitions,
// as it does for ffmpeg.
void BM_Encode1080p(benchmark::State& state) {
    const std::string path = scratch().file(state.range(0) == 1 ? "encode1.mp4" : "encode0.mp4").string();
    sourceFrames();
    int64_t frames = 0;
    for (auto _ : state) {
        if (const MediaError e = encodeClip(path, static_cast<int>(state.range(0))); e != MediaError::None) {
            state.SkipWithError(errorText(e));
            return;
        }
        frames += kEncodeFrames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Encode1080p)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3);

// The live decoder fed one chunk per received network packet (about 1400 bytes).
void BM_StreamDecode1080p30(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = stream1080p30();
    if (bytes.empty()) {
        state.SkipWithError("no stream");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        H264StreamDecoder decoder([&](graphics::Frame f) {
            benchmark::DoNotOptimize(f.pixels());
            ++frames;
        });
        for (size_t pos = 0; pos < bytes.size(); pos += 1400) {
            decoder.feed(bytes.data() + pos, std::min<size_t>(1400, bytes.size() - pos));
        }
        decoder.flush();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamDecode1080p30)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The writer's conversion of a composited 1080p frame to the encoder's 4:2:0 planes, on one thread,
// against the library scaler doing the same conversion (what the writer used before).
graphics::Frame noiseFrame() {
    graphics::Frame frame = graphics::Frame::allocate(kWidth, kHeight);
    uint32_t state = 1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            frame.row(y)[x] = 0xFF000000u | ((state = state * 1664525u + 1013904223u) >> 8);
    return frame;
}

void BM_ConvertBgraToYuv420(benchmark::State& state) {
    const graphics::Frame frame = noiseFrame();
    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = kWidth;
    picture->height = kHeight;
    if (av_frame_get_buffer(picture, 0) < 0) {
        state.SkipWithError("no picture");
        return;
    }
    SwsContext* scaler = nullptr;
    if (state.range(0) == 1) {
        scaler = sws_alloc_context();
        av_opt_set_int(scaler, "srcw", kWidth, 0);
        av_opt_set_int(scaler, "srch", kHeight, 0);
        av_opt_set_int(scaler, "src_format", AV_PIX_FMT_BGRA, 0);
        av_opt_set_int(scaler, "dstw", kWidth, 0);
        av_opt_set_int(scaler, "dsth", kHeight, 0);
        av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(scaler, "threads", 1, 0);
        if (sws_init_context(scaler, nullptr, nullptr) < 0) {
            state.SkipWithError("no scaler");
            return;
        }
    }
    const uint8_t* source[4] = {frame.pixels()};
    const int sourceStride[4] = {frame.stride()};
    for (auto _ : state) {
        if (scaler) {
            sws_scale(scaler, source, sourceStride, 0, kHeight, picture->data, picture->linesize);
        } else {
            convertBgraToYuv420(frame, kWidth, kHeight,
                                {picture->data[0], picture->data[1], picture->data[2], picture->linesize[0],
                                 picture->linesize[1], picture->linesize[2]});
        }
        benchmark::DoNotOptimize(picture->data[0]);
    }
    sws_freeContext(scaler);
    av_frame_free(&picture);
}
BENCHMARK(BM_ConvertBgraToYuv420)->ArgName("scaler")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
