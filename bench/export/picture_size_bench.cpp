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
//
// ExportComposited/<case>/<height>: the same export of frames that are not one 8-bit 4:2:0 picture
// of video range as decoded: case 0 a full-range clip (clip-<height>-full.mp4), 1 a 4:2:2 clip
// (clip-<height>-422.mp4), 2 the plain clip under a vignette over its whole length, 3 the plain
// clip with itself in a picture in picture from the second track. Reports what ExportAt4K does;
// run_composited_comparison.sh runs each beside the command line. Same goal.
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

// Exports the project at the 4K setting into GLIMRA_BENCH_OUTPUT and reports wall_s, cpu_s, peak_mb.
void exportAt4K(benchmark::State& state, const model::TimelineProject& project) {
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

// The clip of this name in GLIMRA_BENCH_CLIPS; empty (and the benchmark skipped) when it is missing.
fs::path benchClip(benchmark::State& state, const std::string& name) {
    const fs::path clip = folderFrom("GLIMRA_BENCH_CLIPS") / name;
    if (fs::exists(clip))
        return clip;
    state.SkipWithError(("no " + clip.string() + " (the comparison scripts make it)").c_str());
    return {};
}

void BM_ExportAt4K(benchmark::State& state) {
    const fs::path clip = benchClip(state, "clip-" + std::to_string(state.range(0)) + ".mp4");
    if (!clip.empty())
        exportAt4K(state, oneClip(clip, clipSeconds(), model::VideoQuality::uhd4k));
}
BENCHMARK(BM_ExportAt4K)->Arg(1080)->Arg(2160)->Arg(4320)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

enum class Composited { fullRange, chroma422, effect, pictureInPicture };

void BM_ExportComposited(benchmark::State& state) {
    const auto kind = static_cast<Composited>(state.range(0));
    const std::string height = std::to_string(state.range(1));
    const std::string suffix = kind == Composited::fullRange ? "-full" : kind == Composited::chroma422 ? "-422" : "";
    const fs::path clip = benchClip(state, "clip-" + height + suffix + ".mp4");
    if (clip.empty())
        return;
    const double seconds = clipSeconds();
    model::TimelineProject project = oneClip(clip, seconds, model::VideoQuality::uhd4k);
    if (kind == Composited::effect) {
        model::EffectSegment vignette;
        vignette.effectType = model::EffectType::vignette;
        vignette.endTime = seconds;
        project.effectSegments = {vignette};
    } else if (kind == Composited::pictureInPicture) {
        model::TimelineTrack second = project.tracks.front();
        second.type = model::TrackType::secondary;
        second.clips.front().id = Uuid::random();
        project.tracks.push_back(second);
        model::PiPSegment pip;
        pip.endTime = seconds;
        pip.mainTrack = model::TrackType::primary;
        pip.pipTrack = model::TrackType::secondary;
        project.pipSegments = {pip};
        project.pipOverlayEnabled = true;
    }
    exportAt4K(state, project);
}
BENCHMARK(BM_ExportComposited)
    ->ArgNames({"case", "height"})
    ->ArgsProduct({{0, 1, 2, 3}, {1080, 2160, 4320}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace glimra::exporter
