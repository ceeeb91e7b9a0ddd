// Per-frame cost of the video compositor at 1080p.
//
//   BM_PictureInPicture/<threads>: a full-frame layer plus a 576 x 324 rounded picture in picture
//     with its shadow.
//   BM_FourLayersBlurred/<threads>: a gradient background, two layers side by side and two
//     rounded pictures in picture, then a whole-frame blur of sigma 20.
// threads 0 = every hardware thread. Reports ms per frame: wall time, and the processor time of the
// whole process (every worker thread counted).
//
// Figures on 1 thread (taskset -c 6, load average 10-13 from other builds, median of 3, three
// rounds back to back) before and after the layer sampler's two passes: picture in picture 2.45,
// 2.29, 2.34 ms before, 2.06, 2.14, 2.00 ms after; four layers with the blur 23.0, 22.0, 22.8 ms
// before, 21.5, 22.2, 21.0 ms after.

#include <map>

#include <benchmark/benchmark.h>

#include "Glimra/render/multi_track_renderer.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"

namespace glimra::render {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using Layer = GlimraMultiTrackInstruction::TrackLayer;

graphics::Frame sourceFrame(uint32_t seed) {
    graphics::Frame f = graphics::Frame::allocate(kWidth, kHeight);
    graphics::fillGradient(
        f, graphics::LinearGradient{
               {0, 0}, {kWidth, kHeight}, {{0.0f, {0.1f, 0.2f, 0.5f, 1}}, {1.0f, {0.9f, 0.7f, 0.4f, 1}}}});
    graphics::addNoise(f, 0.05f, seed, false);
    return f;
}

Layer layer(composition::TrackId id, model::Rect rect, double radius) {
    Layer l;
    l.trackID = id;
    l.targetRect = rect;
    l.cornerRadius = radius;
    return l;
}

void runFrames(benchmark::State& state, const GlimraMultiTrackInstruction& instruction,
               const std::map<composition::TrackId, graphics::Frame>& sources) {
    graphics::setParallelThreadCount(static_cast<int>(state.range(0)));
    graphics::FramePool pool(kWidth, kHeight, 4);
    FrameCaches caches;
    // The shadow masks are made once per panel size: a still layout pays for them on its first frame.
    (void)renderMultiTrackFrame(instruction, MediaTime::fromSeconds(1), sources, pool.acquire(), caches);
    for (auto _ : state) {
        Result<graphics::Frame> frame =
            renderMultiTrackFrame(instruction, MediaTime::fromSeconds(1), sources, pool.acquire(), caches);
        benchmark::DoNotOptimize(frame);
    }
    graphics::setParallelThreadCount(0);
}

void BM_PictureInPicture(benchmark::State& state) {
    GlimraMultiTrackInstruction instruction(
        {MediaTime::zero(), MediaTime::fromSeconds(10)},
        {layer(1, {{0, 0}, {kWidth, kHeight}}, 0), layer(2, {{1296, 708}, {576, 324}}, 24)}, {kWidth, kHeight});
    instruction.panelShadow = true;
    runFrames(state, instruction, {{1, sourceFrame(1)}, {2, sourceFrame(2)}});
}

void BM_FourLayersBlurred(benchmark::State& state) {
    GlimraMultiTrackInstruction instruction(
        {MediaTime::zero(), MediaTime::fromSeconds(10)},
        {layer(1, {{40, 100}, {900, 506}}, 16), layer(2, {{980, 100}, {900, 506}}, 16),
         layer(3, {{60, 700}, {384, 216}}, 16), layer(4, {{1476, 700}, {384, 216}}, 16)},
        {kWidth, kHeight});
    model::VideoBackground background;
    background.style = model::VideoBackground::BackgroundStyle::gradient;
    instruction.background = background;
    model::EffectSegment blur;
    blur.effectType = model::EffectType::blur;
    blur.startTime = 0;
    blur.endTime = 10;
    blur.blurIntensity = 20;
    instruction.activeEffects = {blur};
    runFrames(state, instruction, {{1, sourceFrame(1)}, {2, sourceFrame(2)}, {3, sourceFrame(3)}, {4, sourceFrame(4)}});
}

// One thread, eight and every hardware thread; wall time and the whole process's processor time.
void threadCounts(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(1)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

BENCHMARK(BM_PictureInPicture)->Apply(threadCounts);
BENCHMARK(BM_FourLayersBlurred)->Apply(threadCounts);

}  // namespace
}  // namespace glimra::render

BENCHMARK_MAIN();
