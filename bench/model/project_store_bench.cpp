/*
 * Measures saving, opening and repairing one large generated project. Save and open go through the
 * same temporary file and report peak heap growth next to the file's size, while repair works on
 * copies in memory. The project is built once and shared as a constant, so the three benchmarks
 * work from the same content.
 */
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "Glimra/model/project_file_io.h"
#include "Glimra/model/project_sanitation.h"
#include "Glimra/model/timeline_project.h"
#include "bench/model/allocation_counter.h"

namespace glimra::model {
namespace {

// Goals, on one core: the save and the open of this project under 300 ms each, each with a peak of
// heap use under 4 times the file's size; its repair after loading under 20 ms.
constexpr int kClips = 200;
constexpr int kCursorEvents = 100'000;
constexpr int kEffectSegments = 5'000;
constexpr int kCaptionSegments = 5'000;

TimelineProject makeLargeProject() {
    TimelineProject project = TimelineProject::makeNew("Large");
    for (int t = 0; t < 4; ++t) {
        TimelineTrack track{.type = t == 0 ? TrackType::primary : TrackType::screen};
        // 200 clips over four tracks make 50 per track, each starting 20 s after the one before
        // and leaving a 0.5 s gap.
        for (int i = 0; i < kClips / 4; ++i) {
            TimelineClip clip;
            clip.sourceURL = Url::fileUrl("/home/user/Videos/Glimra/2026-05-01_Show/take" + std::to_string(i) + ".mov");
            clip.startTime = i * 20.0;
            clip.endTime = i * 20.0 + 19.5;
            clip.sourceDuration = 25;
            clip.trimStart = 1.25;
            // The trims agree with the clip's length on the timeline: 25 - 1.25 - 4.25 = 19.5 s.
            clip.trimEnd = 4.25;
            track.clips.push_back(clip);
        }
        project.tracks.push_back(track);
    }
    project.cursorEvents.reserve(kCursorEvents);
    for (int i = 0; i < kCursorEvents; ++i) {
        project.cursorEvents.push_back({.timestamp = i * 0.0093,
                                        .position = {(i % 997) / 997.0, (i % 557) / 557.0},
                                        .type = static_cast<CursorEvent::EventType>(i % 4)});
    }
    for (int i = 0; i < kEffectSegments; ++i) {
        // Each effect lasts 2 s and a new one starts every 0.7 s, so up to three overlap at a
        // time.
        EffectSegment segment{
            .effectType = static_cast<EffectType>(i % 14), .startTime = i * 0.7, .endTime = i * 0.7 + 2};
        // Only every third segment sets a layer order; the others keep the default, so both cases
        // are in the file.
        if (i % 3 == 0)
            segment.layerOrder = i % 5;
        project.effectSegments.push_back(segment);
    }
    for (int i = 0; i < kCaptionSegments; ++i) {
        // Captions start 0.8 s apart and last 0.75 s, so they do not overlap. The third word ends
        // 0.7 s after the caption's start, still inside it.
        CaptionSegment segment{.text = "so this is what we said", .startTime = i * 0.8, .endTime = i * 0.8 + 0.75};
        for (int w = 0; w < 3; ++w)
            segment.words.push_back(
                {.text = "word", .startTime = i * 0.8 + w * 0.25, .endTime = i * 0.8 + w * 0.25 + 0.2});
        project.captionSegments.push_back(segment);
    }
    return project;
}

// Built on the first call and kept until exit. Callers that change the project must copy it first.
const TimelineProject& largeProject() {
    static const TimelineProject project = makeLargeProject();
    return project;
}

std::filesystem::path benchFile() {
    return std::filesystem::temp_directory_path() / "glimra-project-store-bench.glimra";
}

// The ratio is what the goal of under 4 refers to: a 10 MiB file with a 30 MiB peak gives 3.
void reportPeak(benchmark::State& state, size_t peakAboveStart, uintmax_t fileSize) {
    state.counters["fileMiB"] = static_cast<double>(fileSize) / (1024.0 * 1024.0);
    state.counters["peakMiB"] = static_cast<double>(peakAboveStart) / (1024.0 * 1024.0);
    state.counters["peakPerFileSize"] = static_cast<double>(peakAboveStart) / static_cast<double>(fileSize);
}

void BM_SaveLargeProject(benchmark::State& state) {
    const TimelineProject& project = largeProject();
    ProjectFileIO io;
    size_t peak = 0;
    for (auto _ : state) {
        // The live bytes are read before the peak is reset, so the project already in memory is
        // subtracted and only the save's own growth counts.
        const size_t start = bench::liveBytes();
        bench::resetPeakBytes();
        auto outcome = io.write(project, benchFile(), io.takeTicket());
        // Keeps the worst iteration, not an average.
        peak = std::max(peak, bench::peakBytes() - start);
        if (!outcome)
            state.SkipWithError(outcome.error().message.c_str());
    }
    reportPeak(state, peak, std::filesystem::file_size(benchFile()));
}
BENCHMARK(BM_SaveLargeProject)->Unit(benchmark::kMillisecond);

void BM_OpenLargeProject(benchmark::State& state) {
    ProjectFileIO io;
    // Writes the file here, before the timed loop, so this benchmark can run alone under a filter
    // and does not depend on the save benchmark.
    if (!io.write(largeProject(), benchFile(), io.takeTicket())) {
        state.SkipWithError("could not write the project");
        return;
    }
    size_t peak = 0;
    for (auto _ : state) {
        const size_t start = bench::liveBytes();
        bench::resetPeakBytes();
        {
            Result<TimelineProject> project = ProjectFileIO::read(benchFile());
            if (!project) {
                state.SkipWithError(project.error().message.c_str());
                break;
            }
            // Normalizing and repairing count towards the open time and its peak, along with the
            // read itself.
            project->normalizedAfterLoad();
            sanitizeLoadedProject(*project, benchFile().parent_path());
            benchmark::DoNotOptimize(project);
        }
        peak = std::max(peak, bench::peakBytes() - start);
    }
    reportPeak(state, peak, std::filesystem::file_size(benchFile()));
}
BENCHMARK(BM_OpenLargeProject)->Unit(benchmark::kMillisecond);

void BM_SanitizeLargeProject(benchmark::State& state) {
    for (auto _ : state) {
        // The copy is made with the clock stopped, so each pass starts from the same unrepaired
        // project and copying is not charged to the repair.
        state.PauseTiming();
        TimelineProject project = largeProject();
        state.ResumeTiming();
        sanitizeLoadedProject(project, "/nonexistent");
        benchmark::DoNotOptimize(project);
    }
}
BENCHMARK(BM_SanitizeLargeProject)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::model
