/*
 * Times zoom segments to and from JSON, and the rectangle lookup of a single zoom effect. The
 * lists are built before the timed loops, and the lookup also reports heap allocations per
 * iteration.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Glimra/model/effect_segment.h"
#include "Glimra/model/model_json.h"
#include "bench/model/allocation_counter.h"

namespace glimra::model {
namespace {

std::vector<ZoomPanKeyframe> tenKeyframes() {
    std::vector<ZoomPanKeyframe> keyframes;
    for (int i = 0; i < 10; ++i) {
        // The side cycles through 1, 0.8 and about 0.667. For i = 1 it is 0.8 and the origin (0.1,
        // 0.067), so the rectangle stays inside the unit square.
        const double side = 1.0 / (1 + (i % 3) * 0.25);
        keyframes.push_back({.time = i * 0.5, .rect = {{(1 - side) / 2, (1 - side) / 3}, {side, side}}});
    }
    return keyframes;
}

std::vector<EffectSegment> segments(int count) {
    std::vector<EffectSegment> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Neighbours overlap: segment 0 runs from 0 to 5 s, while segments 1 and 2 start at 2 s
        // and 4 s.
        EffectSegment segment{.effectType = EffectType::zoomPan, .startTime = i * 2.0, .endTime = i * 2.0 + 5};
        segment.zoomKeyframes = tenKeyframes();
        list.push_back(std::move(segment));
    }
    return list;
}

// 5,000 zoom segments of 10 keyframes each: goal under 150 ms each way.
void BM_EffectSegmentsEncode(benchmark::State& state) {
    const std::vector<EffectSegment> list = segments(5000);
    for (auto _ : state)
        benchmark::DoNotOptimize(json::encode(toJsonArray(list)));
}
BENCHMARK(BM_EffectSegmentsEncode)->Unit(benchmark::kMillisecond);

void BM_EffectSegmentsDecode(benchmark::State& state) {
    const std::string text = *json::encode(toJsonArray(segments(5000)));
    for (auto _ : state)
        benchmark::DoNotOptimize(json::decodeDocument(text, json::decodeValue<std::vector<EffectSegment>>));
}
BENCHMARK(BM_EffectSegmentsDecode)->Unit(benchmark::kMillisecond);

// One frame's rectangle over 10 keyframes: goal under 1 µs, no allocation.
void BM_ZoomRect(benchmark::State& state) {
    const ZoomPanEffect effect{.keyframes = tenKeyframes(), .easing = ZoomPanEffect::EasingType::easeInOut};
    double t = 0;
    // Read after the effect is built, so its keyframe vector is not counted.
    const size_t before = bench::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(effect.zoomRect(t));
        // The keyframes span 0 to 4.5 s. Running past 5 and restarting at -0.5 also covers times
        // after the last keyframe and before the first.
        t = t > 5 ? -0.5 : t + 0.013;
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(bench::allocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ZoomRect);

}  // namespace
}  // namespace glimra::model
