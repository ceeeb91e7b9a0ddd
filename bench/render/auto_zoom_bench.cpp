// The automatic zoom's keyframe generation, which the auto-zoom inspector reruns on every slider
// step: both modes on 10,000 recorded events (goal: under 5 ms each on one core).
//
//   BM_Grouped/<kind>, BM_SmoothFollow/<kind>: kind 0 = a recorded mix (typing runs, clicks,
//     scrolls at irregular gaps), kind 1 = clicks one second apart (every keyframe survives).
//
// Kind 1 makes 30,000 keyframes, about 2 MB of fresh memory per run. In this tight loop the
// allocator hands that memory back to the system after every run, so each run pays for first
// touching it again; on a virtual machine that can cost ten times the work itself. Run with
// MALLOC_TRIM_THRESHOLD_=268435456 MALLOC_MMAP_THRESHOLD_=268435456 to see the work alone, as an
// application with a warm heap does.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "Glimra/render/auto_zoom_generator.h"

namespace glimra::render {
namespace {

using model::CursorEvent;
using EventType = CursorEvent::EventType;

constexpr int kEvents = 10000;

std::vector<CursorEvent> recordedMix() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    std::exponential_distribution<double> gap(2.0);  // half a second on average
    std::vector<CursorEvent> events;
    double time = 0;
    for (int i = 0; i < kEvents; ++i) {
        const double pick = unit(random);
        const EventType type = pick < 0.5    ? EventType::keypress
                               : pick < 0.8  ? EventType::click
                               : pick < 0.95 ? EventType::scroll
                                             : EventType::doubleClick;
        time += type == EventType::keypress ? 0.12 : gap(random);
        events.push_back({time, {unit(random), unit(random)}, type});
    }
    return events;
}

std::vector<CursorEvent> spacedClicks() {
    std::vector<CursorEvent> events;
    for (int i = 0; i < kEvents; ++i)
        events.push_back({i * 1.0, {(i % 7) / 7.0, (i % 5) / 5.0}, EventType::click});
    return events;
}

std::vector<CursorEvent> eventsOfKind(int64_t kind) {
    return kind == 0 ? recordedMix() : spacedClicks();
}

using Generator = std::vector<model::ZoomPanKeyframe> (*)(const std::vector<CursorEvent>&, const model::AutoZoomConfig&,
                                                          double);

void runGenerator(benchmark::State& state, Generator generate, model::AutoZoomConfig::AutoZoomPreset preset) {
    const std::vector<CursorEvent> events = eventsOfKind(state.range(0));
    const model::AutoZoomConfig config = model::AutoZoomConfig::forPreset(preset);
    const double duration = events.back().timestamp + 5;
    size_t keyframes = 0;
    for (auto _ : state) {
        const auto result = generate(events, config, duration);
        keyframes = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["keyframes"] = static_cast<double>(keyframes);
}

void BM_Grouped(benchmark::State& state) {
    runGenerator(state, &AutoZoomGenerator::generateKeyframes, model::AutoZoomConfig::AutoZoomPreset::defaultPreset);
}
BENCHMARK(BM_Grouped)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SmoothFollow(benchmark::State& state) {
    runGenerator(state, &AutoZoomGenerator::generateSmoothFollowKeyframes,
                 model::AutoZoomConfig::AutoZoomPreset::smoothFollow);
}
BENCHMARK(BM_SmoothFollow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::render

BENCHMARK_MAIN();
