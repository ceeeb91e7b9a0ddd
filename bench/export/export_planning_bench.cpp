// The export's instruction plans: planning time of each plan for an hour-long project full of
// transitions, picture-in-picture segments and camera-size keyframes (goal: under 10 ms each), and
// rendering a side-by-side size ramp of two 1080p clips through the renderer (see
// run_comparison.sh for the comparison with the ffmpeg command line).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "Glimra/export/clip_transition_instructions.h"
#include "Glimra/export/instruction_tiling.h"
#include "Glimra/export/layout_transition_instructions.h"
#include "Glimra/export/multi_segment_export.h"
#include "Glimra/export/pip_segment_instructions.h"
#include "Glimra/export/side_by_side_instructions.h"
#include "Glimra/export/video_instruction_dispatch.h"
#include "bench/support/render_all_frames.h"
#include "platform/composition/video_renderer.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process_runner.h"
#include "platform/media/asset_probe.h"

namespace glimra::exporter {
namespace {

namespace fs = std::filesystem;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

// The planning benchmarks share one path: planBenchmark builds the project and two track
// descriptions, calls the plan it was given in the timed loop, and reports how many instructions
// came back. No media is opened there, since the plans receive only sizes, ids and the project.
// The render benchmark takes the other route: it probes real files, puts them in a composition,
// plans the side-by-side instructions once and hands everything to renderAllFrames.
constexpr double kHour = 3600;
constexpr model::Size kRender{1920, 1080};

// An hour with 200 clips, 200 layout transitions, 500 picture-in-picture segments and 1,000
// camera-size keyframes, in no particular order.
model::TimelineProject hourLongProject() {
    // The fixed seed gives the same times on every run of the same build, so two runs plan the
    // same project.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> anywhere(0, kHour);
    model::TimelineProject project = model::TimelineProject::makeNew("Bench");
    project.tracks.emplace_back();
    // 200 clips of 18 s fill the hour exactly, back to back: the last runs from 3582 to 3600. The
    // transition type cycles through the values 0 to 4.
    for (int i = 0; i < 200; ++i) {
        model::TimelineClip clip;
        clip.startTime = i * 18.0;
        clip.endTime = clip.startTime + 18;
        clip.transitionIn = model::TransitionType(i % 5);
        project.tracks[0].clips.push_back(clip);
    }
    // Each transition goes from state i % 3 to the next one (0 to 1, 1 to 2, 2 to 0), so its two
    // layouts always differ.
    const model::LayoutState states[] = {{Mode::sideBySide, 0.5, Order::cameraOnTop, false},
                                         {Mode::vertical, 0.6, Order::screenOnTop, false},
                                         {Mode::fullscreen, 0.6, Order::cameraOnTop, true}};
    for (int i = 0; i < 200; ++i) {
        model::LayoutTransitionSegment t;
        t.time = anywhere(rng);
        t.duration = 1;
        t.style = model::LayoutTransitionStyle(i % 7);
        t.fromLayout = states[i % 3];
        t.toLayout = states[(i + 1) % 3];
        project.layoutTransitions.push_back(t);
    }
    // 500 segments of 5 s add up to 2,500 s at random starts, so the plan has to cope with
    // overlaps and unsorted input. A segment may also pass the end of the hour: one that starts at
    // 3598 ends at 3603.
    for (int i = 0; i < 500; ++i) {
        model::PiPSegment s;
        s.startTime = anywhere(rng);
        s.endTime = s.startTime + 5;
        s.transitionIn = model::PiPTransition(i % 4);
        s.transitionOut = model::PiPTransition((i + 1) % 4);
        project.pipSegments.push_back(s);
    }
    // The ratios step through ten values, from 0.1 to 0.1 + 9 * 0.09 = 0.91, while the times stay
    // unsorted.
    for (int i = 0; i < 1000; ++i)
        project.sideBySideRatioKeyframes.push_back({Uuid::random(), anywhere(rng), 0.1 + (i % 10) * 0.09});
    project.sideBySideRatioAutomationEnabled = true;
    project.pipOverlayEnabled = true;
    project.layout.arrangement = model::Arrangement::sideBySide;
    return project;
}

// Describes a track by id and picture size alone; no media is inserted, which is enough for
// planning.
composition::CompositionTrack track(composition::TrackId id, int width, int height) {
    composition::CompositionTrack t;
    t.id = id;
    t.naturalSize = {width, height};
    return t;
}

// Runs `plan` once per pass and keeps the count of the last one. The plan must return its number
// of instructions. Logging is replaced by an empty writer first, so that writing messages does not
// count towards the planning time.
template <typename Plan>
void planBenchmark(benchmark::State& state, Plan plan) {
    const LogWriter previous = setLogWriter([](LogStream, std::string_view) {});
    const model::TimelineProject project = hourLongProject();
    // The screen is 16:10 (2880 / 1800 = 1.6) while the camera and the render size are 16:9, so
    // the two sources do not share one shape.
    const composition::CompositionTrack camera = track(1, 1920, 1080), screen = track(2, 2880, 1800);
    size_t count = 0;
    for (auto _ : state) {
        count = plan(project, camera, screen);
        benchmark::DoNotOptimize(count);
    }
    state.counters["instructions"] = double(count);
    // The writer is global to the process, so the earlier one is put back for the benchmarks that
    // follow.
    setLogWriter(previous);
}

// Converted once at start-up, outside the timed loops. The multi-segment plan takes the length as
// plain seconds and uses kHour instead.
const MediaTime kHourTime = exportTime(kHour);

void BM_PlanLayoutTransitions(benchmark::State& state) {
    planBenchmark(state, [](const auto& p, const auto& camera, const auto& screen) {
        return buildTransitionTimelineInstructions(p, {camera, screen}, kHourTime, kRender).size();
    });
}
void BM_PlanPictureInPicture(benchmark::State& state) {
    planBenchmark(state, [](const auto& p, const auto& camera, const auto& screen) {
        return buildPiPSegmentInstructions(p, camera, screen, kHourTime, kRender).size();
    });
}
void BM_PlanSideBySide(benchmark::State& state) {
    planBenchmark(state, [](const auto& p, const auto& camera, const auto& screen) {
        return buildSideBySideInstructions(p, camera, screen, kHourTime, kRender).size();
    });
}
void BM_PlanMultiSegment(benchmark::State& state) {
    planBenchmark(state, [](const auto& p, const auto& camera, const auto& screen) {
        return buildMultiSegmentExport(p, camera, screen, kRender, kHour).size();
    });
}
void BM_PlanClipTransitions(benchmark::State& state) {
    planBenchmark(state, [](const auto& p, const auto& camera, const auto& screen) {
        return buildClipTransitionInstructions(camera, screen, p.tracks[0].clips, kRender, kHourTime).size();
    });
}
// Takes the project by value, unlike the other plans: the shared project is const and must keep
// its transitions for the next pass. The copy is made inside the timed loop and is part of this
// figure.
void BM_PlanDispatch(benchmark::State& state) {
    planBenchmark(state, [](auto p, const auto& camera, const auto& screen) {
        p.layoutTransitions.clear();
        return buildVideoInstructions(p, camera, &screen, kHourTime, kRender).size();
    });
}
BENCHMARK(BM_PlanLayoutTransitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanPictureInPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanSideBySide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanMultiSegment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanClipTransitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanDispatch)->Unit(benchmark::kMillisecond);

// Two 1080p30 clips: from GLIMRA_BENCH_CLIPS (camera.mp4, screen.mp4) when set, else made here.
fs::path clipFolder() {
    // A given folder is used as it is, and nothing is written into it; if a clip cannot be probed
    // there, the render benchmark is skipped.
    if (const char* given = std::getenv("GLIMRA_BENCH_CLIPS"))
        return given;
    const fs::path folder = fs::temp_directory_path() / "glimra_bench_export_plans";
    fs::create_directories(folder);
    for (const char* name : {"camera", "screen"}) {
        const fs::path path = folder / (std::string(name) + ".mp4");
        // The folder name is fixed, so later runs reuse the clips. The result of ffmpeg is dropped
        // here because a missing file shows up when the benchmark probes it.
        if (!fs::exists(path))
            (void)runProcess(
                {"/usr/bin/ffmpeg",
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=4", "-c:v",
                  "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", path.string()}});
    }
    return folder;
}

// Every frame of a side-by-side ramp (camera share 0.3 to 0.7 over the clips), decoding included;
// counters: ms per frame and frames per second.
void BM_RenderSideBySideRamp(benchmark::State& state) {
    const fs::path folder = clipFolder();
    auto c = std::make_shared<composition::Composition>();
    // Invalid stands for "no clip seen yet": the first clip sets the length, and the second can
    // only shorten it.
    MediaTime length = MediaTime::invalid();
    for (const auto& [id, name] : {std::pair{1, "camera.mp4"}, std::pair{2, "screen.mp4"}}) {
        const std::string path = (folder / name).string();
        const auto info = media::probeAsset(path);
        // Covers both a failed probe and a file without a video track, before the track is
        // dereferenced below.
        if (!info || !info.value().firstTrack(media::TrackKind::Video)) {
            state.SkipWithError("no clips");
            return;
        }
        length = length.isValid() ? minTime(length, info.value().duration) : info.value().duration;
        // The ids are set explicitly so that the planner call below can fetch the camera as track
        // 1 and the screen as track 2.
        c->addTrack(composition::MediaType::Video, id);
        c->track(id)->naturalSize = info.value().firstTrack(media::TrackKind::Video)->naturalSize;
        (void)c->insertTimeRange(id, path, -1, {MediaTime::zero(), info.value().duration}, MediaTime::zero());
    }
    // Rounded down so the ramp ends on a whole second that both clips reach: lengths of 4.0 and
    // 3.9 s give 3 s and 90 frames, while two clips of 4 s give 120.
    const double seconds = std::floor(length.seconds());
    model::TimelineProject project = model::TimelineProject::makeNew("Bench");
    project.layout.stackOrder = Order::cameraOnTop;
    project.sideBySideRatioAutomationEnabled = true;
    project.sideBySideRatioKeyframes = {{Uuid::random(), 0, 0.3}, {Uuid::random(), seconds, 0.7}};
    project.tracks.emplace_back();
    // This clip only gives the project its extent. The files are in the composition, so it needs
    // no source path.
    project.tracks[0].clips.resize(1);
    project.tracks[0].clips[0].endTime = seconds;
    auto video = std::make_shared<composition::VideoComposition>();
    video->renderSize = {1920, 1080};
    video->frameDuration = {1, 30};
    video->instructions =
        buildSideBySideInstructions(project, *c->track(1), *c->track(2), exportTime(seconds), kRender);
    glimra::bench::renderAllFrames(state, c, video, static_cast<int>(seconds * 30));
}
// One iteration, as a single pass already renders every frame of the ramp.
BENCHMARK(BM_RenderSideBySideRamp)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace glimra::exporter

// Stands outside the namespaces because it defines the program's main function.
BENCHMARK_MAIN();
