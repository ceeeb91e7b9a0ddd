// Per-frame cost of the virtual camera's pixel work on one core, 1920 x 1080: the row copy of a
// full-size phone picture, the fit-scaling of a 720p one, the placeholder and the conversion to YUYV
// for the loopback device. Targets: row copy under 2 ms, fit-scale under 10 ms, YUYV under 5 ms.
// Run pinned to one core: taskset -c 2 build/release/bench/virtual_camera/bench_virtual_camera

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/placeholder_frame.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/remote_frame_intake.h"
#include "platform/camera_extension/pixel_converters.h"

namespace glimra::virtual_camera {
namespace {

graphics::Frame pattern(int width, int height) {
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = frame.row(y);
        for (int x = 0; x < width; ++x)
            row[x] = 0xFF000000u | (static_cast<uint32_t>((x * 7) ^ (y * 13)) & 0xFFFFFFu);
    }
    return frame;
}

void BM_RowCopy1080p(benchmark::State& state) {
    const graphics::Frame source = pattern(1920, 1080);
    graphics::Frame target = graphics::Frame::allocate(1920, 1080);
    for (auto _ : state) {
        copyRows(source.pixels(), source.stride(), target.pixels(), target.stride(), 1080);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RowCopy1080p)->Unit(benchmark::kMillisecond);

void BM_FitScale(benchmark::State& state) {
    const graphics::Frame source = pattern(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    graphics::Frame target = graphics::Frame::allocate(1920, 1080);
    camera_extension::FrameScaler scaler;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderFitted(source, target, scaler));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FitScale)->Args({1280, 720})->Args({1080, 1920})->Unit(benchmark::kMillisecond);

void BM_Placeholder(benchmark::State& state) {
    graphics::Frame target = graphics::Frame::allocate(1920, 1080);
    PlaceholderBand band;
    for (auto _ : state) {
        paintPlaceholder(target, band.advance(1080));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Placeholder)->Unit(benchmark::kMillisecond);

void BM_BgraToYuyv1080p(benchmark::State& state) {
    const graphics::Frame source = pattern(1920, 1080);
    std::vector<uint8_t> out(static_cast<size_t>(camera_extension::YuyvConverter::bytesPerLine(1920)) * 1080);
    camera_extension::YuyvConverter converter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.convert(source, out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BgraToYuyv1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::virtual_camera

BENCHMARK_MAIN();
