// One look of the editor's file probe at a 10 s 1080p MP4, with its index at the front and at the
// end, against `ffprobe -v error -show_entries format=duration:stream=width,height` on the same
// file. Goals: under 5 ms a file, and at least 5 times faster than the ffprobe run.
#include <chrono>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "Glimra/editor/media_probe.h"
#include "Glimra/model/timeline_time.h"
#include "platform/foundation/process_runner.h"
#include "tests/support/media_fixtures.h"

namespace glimra::editor {
namespace {

const std::filesystem::path& benchFolder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("glimra-probe-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// A 10 s 1080p movie with its index first or last, written once per run.
std::string movie(bool indexFirst) {
    const std::filesystem::path path = benchFolder() / (indexFirst ? "front.mp4" : "end.mp4");
    if (!std::filesystem::exists(path)) {
        ::glimra::testing::TestClipSpec spec;
        spec.width = 1920;
        spec.height = 1080;
        spec.seconds = 10;
        spec.fastStart = indexFirst;
        if (!::glimra::testing::writeTestClip(path, spec).empty())
            return {};
    }
    return path.string();
}

double ffprobeMilliseconds(const std::string& path) {
    constexpr int kRuns = 10;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        const auto outcome = runProcess(
            {"/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=duration:stream=width,height", path}});
        if (!outcome || outcome->exitStatus != 0)
            return 0;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() / kRuns;
}

void BM_FileProbe(benchmark::State& state) {
    const std::string path = movie(state.range(0) == 1);
    if (path.empty()) {
        state.SkipWithError("could not write the movie");
        return;
    }
    const auto probe = makeFileMediaProbe();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const bool exists = probe->fileExists(path);
        const MediaFacts facts = probe->probe(path);
        if (!exists || !facts.validDuration || facts.displaySize.width != 1920) {
            state.SkipWithError("the probe did not read the movie");
            return;
        }
        benchmark::DoNotOptimize(facts);
    }
    const double probeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() /
        static_cast<double>(state.iterations());
    const double ffprobeMs = ffprobeMilliseconds(path);
    state.counters["probe_ms"] = probeMs;
    state.counters["ffprobe_ms"] = ffprobeMs;
    state.counters["ffprobe_over_probe"] = probeMs > 0 ? ffprobeMs / probeMs : 0;
    state.SetLabel(state.range(0) == 1 ? "index at the front" : "index at the end");
}
BENCHMARK(BM_FileProbe)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::editor
