#pragma once

#include <algorithm>
#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include "platform/composition/video_renderer.h"

// Renders every frame of `frames` at 30 per second through a fresh renderer per iteration, and sets
// the counters the comparison scripts read: "ms_per_frame" and "fps". A failed frame ends the
// benchmark with an error.
namespace glimra::bench {

inline void renderAllFrames(benchmark::State& state, const std::shared_ptr<const composition::Composition>& asset,
                            const std::shared_ptr<const composition::VideoComposition>& video, int frames) {
    double totalSeconds = 0;
    int rendered = 0;
    for (auto _ : state) {
        composition::VideoRenderer renderer(asset, video);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            auto frame = renderer.renderFrame(MediaTime{i, 30});
            if (!frame) {
                state.SkipWithError("render failed");
                return;
            }
            benchmark::DoNotOptimize(frame.value());
        }
        totalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rendered += frames;
    }
    state.counters["ms_per_frame"] = totalSeconds * 1000 / std::max(rendered, 1);
    state.counters["fps"] = rendered / std::max(totalSeconds, 1e-9);
}

}  // namespace glimra::bench
