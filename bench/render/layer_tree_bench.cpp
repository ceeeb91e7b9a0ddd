// Per-frame cost of an export's layer tree drawn around a 1080p video frame (the overlay hook).
//
//   BM_LayerTreeHook/<threads>: a gradient background with the drop shadow, the inset video with
//     rounded corners, a timed text and the cursor highlight with click ripples; threads 0 = every
//     hardware thread. The target is 8 ms per frame on one thread (pin with taskset -c N).
//   BM_LayerTreeHookAnimated/<threads>: the same over an animated gradient with dense particles,
//     both drawn afresh each frame.
//   BM_LayerTreePrepare: building and preparing the tree once (texts, shapes, shadow, backdrop).

#include <vector>

#include <benchmark/benchmark.h>

#include "Glimra/render/cursor_highlight_layers.h"
#include "Glimra/render/export_layer_tree.h"
#include "Glimra/render/layer_tree_renderer.h"
#include "platform/graphics/drawing.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"

namespace glimra::render {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

graphics::Frame videoFrame() {
    graphics::Frame f = graphics::Frame::allocate(kWidth, kHeight);
    graphics::fillGradient(
        f, graphics::LinearGradient{
               {0, 0}, {kWidth, kHeight}, {{0.0f, {0.1f, 0.2f, 0.5f, 1}}, {1.0f, {0.9f, 0.8f, 0.6f, 1}}}});
    graphics::addNoise(f, 0.05f, 1, false);
    return f;
}

Layer textOverlay() {
    Layer container = Layer::make("container", {0, 0, kWidth, kHeight});
    container.opacity = 0.0;
    Animation<double> show{"show", {0, 1}, {}, 0.0, 0.001};
    show.fill = FillMode::forwards;
    Animation<double> hide{"hide", {1, 0}, {}, 1000.0, 0.001};
    hide.fill = FillMode::forwards;
    container.opacity.animations = {show, hide};
    TextContent text;
    text.text = "Welcome to the quarterly review";
    text.fontSize = 64;
    graphics::TextStyle style;
    style.sizePx = 64;
    const graphics::TextSize size = graphics::measureText(text.text, style);
    Layer label = Layer::make("text", {960 - size.width / 2, 950 - size.height / 2, size.width + 20, size.height + 10},
                              std::move(text));
    label.shadow = LayerShadow{{0, 0, 0, 1}, 4, 1.0, {2, -2}, std::nullopt};
    container.sublayers.push_back(std::move(label));
    return container;
}

LayerTree exportTree(bool animated) {
    model::VideoBackground background;
    background.style = animated ? model::VideoBackground::BackgroundStyle::animatedGradient
                                : model::VideoBackground::BackgroundStyle::gradient;
    background.particleOverlayEnabled = animated;
    background.particleDensity = model::VideoBackground::ParticleDensity::dense;
    LayerTree tree = makeExportLayerTree(background, kWidth, kHeight);
    Layer overlay = Layer::make("overlay", {0, 0, kWidth, kHeight});
    overlay.sublayers.push_back(textOverlay());
    model::CursorHighlightConfig config;
    config.enabled = true;
    std::vector<model::CursorEvent> events;
    for (int i = 0; i < 60; ++i)
        events.push_back({i * 0.5,
                          {0.5 + 0.3 * ((i % 7) / 7.0 - 0.5), 0.5 + 0.3 * ((i % 5) / 5.0 - 0.5)},
                          i % 3 == 0 ? model::CursorEvent::EventType::click : model::CursorEvent::EventType::scroll});
    overlay.sublayers.push_back(*addCursorHighlightLayers(events, config, kWidth, kHeight, 30.0));
    tree.root.sublayers.push_back(std::move(overlay));
    return tree;
}

void runHook(benchmark::State& state, bool animated) {
    graphics::setParallelThreadCount(static_cast<int>(state.range(0)));
    const LayerTreeRenderer renderer(exportTree(animated), kWidth, kHeight);
    const graphics::Frame video = videoFrame();
    int frame = 0;
    for (auto _ : state) {
        // Thirty frames per second, so the ripples and the glow move as in an export.
        graphics::Frame drawn = renderer.render(video, (frame++ % 900) / 30.0);
        benchmark::DoNotOptimize(drawn.pixels());
    }
    graphics::setParallelThreadCount(0);
}

void BM_LayerTreeHook(benchmark::State& state) {
    runHook(state, false);
}
BENCHMARK(BM_LayerTreeHook)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LayerTreeHookAnimated(benchmark::State& state) {
    runHook(state, true);
}
BENCHMARK(BM_LayerTreeHookAnimated)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LayerTreePrepare(benchmark::State& state) {
    for (auto _ : state) {
        const LayerTreeRenderer renderer(exportTree(false), kWidth, kHeight);
        benchmark::DoNotOptimize(&renderer);
    }
}
BENCHMARK(BM_LayerTreePrepare)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::render

BENCHMARK_MAIN();
