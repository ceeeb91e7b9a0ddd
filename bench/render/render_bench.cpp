// Per-frame cost of the film looks on 1080p frames, the colour cube alone and the prewarm of the
// preview cubes.
//
//   BM_Look/<look>/<quality>/<threads>: one look (catalogue index) at intensity 1 on a 1080p frame,
//     quality 0 = live preview, 1 = export; threads 0 = every hardware thread. Reports ms per frame.
//   BM_LookStageByStage/<look>/<quality>/<threads>: the same with every stage over the whole frame
//     in turn (the renderer's reference path), for a few looks: the gain of rendering row by row.
//   BM_CubeAlone/<threads>: a 32-step film cube applied on its own, in Mpx/s.
//   BM_PrewarmPreviewCubes: building the 31 preview cubes from nothing.
//
// With GLIMRA_BENCH_WRITE_CUBES=<folder> the program instead writes one <look id>.cube file per
// look: the look's per-pixel stages sampled at 32 steps, for comparing against other tools
// (run_comparison.sh does that).
//
// Figures, ms per 1080p frame, this build against the one before the row stream's half-size glows,
// several bands per thread, vector blur sums and combining steps, cached vignette quarters, table
// grain and vector encoding; both in one run, on the shared 8-core machine.
//
// run_comparison.sh (load 8 to 16):
//   look               thr  preview  export  ffmpeg  ratio p  ratio e  before p  before e
//   cinema_01_master     1     92.4    97.6    59.5     0.64     0.61     132.5     228.2
//   cinema_01_master     8     43.9    33.9    24.7     0.56     0.73      55.0      70.6
//   kodak_2383_print     1     87.2    98.5    62.7     0.72     0.64     121.4     159.6
//   kodak_2383_print     8     41.0    49.0    20.9     0.51     0.43      60.8      47.5
//
// BM_Look, before -> after, best of three taken in turn, one and two threads pinned (taskset), load
// 5 to 10:
//   look               thr  preview           export
//   kodak_2383_print     1  123 -> 85         131 -> 93
//   cinema_01_master     1  132 -> 93         146 -> 97
//   kodak_2383_print     2   72 -> 43 to 54    67 -> 50
//   cinema_01_master     2   71 -> 53          75 -> 65
//   kodak_2383_print     8   44 -> 28          38 -> 30
//   cinema_01_master     8   39 -> 29          43 -> 29
//
// Load makes every figure swing by a third or more, ffmpeg's too (44.5 and 41.4 ms on one thread,
// 10.1 and 9.5 on eight, on a quiet machine), the eight-thread rows most. Against the quiet ffmpeg
// figures the chains reach about 0.5 of ffmpeg's speed on one thread (goals 1.0 for the preview, 0.7
// for the export) and the preview about 43 to 53 ms on two cores (goal 33). The two colour cubes of a
// chain (the look's and the polish's, one on each side of the unsharp mask) are now the largest
// part, about a quarter of the time, then the blurs and the final encoding.
//
// One region of rows per thread, split only when a thread runs dry (before: three bands per thread
// cut up front), and the luminance sharpening's luma in vector form. BM_Look on the raw testsrc2
// frame, before -> after, best of three taken in turn, 1 and 2 threads pinned to two cores, 8
// unpinned, load 2 to 5 on the 8 cores; wall ms, then the processor ms of all threads (cpu_ms):
//   look                 thr  preview wall   export wall    preview cpu    export cpu
//   kodak_2383_print       1  78 -> 75       90 -> 84       78 -> 75       90 -> 84
//   kodak_2383_print       2  49 -> 48       61 -> 54       95 -> 94      110 -> 106
//   kodak_2383_print       8  17 -> 16       19 -> 17      105 -> 105     126 -> 112
//   cinema_01_master       1  94 -> 84      101 -> 88       94 -> 84      101 -> 88
//   cinema_01_master       2  63 -> 56       61 -> 60      102 -> 109     114 -> 118
//   cinema_01_master       8  19 -> 18       18 -> 18      117 -> 112     121 -> 119
//   cyber_teal_master      1  94 -> 88      102 -> 91       94 -> 88      102 -> 91
//   cyber_teal_master      2  54 -> 58       63 -> 60      106 -> 113     121 -> 119
//   cyber_teal_master      8  20 -> 19       25 -> 24      129 -> 119     133 -> 142
//   midnight_chrome_master 1  67 -> 60       72 -> 63       67 -> 60       72 -> 63
//   midnight_chrome_master 8  12 -> 12       13 -> 12       76 -> 73       79 -> 76
// Under load 11 to 13 the eight-thread wall times fell more, by 5 to 40% (kodak 47 -> 38, cinema
// 44 -> 33 preview), as a late thread's rows are taken over rather than waited for; on a quiet
// machine the change is small. The blurs reach only 11 to 17 rows, so the rows made twice at band
// edges were a small part of the work. What grows with threads is the cache: each band's rings
// hold about 1.5 MB of float rows (more than a core's own cache), so the processor time of all
// threads together is about a quarter higher on two threads than on one and a third more on eight,
// and eight threads time-sliced on one core do about 30% more work than one. Narrower bands of
// columns would be the next step. The preview on two cores takes 39 to 58 ms (goal 33).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/cinematic_lut_processor.h"
#include "Glimra/render/recipe_renderer.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"

namespace glimra::render {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The first frame of a raw 1080p BGRA file, or nothing.
graphics::Frame rawFrame(const char* path) {
    std::ifstream in(path, std::ios::binary);
    graphics::Frame f = graphics::Frame::allocate(kWidth, kHeight);
    for (int y = 0; y < kHeight && in; ++y)
        in.read(reinterpret_cast<char*>(f.row(y)), 4 * kWidth);
    return in ? f : graphics::Frame();
}

// GLIMRA_BENCH_RAW_FRAME=<file> takes the first frame of that raw 1080p BGRA file (the frames the
// comparison hands to the other tool); otherwise a photo-like gradient with grain.
graphics::Frame testFrame() {
    static const graphics::Frame frame = [] {
        if (const char* path = std::getenv("GLIMRA_BENCH_RAW_FRAME")) {
            if (graphics::Frame raw = rawFrame(path))
                return raw;
            std::fprintf(stderr, "cannot read a 1920x1080 BGRA frame from %s; using the built-in frame\n", path);
        }
        graphics::Frame f = graphics::Frame::allocate(kWidth, kHeight);
        graphics::fillGradient(
            f, graphics::LinearGradient{
                   {0, 0},
                   {kWidth, kHeight},
                   {{0.0f, {0.08f, 0.15f, 0.4f, 1}}, {0.5f, {0.8f, 0.55f, 0.4f, 1}}, {1.0f, {0.95f, 0.92f, 0.8f, 1}}}});
        graphics::addNoise(f, 0.05f, 1, false);
        return f;
    }();
    return frame.clone();
}

// Processor time of the whole process (every thread), user and system.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

FilterRenderQuality qualityOf(int64_t arg) {
    return arg == 0 ? FilterRenderQuality::realtimePreview : FilterRenderQuality::finalExport;
}

void renderLook(benchmark::State& state, RecipeRenderOptions options) {
    const CinematicFilter& look = CinematicFilter::catalog().at(static_cast<size_t>(state.range(0)));
    const FilterRenderQuality quality = qualityOf(state.range(1));
    graphics::setParallelThreadCount(static_cast<int>(state.range(2)));
    CinematicLUTProcessor::startPrewarmOnce();
    CinematicLUTProcessor::waitForPrewarm();
    const graphics::Frame source = testFrame();
    {
        graphics::Frame warm = source.clone();  // builds the export cube and the baked cube once
        renderRecipe(look.applyCinematicFilter(ImageRecipe::forFrame(warm), quality, 1), warm, options);
    }
    double cpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        graphics::Frame frame = source.clone();  // the same raw frame every time, copied untimed
        const double cpuBefore = processCpuSeconds();
        state.ResumeTiming();
        renderRecipe(look.applyCinematicFilter(ImageRecipe::forFrame(frame), quality, 1), frame, options);
        benchmark::DoNotOptimize(frame.pixels());
        state.PauseTiming();
        cpuSeconds += processCpuSeconds() - cpuBefore;
        state.ResumeTiming();
    }
    // The work of every thread together: what splitting the frame among threads adds shows here
    // even when the machine is too busy for the wall-clock figure to mean much.
    state.counters["cpu_ms"] = 1e3 * cpuSeconds / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.SetLabel(look.id);
    graphics::setParallelThreadCount(0);
}

void BM_Look(benchmark::State& state) {
    renderLook(state, {});
}

void BM_LookStageByStage(benchmark::State& state) {
    renderLook(state, {.streamRows = false});
}

void lookArguments(benchmark::internal::Benchmark* b) {
    for (int look = 0; look < static_cast<int>(CinematicFilter::catalog().size()); ++look)
        for (int quality : {0, 1})
            for (int threads : {1, 2, 8})
                b->Args({look, quality, threads});
    b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

void BM_CubeAlone(benchmark::State& state) {
    graphics::setParallelThreadCount(static_cast<int>(state.range(0)));
    const auto cube = CinematicLUTProcessor::cubeData(CinematicLUTProfile::kodak2383, 32);
    graphics::Frame frame = testFrame();
    for (auto _ : state) {
        graphics::applyColorCube(frame, cube->cube, 1.0f);
        benchmark::DoNotOptimize(frame.pixels());
    }
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * state.iterations() / 1e6,
                                                 benchmark::Counter::kIsRate);
    graphics::setParallelThreadCount(0);
}

void BM_PrewarmPreviewCubes(benchmark::State& state) {
    for (auto _ : state) {
        for (CinematicLUTProfile profile : allCinematicLUTProfiles()) {
            benchmark::DoNotOptimize(
                CinematicLUTProcessor::buildCubeData(profile, CinematicLUTProcessor::kPreviewDimension).data());
        }
    }
}

BENCHMARK(BM_Look)->Apply(lookArguments);
BENCHMARK(BM_LookStageByStage)
    ->ArgsProduct({{0, 13, 16, 28}, {0, 1}, {1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);
BENCHMARK(BM_CubeAlone)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrewarmPreviewCubes)->Unit(benchmark::kMillisecond);

// The look's per-pixel stages on a 32-step lattice, written as a .cube file (red fastest).
bool writeCubeFile(const CinematicFilter& look, const std::string& path) {
    constexpr int n = 32;
    graphics::Frame lattice = graphics::Frame::allocate(n * n, n);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const auto code = [](int i) { return static_cast<uint32_t>((i * 255 + (n - 1) / 2) / (n - 1)); };
                lattice.row(b)[g * n + r] = 0xFF000000u | code(r) << 16 | code(g) << 8 | code(b);
            }
    ImageRecipe recipe = look.applyCinematicFilter(ImageRecipe::forFrame(lattice), FilterRenderQuality::finalExport, 1);
    std::erase_if(recipe.stages, [](const RecipeStage& s) { return !isPerPixelStage(s); });
    renderRecipe(recipe, lattice, {.allowBaking = false});
    std::ofstream out(path);
    out << "TITLE \"" << look.id << "\"\nLUT_3D_SIZE " << n << "\n";
    char line[64];
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const uint32_t p = lattice.pixel(g * n + r, b);
                std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", ((p >> 16) & 0xFF) / 255.0,
                              ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0);
                out << line;
            }
    return static_cast<bool>(out);
}

}  // namespace
}  // namespace glimra::render

int main(int argc, char** argv) {
    if (const char* folder = std::getenv("GLIMRA_BENCH_WRITE_CUBES")) {
        for (const auto& look : glimra::render::CinematicFilter::catalog()) {
            if (!glimra::render::writeCubeFile(look, std::string(folder) + "/" + look.id + ".cube"))
                return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
