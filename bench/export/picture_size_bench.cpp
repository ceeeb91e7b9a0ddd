// What the picture size a file states costs the program.
//
// ForgedSizeProbe/<container>: the look the import takes at a 1 s movie of 16 x 16 pictures whose
// parameter sets state 16240 x 16240 (Matroska and MP4 with the same pictures). ForgedSizeExport:
// the export of a project that holds such a clip from before, which fails naming it. Both report
// "wall_s" and "grown_mb" (the process's peak resident memory less what it held before). Goal: each
// well under a second and 100 MB; before the size was read from the headers, the probe took 12 s and
// the export 150-210 s, peaking at 2.0-3.9 GB, and reported success.
//
// ExportAt4K/<height>: a 30 fps clip with sound, GLIMRA_BENCH_SECONDS long (1 by default), 1920 x
// 1080, 3840 x 2160 or 7680 x 4320 (GLIMRA_BENCH_CLIPS/clip-<height>.mp4), exported at the 4K
// setting (3840 x 2160; the 1080p clip keeps its own size, never enlarged) with the export's
// settings (H.264 "medium" at quality 18, AAC 256 kbit/s) into GLIMRA_BENCH_OUTPUT. Reports
// "wall_s", "cpu_s" and "peak_mb" (the process's peak resident memory, the run's one export
// included). run_picture_size_comparison.sh makes the clips, runs each in a process of its own
// beside the ffmpeg command line doing the same work, and prints peak memory and time, one run
// each. Goal: at every height the peak stays within the command line's.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "Glimra/export/pip_exporter.h"
#include "bench/support/process_cpu_time.h"
#include "platform/media/asset_probe.h"
#include "tests/support/forged_movies.h"
#include "tests/support/peak_memory.h"

namespace glimra::exporter {
namespace {

namespace fs = std::filesystem;

using bench::processCpuSeconds;

fs::path folderFrom(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? fs::path(value) : fs::temp_directory_path();
}

// The forged movie of this container, written once per run.
std::string forgedMovie(const std::string& extension) {
    const fs::path path = folderFrom("GLIMRA_BENCH_OUTPUT") / ("forged-" + std::to_string(::getpid()) + extension);
    if (!fs::exists(path) &&
        !::glimra::testing::writeForgedSizeMovie(path, ::glimra::testing::ForgedSize::parameterSets).empty())
        return {};
    return path.string();
}

// The length of the clips ExportAt4K exports, in whole seconds.
double clipSeconds() {
    const char* text = std::getenv("GLIMRA_BENCH_SECONDS");
    const double seconds = text ? std::atof(text) : 1.0;
    return seconds >= 1 ? seconds : 1.0;
}

model::TimelineProject oneClip(const fs::path& path, double seconds, model::VideoQuality quality) {
    model::TimelineClip clip;
    clip.sourceURL = model::Url::fileUrl(path.string());
    clip.endTime = seconds;
    clip.sourceDuration = seconds;
    model::TimelineTrack track;
    track.type = model::TrackType::primary;
    track.clips = {clip};
    model::TimelineProject project;
    project.quality = quality;
    project.exportFormat = model::ExportFormat::mp4;
    project.tracks = {track};
    return project;
}

// Times one piece of work and what it adds to the process's peak memory.
template <typename Work>
void measureGrowth(benchmark::State& state, Work work) {
    for (auto _ : state) {
        ::glimra::testing::resetPeakMemory();
        const int64_t before = ::glimra::testing::residentMemoryBytes();
        const auto start = std::chrono::steady_clock::now();
        work();
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["grown_mb"] = double(::glimra::testing::peakMemoryBytes() - before) / (1 << 20);
    }
}

void BM_ForgedSizeProbe(benchmark::State& state) {
    const std::string path = forgedMovie(state.range(0) == 0 ? ".mkv" : ".mp4");
    if (path.empty()) {
        state.SkipWithError("the forged movie could not be written");
        return;
    }
    measureGrowth(state, [&] {
        const auto probed = media::probeAsset(path);
        benchmark::DoNotOptimize(probed.ok());
        if (probed.ok())
            state.SkipWithError("the forged movie was not refused");
    });
}
BENCHMARK(BM_ForgedSizeProbe)->ArgName("mp4")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ForgedSizeExport(benchmark::State& state) {
    const std::string path = forgedMovie(".mkv");
    if (path.empty()) {
        state.SkipWithError("the forged movie could not be written");
        return;
    }
    const model::TimelineProject project = oneClip(path, 1, model::VideoQuality::uhd4k);
    const std::atomic<bool> cancelled{false};
    const fs::path output = folderFrom("GLIMRA_BENCH_OUTPUT") / "forged-export.mp4";
    measureGrowth(state, [&] {
        PiPExporter exporter(project);
        if (!exporter.exportTo(output.string(), {}, cancelled))
            state.SkipWithError("the export of the forged movie succeeded");
    });
}
BENCHMARK(BM_ForgedSizeExport)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExportAt4K(benchmark::State& state) {
    const fs::path clip = folderFrom("GLIMRA_BENCH_CLIPS") / ("clip-" + std::to_string(state.range(0)) + ".mp4");
    if (!fs::exists(clip)) {
        state.SkipWithError(("no " + clip.string() + " (run_picture_size_comparison.sh makes it)").c_str());
        return;
    }
    const model::TimelineProject project = oneClip(clip, clipSeconds(), model::VideoQuality::uhd4k);
    const std::atomic<bool> cancelled{false};
    const fs::path output = folderFrom("GLIMRA_BENCH_OUTPUT") / "export-4k.mp4";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        PiPExporter exporter(project);
        if (const editor::ExportOutcome failed = exporter.exportTo(output.string(), {}, cancelled)) {
            state.SkipWithError(("the export failed: " + failed->description).c_str());
            return;
        }
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_s"] = processCpuSeconds() - cpuStart;
    }
    state.counters["peak_mb"] = double(::glimra::testing::peakMemoryBytes()) / (1 << 20);
}
BENCHMARK(BM_ExportAt4K)->Arg(1080)->Arg(2160)->Arg(4320)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace glimra::exporter
