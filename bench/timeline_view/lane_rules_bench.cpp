// The lane rules that run on every paint or pointer move: packing 1,000 layout transitions into
// rows (goal: under 1 ms) and one step of a segment drag (goal: under 1 ms).

#include <benchmark/benchmark.h>

#include "Glimra/timeline_view/core/segment_drag.h"
#include "Glimra/timeline_view/core/transition_rows.h"

namespace {

using namespace glimra;

void BM_PackTransitionRows(benchmark::State& state) {
    std::vector<model::LayoutTransitionSegment> transitions(1000);
    for (size_t i = 0; i < transitions.size(); ++i) {
        transitions[i].time = static_cast<double>(i) * 3.5;
        transitions[i].duration = i % 3 == 0 ? 0.1 : 1.2;
    }
    const auto dragged = transitions[500].id;
    for (auto _ : state) {
        auto items = timeline_view::packTransitionRows(transitions, 3600, state.range(0) / 100.0 * 60, dragged, 40);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_PackTransitionRows)->Arg(5)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_SegmentDragStep(benchmark::State& state) {
    model::PiPSegment pip;
    pip.startTime = 100;
    pip.endTime = 130;
    const auto segment = timeline_view::segmentTimes(pip);
    timeline_view::SegmentDrag drag;
    timeline_view::segmentDragChanged(drag, segment, 3, 0, 60, 3600);
    double x = 0;
    for (auto _ : state) {
        x += 1;
        benchmark::DoNotOptimize(timeline_view::segmentDragChanged(drag, segment, 3, x, 60, 3600));
        benchmark::DoNotOptimize(timeline_view::segmentOffsetX(segment, drag, 60));
    }
}
BENCHMARK(BM_SegmentDragStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
