/*
 * Times the overlay rectangle of a custom-positioned picture in a 1920 by 1080 area.
 */
#include <benchmark/benchmark.h>

#include "Glimra/model/pip.h"

namespace glimra::model {
namespace {

// Goal: under 1 µs per call.
void BM_OverlayRect(benchmark::State& state) {
    PiPConfig config;
    config.position = PiPConfig::PiPPosition::custom;
    Size area{1920, 1080};
    for (auto _ : state) {
        // Makes the compiler assume area may have changed, so the rectangle is not computed once
        // for a constant.
        benchmark::DoNotOptimize(area);
        benchmark::DoNotOptimize(config.overlayRect(area));
    }
}
BENCHMARK(BM_OverlayRect);

}  // namespace
}  // namespace glimra::model
