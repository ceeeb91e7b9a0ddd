// Per-frame cost of the film looks on 1080p frames, the colour cube alone and the prewarm of the
// preview cubes.
//
//   BM_Look/<look>/<quality>/<threads>: one look (catalogue index) at intensity 1 on a 1080p frame,
//     quality 0 = live preview, 1 = export; threads 0 = every hardware thread. Reports ms per frame.
//   BM_LookStageByStage/<look>/<quality>/<threads>: the same with every stage over the whole frame
//     in turn (the renderer's reference path), for a few looks: the gain of rendering row by row.
//   BM_CubeAlone/<threads>/<steps>: a film cube applied on its own, in Mpx/s; 32 steps as the preview
//     uses, 48 as the cubes baked from a look's per-pixel stages.
//   BM_PrewarmPreviewCubes: building the 31 preview cubes from nothing.
//
// With GLIMRA_BENCH_WRITE_CUBES=<folder> the program instead writes one <look id>.cube file per
// look: the look's per-pixel stages sampled at 32 steps, for comparing against other tools
// (run_comparison.sh does that), and prints the looks' ids in catalogue order.
//
// Figures, ms per 1080p frame, this build against the one before the colour cube reused the
// result of a repeated pair of pixels; both in one run, taken in turn, on the shared 8-core machine.
//
// BM_Look on the testsrc2 frame (GLIMRA_BENCH_RAW_FRAME), before -> after, best of three, one and
// two threads pinned (taskset), load 9 to 11:
//   look                    thr  preview      export
//   kodak_2383_print          1   89 -> 57     94 -> 70
//   cinema_01_master          1   96 -> 68    171 -> 80
//   cyber_teal_master         1  155 -> 70    156 -> 79
//   midnight_chrome_master    1  121 -> 42    127 -> 44
//   kodak_2383_print          2   61 -> 33     69 -> 39
//   cinema_01_master          2   71 -> 42     71 -> 40
//   cyber_teal_master         2   72 -> 37     61 -> 42
//   midnight_chrome_master    2   36 -> 29     34 -> 31
// Several "before" figures on one thread met a burst of load: another run at load 12 gave 86, 92,
// 95 and 64 for the four previews (after: 58, 69, 71, 42). On the built-in gradient with grain,
// where neighbouring pixels seldom repeat, nothing changes: cinema_01_master 106 -> 104,
// midnight_chrome_master 61 -> 62.
//
// BM_CubeAlone/1 (32 and 48 steps alike): testsrc2 14.7 -> 2.2 ms; gradient with grain 13.9 ->
// 13.6 ms (about 150 Mpx/s per core either way). The 48-step cube (1.8 MB, more than a core's L2)
// maps as fast as the 32-step one: the lookups wait on arithmetic, not memory, so entries in 16 bits
// (tried: 18.9 against 14.8 ms, and the looks 5 to 10 % slower) or eight pixels at once by gathers
// (tried: 19.3 against 15.9 ms) were slower here.
//
// run_comparison.sh, single runs, load 11 to 12:
//   look               thr  preview  export  ffmpeg  ratio p  ratio e  before p  before e
//   cinema_01_master     1     66.6   108.1    48.9     0.73     0.45      89.2     106.8
//   cinema_01_master     8     66.4    66.5    22.7     0.34     0.34      66.4      79.5
//   kodak_2383_print     1     83.8    75.4    43.5     0.52     0.58      87.9     139.3
//   kodak_2383_print     8     47.8    55.3    17.2     0.36     0.31      66.7      56.0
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
//
// Both changes together (the repeated-pair reuse and the regions of rows), run_comparison.sh against
// the build before them on a quiet machine (load about 3), ms per frame:
//   look                    thr  preview  export  ffmpeg  ratio p  ratio e  before p  before e
//   cinema_01_master          1     93.4    96.1    45.2     0.48     0.47      90.6      95.2
//   cinema_01_master          8     13.7    13.9     7.4     0.54     0.53      21.0      20.6
//   cyber_teal_master         1     66.8   107.0    41.8     0.63     0.39     135.6     135.9
//   cyber_teal_master         8     14.0    18.6     8.9     0.64     0.48      23.2      25.0
//   kodak_2383_print          1     55.8    66.7    41.8     0.75     0.63      74.2      84.0
//   kodak_2383_print          8     12.5    13.6     7.8     0.62     0.57      19.4      20.0
//   midnight_chrome_master    1     37.5    40.7    43.1     1.15     1.06      59.1      61.6
//   midnight_chrome_master    8      7.9     8.2     8.9     1.13     1.09      13.0      12.8
// The lightest looks now reach ffmpeg's speed; the others stay at about half to three quarters.
//
// The 8-bit encoder and decoders eight pixels at a time (AVX2, chosen at run time; one form in
// color_space.cpp that the blurs, the compositor and the row stream share), a group that repeats
// the one before taken again; the per-pixel runs in pieces that stay in the nearest cache, with the
// matrix, gain, clamp and (un)premultiplying steps two pixels at a time; the pixels a baked run
// maps by its pipeline remembered per band; the cube's codes packed by one byte shuffle. BM_Look
// against main, best of three taken in turn, ms per frame, on the testsrc2 frame, 1 thread pinned,
// load 6 to 13:
//   look                    thr  preview      export
//   kodak_2383_print          1   79 -> 63     94 -> 72
//   cinema_01_master          1   90 -> 69     94 -> 71
//   cyber_teal_master         1   91 -> 69     99 -> 75
//   midnight_chrome_master    1   57 -> 41     62 -> 45
// 8 threads unpinned at load 6 to 14 (rough: main met more of the load), preview / export: kodak
// 30 -> 18 / 33 -> 19, cinema 36 -> 20 / 37 -> 21, cyber teal 31 -> 20 / 24 -> 17, midnight chrome
// 9.9 -> 8.7 / 10.6 -> 10.1; an earlier run at load 6 to 7, before the cube's changes, gave 15.2 ->
// 13.5, 15.4 -> 14.4, 17.3 -> 13.2 and 9.8 -> 7.7 for the previews. On the built-in gradient with
// grain, where neighbours seldom repeat, 1 thread, load 8 to 13: cinema 116 -> 93, cyber teal 203
// -> 204, midnight chrome 62 -> 63; BM_CubeAlone/1 19.4 -> 15.5 (32 steps) and 20.8 -> 15.1 (48).
// There the cube is a third of midnight chrome's time, and cyber teal spends about a third of its
// time on the pixels its baked cube sets aside (the pipeline itself, its contrast's power curve
// mostly). Gathers are slow on this processor: gathering a noisy frame's decode was no faster than
// reading the table pixel by pixel.
//
// Grain, vignette and luminance sharpening two pixels per vector (AVX2 clones), the preview's
// cached grain made again from its hash rather than read, no alpha arithmetic over opaque rows; the
// same pixels as before. BM_Look on the raw testsrc2 frame, main -> this, best of five taken in
// turn, load 7 to 15 (the machine busy throughout), wall ms (cpu_ms of all threads for 8):
//   look                    thr  preview       export        8 thr cpu preview / export
//   kodak_2383_print          1  55.4 -> 51.1  65.7 -> 59.5   87.8 -> 77.1 /  93.4 -> 80.4
//   cinema_01_master          1  65.1 -> 58.3  71.7 -> 63.0   91.5 -> 83.6 / 106.5 -> 91.1
//   cyber_teal_master         1  66.5 -> 61.1  73.9 -> 64.9  100.6 -> 90.2 / 118.8 -> 110.8
//   midnight_chrome_master    1  38.8 -> 35.2  42.2 -> 37.0   52.9 -> 47.1 /  57.8 -> 51.4
// On two cores the previews take 30.7 (kodak), 39.5 (cinema), 40.1 (cyber teal), 23.8 (midnight).
//
// The blurs and glows in vector form, pixels unchanged (the mirrored sums unrolled for the usual tap
// counts, the unsharp mask reading its rows in place, the glows' light, averaging, upsampling and
// clamping two pixels per vector, the export glow's pipeline in one pass, shorter ways for opaque
// pixels), BM_Look against the build before, in turn, cpu ms on 1 thread pinned (best of three
// rounds of five, load 8 to 9) and wall ms on 8 threads (best of nine, load 12 to 15, so within a
// ms or two), preview/export:
//   look                    thr  before       after
//   kodak_2383_print          1  55.2/66.8    48.7/54.7
//   cinema_01_master          1  63.3/67.6    56.3/53.3
//   cyber_teal_master         1  62.7/74.0    59.3/57.0
//   midnight_chrome_master    1  40.4/43.1    36.2/39.0
//   kodak_2383_print          8   9.3/10.6     8.1/8.7
//   cinema_01_master          8   9.2/11.3     9.3/8.7
//   cyber_teal_master         8  11.8/11.9     9.5/10.5
//   midnight_chrome_master    8   6.1/6.9      6.0/5.8
//
// All of the above together, and a run that only scales the colour (the preview's glow tint) done
// in one pass over opaque pixels: run_comparison.sh over the 40 looks on a quiet machine (load 1 to
// 5), ms per frame. Every look's preview is at least as fast as ffmpeg on one thread (ratio 1.13 to
// 2.49) and on two cores under 23 ms; every export at least 0.78 of it. On eight threads three
// previews stay behind: kodak_2383_print 0.80, luxe_pop_master 0.88, cinema_02_master 0.96. Eight
// threads do 3.9 times the work of one, where the cube alone does 5.7.
//   look                    thr  preview  export  ffmpeg  ratio p  ratio e
//   kodak_2383_print          1    34.5    40.3    50.1     1.45     1.24
//   kodak_2383_print          8     8.2     8.4     6.6     0.80     0.78
//   cinema_01_master          1    44.3    46.5    52.9     1.19     1.14
//   cinema_01_master          8     8.2     8.7     8.8     1.08     1.01
//   cyber_teal_master         1    44.4    49.0    52.8     1.19     1.08
//   cyber_teal_master         8     8.5    10.4     9.0     1.06     0.87
//   midnight_chrome_master    1    22.9    30.6    40.3     1.76     1.32
//   midnight_chrome_master    8     5.2     5.4     8.7     1.66     1.62
//   luxe_pop_master           8     7.7     8.6     6.8     0.88     0.79
//   cinema_02_master          8     8.3     9.1     8.0     0.96     0.88
//
// A look's baked run found in the cache before its pipeline is built (the tone curve's tables took
// half a millisecond of every frame, before the threads start): BM_Look preview against the build
// before, medians of five rounds taken in turn, load 2 to 3, wall ms:
//   look                    thr  before  after
//   kodak_2383_print          1    45.8   42.1
//   kodak_2383_print          8     7.6    6.8
//   cinema_01_master          8     8.1    7.2
//   cinema_02_master          8     8.3    7.6
//   luxe_pop_master           8     7.9    6.9
//
// With that, the copies around the region edges made by the first thread to come while the others
// wake, the per-pixel stages run inside the node before them a stretch at a time (vignette, grain,
// later colour runs, the final encode), the luma of the luminance sharpening made once, the
// combines four pixels at a time and the vertical sums two rows at a time: run_comparison.sh over
// the 40 looks, three rounds, medians, load 1.4 to 6 (ms per frame). Every goal is met for every
// look: preview ratio 1.11 to 2.75 on one thread and 1.09 to 2.80 on eight, export ratio at least
// 1.09 on one thread and 0.85 on eight.
//   look                    thr  preview  export  ffmpeg  ratio p  ratio e
//   kodak_2383_print          1    28.1    31.4    44.6     1.59     1.42
//   kodak_2383_print          8     6.3     6.5     8.2     1.31     1.26
//   cinema_01_master          1    39.0    38.3    43.1     1.11     1.12
//   cinema_01_master          8     7.7     8.2    10.1     1.31     1.23
//   luxe_pop_master           8     7.2     8.4     8.8     1.22     1.05
//   cinema_02_master          8     7.4     8.0     9.3     1.25     1.17
//   night_city_glow_master    8     8.5    11.0     9.3     1.09     0.85
//
// All 40 looks, run_comparison.sh with both sources, three rounds on a quiet machine (load 2-3),
// ratios ffmpeg / ours (preview, export): on testsrc2 every look is at 1.26-2.53 and 1.02-2.28 on one
// thread, 0.97-2.87 and 0.81-2.70 on eight (social_pop_master's preview the one under 1.0); on the
// grainy source 0.51-1.23 and 0.47-1.16 on one thread (6 and 31 of the 40 meet 1.0 and 0.7), 0.53-1.24
// and 0.47-1.28 on eight (5 and 27). ffmpeg applies the cube alone; a look here is the cube plus its
// blurs, glows, sharpening and grain, and on noise neither the repeated-pixel shortcuts nor the cube's
// cache locality help. cinestill_800t_master on the grainy frame, 1 / 2 / 8 threads: 57 / 35 / 13.5
// ms preview, processor time of all threads 57 / 68 / 87 ms.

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
    const int steps = static_cast<int>(state.range(1));
    const auto cube = CinematicLUTProcessor::cubeData(CinematicLUTProfile::kodak2383, steps);
    const graphics::Frame source = testFrame();
    for (auto _ : state) {
        state.PauseTiming();
        graphics::Frame frame = source.clone();  // mapping a mapped frame again would flatten it
        state.ResumeTiming();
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
BENCHMARK(BM_CubeAlone)->ArgsProduct({{1, 0}, {32, 48}})->UseRealTime()->Unit(benchmark::kMillisecond);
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
    // Writes every look's .cube file and prints the looks' ids in catalog order, the order of
    // BM_Look's first argument.
    if (const char* folder = std::getenv("GLIMRA_BENCH_WRITE_CUBES")) {
        for (const auto& look : glimra::render::CinematicFilter::catalog()) {
            if (!glimra::render::writeCubeFile(look, std::string(folder) + "/" + look.id + ".cube"))
                return 1;
            std::printf("%s\n", look.id.c_str());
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
