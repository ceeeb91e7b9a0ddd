// The phone take's writer and the phone clip crop, with the figures run_phone_take_comparison.sh
// sets beside the ffmpeg command line doing the same work.
//
//   bench_phone_take --benchmark_filter=BM_TakeWriterEncode   1080 x 1920 frames as fast as they go
//   bench_phone_take --benchmark_filter=BM_TakeWriterLive     fed at 30 fps: frames dropped (goal 0)
//   bench_phone_take --benchmark_filter=BM_PortraitCrop       a 1080p clip cropped to 9:16
//
// GLIMRA_BENCH_SECONDS sets the length of the live run and of the clip (10 s; the goals are for 60 s).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <benchmark/benchmark.h>

#include "Glimra/capture/continuity_clip_processing.h"
#include "Glimra/capture/remote_camera_take_writer.h"
#include "platform/media/asset_writer.h"
#include "tests/support/media_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace glimra;

int benchSeconds() {
    const char* text = std::getenv("GLIMRA_BENCH_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 10;
}

fs::path benchFolder() {
    const fs::path folder = fs::temp_directory_path() / "glimra-phone-take-bench";
    fs::create_directories(folder);
    return folder;
}

// A phone take's writer at 1080 x 1920; `threads` 0 uses every core.
std::unique_ptr<media::AssetWriter> makeTakeWriter(const fs::path& path, int threads) {
    media::AssetWriterSettings settings =
        capture::remoteTakeWriterSettings(path, {1080, 1920}, model::ExportFormat::mov, false);
    settings.video->threads = threads;
    auto writer = media::AssetWriter::create(settings);
    return writer ? std::move(writer.value()) : nullptr;
}

// A few distinct pictures, reused: drawing them is not what is measured.
std::vector<graphics::Frame> pictures() {
    std::vector<graphics::Frame> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(testing::makeTestFrame(1080, 1920, i));
    return frames;
}

void BM_TakeWriterEncode(benchmark::State& state) {
    const auto frames = pictures();
    const int count = 300;
    for (auto _ : state) {
        const fs::path path = benchFolder() / "encode.mov";
        auto writer = makeTakeWriter(path, static_cast<int>(state.range(0)));
        if (!writer) {
            state.SkipWithError("the writer could not be created");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            while (!writer->isReadyForMoreData(media::TrackKind::Video))
                std::this_thread::yield();
            writer->appendVideo(frames[i % frames.size()], {i, 30});
        }
        writer->finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["fps"] = count / seconds;
        state.counters["ms_per_frame"] = seconds * 1000 / count;
        fs::remove(path);
    }
}
BENCHMARK(BM_TakeWriterEncode)->Arg(0)->Arg(1)->ArgName("threads")->Iterations(1)->Unit(benchmark::kSecond);

void BM_TakeWriterLive(benchmark::State& state) {
    const auto frames = pictures();
    const int count = benchSeconds() * 30;
    for (auto _ : state) {
        const fs::path path = benchFolder() / "live.mov";
        auto writer = makeTakeWriter(path, 0);
        if (!writer) {
            state.SkipWithError("the writer could not be created");
            return;
        }
        int dropped = 0;
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(due);
            // As the decode queue does: a frame the writer cannot take at once is dropped.
            if (!writer->isReadyForMoreData(media::TrackKind::Video) ||
                !writer->appendVideo(frames[i % frames.size()], {i, 30}))
                ++dropped;
            due += std::chrono::microseconds(33'333);
        }
        writer->finish();
        state.counters["frames"] = count;
        state.counters["dropped"] = dropped;
        fs::remove(path);
    }
}
BENCHMARK(BM_TakeWriterLive)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PortraitCrop(benchmark::State& state) {
    const fs::path source = benchFolder() / "crop_source.mov";
    testing::TestClipSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.seconds = benchSeconds();
    if (const std::string error = testing::writeTestClip(source, spec); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path take = benchFolder() / "crop_take.mov";
        fs::copy_file(source, take, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto result = capture::applyContinuityPortraitCrop(take, model::ExportFormat::mov);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result)
            state.SkipWithError("the crop failed");
        state.counters["times_real_time"] = spec.seconds / seconds;
        fs::remove(take);
    }
    fs::remove(source);
}
BENCHMARK(BM_PortraitCrop)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
