// Throughput of the pixel operations on 1080p frames, reported as megapixels per second. The
// argument is the thread count (0 = every hardware thread).

#include <cmath>
#include <functional>
#include <thread>

#include <benchmark/benchmark.h>

#include "platform/graphics/drawing.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"

namespace glimra::graphics {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A photo-like frame: smooth colour gradients with grain, so no branch predicts too well.
Frame testFrame() {
    // The gradient and the noise are computed once, on the first call; later calls only clone the
    // stored frame. The caller may therefore change its copy, and every benchmark starts from the
    // same pixels.
    static const Frame frame = [] {
        Frame f = Frame::allocate(kWidth, kHeight);
        fillGradient(f, LinearGradient{
                            {0, 0}, {kWidth, kHeight}, {{0.0f, {0.1f, 0.2f, 0.6f, 1}}, {1.0f, {0.9f, 0.7f, 0.2f, 1}}}});
        addNoise(f, 0.05f, 1, false);
        return f;
    }();
    return frame.clone();
}

Frame translucentOverlay() {
    // The stops run from alpha 0.8 to alpha 0.2, so the blend benchmarks mix both layers instead
    // of meeting only opaque or only empty pixels.
    Frame f = Frame::allocate(kWidth, kHeight);
    fillGradient(
        f, RadialGradient{{kWidth / 2.0, kHeight / 2.0}, 900, {{0.0f, {1, 1, 1, 0.8f}}, {1.0f, {0, 0, 1, 0.2f}}}});
    return f;
}

// Shared body of the frame benchmarks. The first benchmark argument must be the thread count, and
// op is called once per iteration with the same frame. Since op runs only before this function
// returns, callers may capture their locals by reference.
void runFrameBench(benchmark::State& state, const std::function<void(Frame&)>& op) {
    setParallelThreadCount(static_cast<int>(state.range(0)));
    Frame frame = testFrame();
    for (auto _ : state) {
        op(frame);
        // Passing out the pixel pointer and then clobbering memory makes the compiler treat the
        // pixels as read, so the writes made by op cannot be dropped.
        benchmark::DoNotOptimize(frame.pixels());
        benchmark::ClobberMemory();
    }
    // One iteration counts as 1920 x 1080 / 1e6 = 2.0736 megapixels, and kIsRate divides the total
    // by the elapsed time: 100 iterations in one second report 207.36.
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * state.iterations() / 1e6,
                                                 benchmark::Counter::kIsRate);
    // The thread count outlives this call, so it goes back to the default for whatever runs next.
    setParallelThreadCount(0);
}

// Each iteration works on the previous result: copying a fresh frame every time would be timed
// too, and the drift in values does not change the cost of the arithmetic.
void BM_Exposure(benchmark::State& s) {
    runFrameBench(s, [](Frame& f) { adjustExposure(f, 0.3f); });
}
void BM_BrightnessContrastSaturation(benchmark::State& s) {
    runFrameBench(s, [](Frame& f) { adjustBrightnessContrastSaturation(f, 0.01f, 1.1f, 1.2f); });
}
void BM_HighlightsShadows(benchmark::State& s) {
    runFrameBench(s, [](Frame& f) { adjustHighlightsShadows(f, -0.3f, 0.4f); });
}
void BM_Vibrance(benchmark::State& s) {
    runFrameBench(s, [](Frame& f) { adjustVibrance(f, 0.3f); });
}
void BM_ToneCurves(benchmark::State& s) {
    ToneCurves curves;
    // A gentle S shape: 0.3 is lowered to 0.25 and 0.7 is raised to 0.75, with the end points
    // fixed. Only the master curve is set.
    curves.master = ToneCurve({{0, 0}, {0.3f, 0.25f}, {0.7f, 0.75f}, {1, 1}});
    runFrameBench(s, [&](Frame& f) { applyToneCurves(f, curves); });
}
void BM_FusedGrade(benchmark::State& s) {
    ToneCurves curves;
    curves.master = ToneCurve({{0, 0}, {0.3f, 0.25f}, {0.7f, 0.75f}, {1, 1}});
    ColorPipeline pipeline;
    // The five stages are set up once, outside the timed loop, so an iteration pays for apply
    // alone and not for building the curves or the cube.
    pipeline.exposure(0.2f)
        .temperatureTint(0.1f, 0.05f)
        .vibrance(0.2f)
        .toneCurves(curves)
        .colorCube(ColorCube::identity(33), 0.8f);
    runFrameBench(s, [&](Frame& f) { pipeline.apply(f); });
}
void BM_ColorCube33(benchmark::State& s) {
    const ColorCube cube = ColorCube::identity(33);
    runFrameBench(s, [&](Frame& f) { applyColorCube(f, cube); });
}
void BM_GaussianBlur(benchmark::State& s) {
    // Argument 0 is already taken by the thread count, so sigma comes second.
    const float sigma = static_cast<float>(s.range(1));
    runFrameBench(s, [&](Frame& f) { gaussianBlur(f, sigma, EdgeMode::kClamp); });
}
void BM_UnsharpMask(benchmark::State& s) {
    runFrameBench(s, [](Frame& f) { unsharpMask(f, 2.0f, 0.5f); });
}
void BM_SharpenLuminance(benchmark::State& s) {
    runFrameBench(s, [](Frame& f) { sharpenLuminance(f, 2.0f, 0.5f); });
}
void BM_Bloom(benchmark::State& s) {
    runFrameBench(s, [](Frame& f) { applyBloom(f, {0.7f, 20.0f, 0.5f}); });
}
void BM_SourceOver(benchmark::State& s) {
    const Frame overlay = translucentOverlay();
    runFrameBench(s, [&](Frame& f) { blend(f, overlay, BlendMode::kSourceOver); });
}
void BM_Screen(benchmark::State& s) {
    const Frame overlay = translucentOverlay();
    runFrameBench(s, [&](Frame& f) { blend(f, overlay, BlendMode::kScreen, 0.5f); });
}
void BM_AffineRotate(benchmark::State& s) {
    // 960 and 540 are half of kWidth and kHeight, and the two translations are opposites around
    // the rotation. They must change together with the frame size.
    const AffineTransform m = AffineTransform::translation(960, 540) * AffineTransform::rotation(0.1) *
                              AffineTransform::translation(-960, -540);
    // The result is not stored back into the frame, so it is handed to DoNotOptimize to keep the
    // call from being discarded.
    runFrameBench(s, [&](Frame& f) { benchmark::DoNotOptimize(transform(f, m, kWidth, kHeight)); });
}
void BM_ScaleHalf(benchmark::State& s) {
    // The reported rate counts the 1920 x 1080 source pixels, not the 960 x 540 pixels produced,
    // which are a quarter as many.
    runFrameBench(s, [](Frame& f) { benchmark::DoNotOptimize(scale(f, kWidth / 2, kHeight / 2)); });
}
void BM_LinearGradient(benchmark::State& s) {
    const LinearGradient g{{0, 0}, {kWidth, kHeight}, {{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 0, 1, 1}}}};
    runFrameBench(s, [&](Frame& f) { fillGradient(f, g); });
}
void BM_AddNoise(benchmark::State& s) {
    runFrameBench(s, [](Frame& f) { addNoise(f, 0.02f, 5); });
}
void BM_DrawText(benchmark::State& s) {
    TextStyle style;
    style.sizePx = 64;
    runFrameBench(s, [&](Frame& f) { drawText(f, "Presenter name, Title of the talk", style, {100, 900}); });
}

// Registers a benchmark twice, with one thread and with every hardware thread. Real time matters
// here: the CPU time of the calling thread would leave out work done on other threads and
// overstate the rate.
void threads(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Exposure)->Apply(threads);
BENCHMARK(BM_BrightnessContrastSaturation)->Apply(threads);
BENCHMARK(BM_HighlightsShadows)->Apply(threads);
BENCHMARK(BM_Vibrance)->Apply(threads);
BENCHMARK(BM_ToneCurves)->Apply(threads);
BENCHMARK(BM_FusedGrade)->Apply(threads);
BENCHMARK(BM_ColorCube33)->Apply(threads);
// The product of the two lists gives nine runs: thread counts 1, 2 and 0, each with sigma 2, 20
// and 100.
BENCHMARK(BM_GaussianBlur)->ArgsProduct({{1, 2, 0}, {2, 20, 100}})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnsharpMask)->Apply(threads);
BENCHMARK(BM_SharpenLuminance)->Apply(threads);
BENCHMARK(BM_Bloom)->Apply(threads);
BENCHMARK(BM_SourceOver)->Apply(threads);
BENCHMARK(BM_Screen)->Apply(threads);
BENCHMARK(BM_AffineRotate)->Apply(threads);
BENCHMARK(BM_ScaleHalf)->Apply(threads);
BENCHMARK(BM_LinearGradient)->Apply(threads);
BENCHMARK(BM_AddNoise)->Apply(threads);
// Registered for a single thread only, unlike the benchmarks that use the helper above.
BENCHMARK(BM_DrawText)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::graphics

BENCHMARK_MAIN();
