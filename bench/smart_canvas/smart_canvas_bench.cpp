// Speed of the canvas export.
//
//   BM_CanvasFrame/<threads>: compositing one 1080 x 1920 canvas frame (a stacked screen and camera
//     on a solid background with rounded panels). threads 0 = every hardware thread. The time is
//     per frame; the goal is under 8 ms on one thread.
//   BM_CanvasBatch: a batch of three canvases (YouTube, TikTok, Instagram Post: the screen alone,
//     inset 5 % on a solid background) of GLIMRA_BENCH_CLIPS/screen.mp4, one export after the other,
//     as the batch runs them. Reports the batch's seconds and "realtime", the seconds of movie made
//     per second (3 × the source's length / the batch's time). run_comparison.sh makes the source
//     and times the ffmpeg command line doing the same.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>

#include <benchmark/benchmark.h>

#include "Glimra/render/multi_track_renderer.h"
#include "Glimra/smart_canvas/core/canvas_instructions.h"
#include "Glimra/smart_canvas/core/canvas_placement.h"
#include "Glimra/smart_canvas/core/smart_canvas_renderer.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"
#include "platform/media/asset_probe.h"

namespace glimra::smart_canvas {
namespace {

namespace fs = std::filesystem;

graphics::Frame sourceFrame(int width, int height, uint32_t seed) {
    graphics::Frame f = graphics::Frame::allocate(width, height);
    graphics::fillGradient(f, graphics::LinearGradient{{0, 0},
                                                       {double(width), double(height)},
                                                       {{0.0f, {0.1f, 0.2f, 0.5f, 1}}, {1.0f, {0.9f, 0.7f, 0.4f, 1}}}});
    graphics::addNoise(f, 0.05f, seed, false);
    return f;
}

void BM_CanvasFrame(benchmark::State& state) {
    const int previous = graphics::parallelThreadCount();
    graphics::setParallelThreadCount(static_cast<int>(state.range(0)));
    const model::Size render{1080, 1920};
    CanvasBackground background;
    background.style = CanvasBackground::Style::solid;
    background.insetPercent = 0.05;
    background.cornerRadius = 24;
    const SingleCanvasLayout single{{CanvasLayout::Stacked{}}, background, 24, false};
    CanvasPictureSettings picture;
    picture.background = videoBackground(background);
    const CanvasLayerSource screen{{1, {}}, {}};
    const CanvasLayerSource camera{{2, {}}, {}};
    const auto instruction = singleCanvasInstruction(single, render, {1920, 1080}, screen, {1280, 720}, camera, true,
                                                     picture, MediaTime::fromSeconds(60));
    const std::map<composition::TrackId, graphics::Frame> sources{{1, sourceFrame(1920, 1080, 1)},
                                                                  {2, sourceFrame(1280, 720, 2)}};
    graphics::FramePool pool(1080, 1920);
    render::FrameCaches caches;
    for (auto _ : state) {
        auto frame =
            render::renderMultiTrackFrame(instruction, MediaTime::fromSeconds(1), sources, pool.acquire(), caches);
        benchmark::DoNotOptimize(frame);
    }
    graphics::setParallelThreadCount(previous);
}
BENCHMARK(BM_CanvasFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

CanvasRenderRequest batchRequest(const fs::path& source, CanvasFormat format) {
    CanvasRenderRequest request;
    request.screenSource = source;
    request.job.format = format;
    request.job.layout = {CanvasLayout::ScreenOnly{}};
    request.job.background.style = CanvasBackground::Style::solid;
    request.job.background.insetPercent = 0.05;
    request.arrangement.layout = request.job.layout;
    return request;
}

// One export on a manual dispatcher whose clock follows the wall clock in 100 ms steps.
bool exportOnce(CanvasRenderRequest request, const fs::path& output) {
    dispatch::ManualDispatcher dispatcher;
    std::promise<bool> done;
    std::future<bool> finished = done.get_future();
    SmartCanvasRenderer::make(std::move(request), dispatcher)
        ->exportCanvas(
            output, std::nullopt, [](double) {}, [&done](CanvasOutcome outcome) { done.set_value(outcome.ok()); });
    while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        dispatcher.advance(std::chrono::milliseconds(100));
    dispatcher.drain();
    return finished.get();
}

void BM_CanvasBatch(benchmark::State& state) {
    const char* folder = std::getenv("GLIMRA_BENCH_CLIPS");
    if (!folder) {
        state.SkipWithError("set GLIMRA_BENCH_CLIPS to a folder holding screen.mp4 (run_comparison.sh makes it)");
        return;
    }
    const fs::path source = fs::path(folder) / "screen.mp4";
    const auto probed = media::probeAsset(source.string());
    if (!probed) {
        state.SkipWithError("no readable screen.mp4 in GLIMRA_BENCH_CLIPS");
        return;
    }
    const CanvasFormat formats[] = {CanvasFormat::youtube, CanvasFormat::tiktok, CanvasFormat::instagramPost};
    for (auto _ : state) {
        for (const CanvasFormat format : formats) {
            const fs::path output = fs::path(folder) / ("ours_" + std::string(enumToString(format)) + ".mp4");
            if (!exportOnce(batchRequest(source, format), output)) {
                state.SkipWithError("an export failed");
                return;
            }
        }
    }
    state.counters["realtime"] =
        benchmark::Counter(3 * probed->duration.seconds() * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CanvasBatch)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace glimra::smart_canvas

BENCHMARK_MAIN();
