// A whole project with every kind of drawing an export does, against the encoder alone
// (run_full_project_comparison.sh makes the recordings and runs both in one run).
//
// ExportFullProject: a 720p30 camera recording (primary) and a 1080p30 screen recording, both with
// sound, GLIMRA_BENCH_SECONDS long (30 by default), exported at 1280 x 720: the screen full frame
// at first, a layout transition to side by side, a picture in picture of the camera over the
// screen, a film look and grain over the whole movie, a title, and a gradient background with the
// inset, rounded corners and shadow. H.264 "medium" at quality 18, AAC 256 kbit/s, as every export.
//
// EncodeFinishedPicture: the export's own frames, decoded into memory beforehand (up to
// kFramesInMemory of them, about 3.5 MB each; cycled when the movie is longer), and the same sound,
// through platform/media's writer with the export's settings: the floor the export can reach.
// Goal: ExportFullProject at most 1.5 times this.
//
// Both report "wall_s" and "cpu_s" (processor time of every thread of the process) of the timed
// part alone; the recordings are read from GLIMRA_BENCH_CLIPS (camera.mp4 and screen.mp4), the
// export is written to GLIMRA_BENCH_OUTPUT (export.mp4, read back by EncodeFinishedPicture).
//
// Figures, run_full_project_comparison.sh, 30 s, cores 0-7 of the shared 8-core machine at load 23
// to 24 (other builds running): export 85.7 s wall, 114.8 s processor; encoder alone 19.9 s wall,
// 33.4 s processor; export / encoder 4.31 wall, 3.44 processor. With the grain laid in vectors, at
// load 36 to 43 (the test programs running beside it): export 231.4 s wall, 131.5 s processor;
// encoder alone 35.1 s wall, 50.2 s processor; 6.60 wall, 2.62 processor. Under such load the
// wall-time ratio follows how the cores are shared out, not the work; the goal is for a quiet
// machine. Where the export's time goes (perf, 10 s export, cpu-clock, load 25-29):
// x264 about 24 % of the samples, the decoders of both tracks 16 %, the film look on each frame
// about 35 % (its cube 8 %, the blurs of its glow and sharpening 10 %, float decode and encode 5 %),
// the kernel's page faults 10 % (most of them x264's and the decoders' fresh buffers), the grain 2 %
// (its noise made once; before, three hashes per pixel and frame). Each frame is composited, looked
// and laid into the background on one of four compositing threads, the encoder's threads beside
// them.
// On a quiet machine (load 4-7, this benchmark's own threads included), 3 rounds: export 10.9-11.9 s
// wall, 78-87 s processor; encoder alone 5.5-5.6 s wall, 26-27 s processor; export / encoder 2.00-2.13
// wall. The frame's rows spread over the shared pool (before: each frame on its own compositing
// thread): 10.8-11.0 s against 11.5-11.9 s in rounds taken in turn. The camera's sensor noise weighs
// twice: ffmpeg alone takes 12.7 s of one core to decode camera.mp4 (37 Mbit/s), 1.3 s the screen,
// and the film look's cube and blurs find no repeated pixels in it; the same project with the camera
// noiseless took 8.0-8.4 s (54-56 s processor) against 5.0 s for the encoder alone.
// Again on the quiet machine (load 0.3-0.9 before), 3 rounds: export 10.1-11.0 s wall, 72-79 s
// processor; encoder alone 4.8-5.3 s, 23-25 s; 1.97-2.10 wall. The export keeps all eight cores
// busy (processor / wall about 7.2), so its wall time follows its processor time. perf, cpu-clock:
// this program 43 % (the film look's cube 10.5 %, its blurs 9 %, float encode and decode 6.5 %, the
// set-aside pixels 3.8 %), x264 26 % (its trellis alone 15 %, as in the encoder-only run), the
// decoders 21 %, the kernel 4 %. At most 1.5 times the encoder would need about 20 s less processor
// time per export, about three quarters of what the film look takes in all.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Glimra/export/pip_exporter.h"
#include "bench/support/decoded_frames.h"
#include "bench/support/process_cpu_time.h"
#include "platform/media/asset_writer.h"

namespace glimra::exporter {
namespace {

namespace fs = std::filesystem;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

constexpr int kFramesInMemory = 900;

using bench::processCpuSeconds;

// Wall and processor seconds from its making to report().
class Stopwatch {
public:
    void report(benchmark::State& state) const {
        state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
        state.counters["cpu_s"] = processCpuSeconds() - cpuStart_;
    }

private:
    std::chrono::steady_clock::time_point wallStart_ = std::chrono::steady_clock::now();
    double cpuStart_ = processCpuSeconds();
};

double benchSeconds() {
    const char* text = std::getenv("GLIMRA_BENCH_SECONDS");
    const double seconds = text ? std::atof(text) : 30.0;
    return seconds >= 10 ? seconds : 30.0;
}

fs::path folderFrom(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? fs::path(value) : fs::path();
}

model::TimelineClip wholeClip(const fs::path& path, double seconds) {
    model::TimelineClip clip;
    clip.sourceURL = model::Url::fileUrl(path.string());
    clip.startTime = 0;
    clip.endTime = seconds;
    clip.sourceDuration = seconds;
    return clip;
}

// The project, scaled to `seconds` (at least 10): the transition at a sixth, the picture in
// picture over the second half but its last tenth.
model::TimelineProject fullProject(double seconds, const fs::path& clips) {
    model::TimelineProject project;
    project.quality = model::VideoQuality::hd720;
    project.exportFormat = model::ExportFormat::mp4;
    project.layout.canvasFormat = model::CanvasOrientation::horizontal;
    model::TimelineTrack camera;
    camera.type = model::TrackType::primary;
    camera.clips = {wholeClip(clips / "camera.mp4", seconds)};
    model::TimelineTrack screen;
    screen.type = model::TrackType::screen;
    screen.clips = {wholeClip(clips / "screen.mp4", seconds)};
    project.tracks = {camera, screen};

    const model::LayoutState screenAlone{Mode::fullscreen, 0.6, Order::screenOnTop, false};
    const model::LayoutState sideBySide{Mode::sideBySide, 0.6, Order::cameraOnTop, false};
    project.transitionStartLayout = screenAlone;
    model::LayoutTransitionSegment transition;
    transition.time = seconds / 6;
    transition.duration = 1;
    transition.style = model::LayoutTransitionStyle::morph;
    transition.fromLayout = screenAlone;
    transition.toLayout = sideBySide;
    project.layoutTransitions = {transition};

    model::PiPSegment pip;
    pip.startTime = seconds / 2;
    pip.endTime = seconds * 0.9;
    pip.mainTrack = model::TrackType::screen;
    pip.pipTrack = model::TrackType::primary;
    project.pipSegments = {pip};
    project.pipOverlayEnabled = true;

    model::EffectSegment look;
    look.effectType = model::EffectType::filter;
    look.filterId = "cinestill_800t_master";
    look.endTime = seconds;
    model::EffectSegment grain;
    grain.effectType = model::EffectType::grain;
    grain.grainIntensity = 0.3f;
    grain.endTime = seconds;
    project.effectSegments = {look, grain};

    model::TextOverlay title;
    title.text = "Glimra benchmark";
    title.duration = seconds;
    title.position = {0.5, 0.1};
    title.style.fontName = "DejaVu Sans";
    title.style.fontSize = 48;
    project.textOverlays = {title};

    project.background.style = model::VideoBackground::BackgroundStyle::gradient;
    project.background.primaryColor = "#1A1A2E";
    project.background.secondaryColor = "#3B82F6";
    project.background.gradientAngle = 45;
    project.background.insetPercent = 0.06;
    project.background.cornerRadius = 16;
    project.background.shadowEnabled = true;
    project.background.shadowRadius = 30;
    project.background.shadowOpacity = 0.5;
    return project;
}

void BM_ExportFullProject(benchmark::State& state) {
    const fs::path clips = folderFrom("GLIMRA_BENCH_CLIPS"), output = folderFrom("GLIMRA_BENCH_OUTPUT");
    if (clips.empty() || output.empty()) {
        state.SkipWithError("set GLIMRA_BENCH_CLIPS and GLIMRA_BENCH_OUTPUT (run_full_project_comparison.sh does)");
        return;
    }
    const double seconds = benchSeconds();
    const model::TimelineProject project = fullProject(seconds, clips);
    const std::atomic<bool> cancelled{false};
    for (auto _ : state) {
        const Stopwatch stopwatch;
        PiPExporter exporter(project);
        if (const editor::ExportOutcome failed = exporter.exportTo((output / "export.mp4").string(), {}, cancelled)) {
            state.SkipWithError(("the export failed: " + failed->description).c_str());
            return;
        }
        stopwatch.report(state);
    }
    state.counters["movie_seconds"] = seconds;
}
BENCHMARK(BM_ExportFullProject)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Every picture and the sound through the writer, as the export session hands them over.
bool encode(const std::vector<graphics::Frame>& frames, int frameCount, const fs::path& path) {
    media::AssetWriterSettings settings;
    settings.path = path.string();
    settings.container = media::ContainerKind::Mp4;
    settings.sessionStart = MediaTime::zero();
    media::VideoEncoderSettings video;
    video.size = {frames.front().width(), frames.front().height()};
    video.frameRate = 30;
    video.crf = 18;
    video.preset = "medium";
    settings.video = video;
    settings.audio = media::AudioEncoderSettings{48000, 2, 256000};
    auto writer = media::AssetWriter::create(settings);
    if (!writer)
        return false;
    constexpr int kAudioBlock = 1024;
    const std::vector<float> tone(static_cast<size_t>(kAudioBlock) * 2, 0.1f);
    const auto waitFor = [&writer](media::TrackKind kind) {
        while (!writer.value()->waitForReadiness(kind, std::chrono::milliseconds(100)))
            if (writer.value()->status() != media::WriterStatus::Writing)
                return false;
        return true;
    };
    int64_t audioAt = 0;
    for (int i = 0; i < frameCount; ++i) {
        if (!waitFor(media::TrackKind::Video) ||
            !writer.value()->appendVideo(frames[static_cast<size_t>(i) % frames.size()], {i, 30}))
            return false;
        for (const int64_t until = (static_cast<int64_t>(i) + 1) * 1600; audioAt < until; audioAt += kAudioBlock) {
            if (!waitFor(media::TrackKind::Audio))
                return false;
            while (!writer.value()->appendAudio(tone.data(), kAudioBlock, {audioAt, 48000})) {
                if (writer.value()->status() != media::WriterStatus::Writing)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    return writer.value()->finish() == media::MediaError::None;
}

void BM_EncodeFinishedPicture(benchmark::State& state) {
    const fs::path output = folderFrom("GLIMRA_BENCH_OUTPUT");
    const std::vector<graphics::Frame> frames =
        output.empty() ? std::vector<graphics::Frame>{}
                       : bench::decodedFrames((output / "export.mp4").string(), kFramesInMemory);
    if (frames.empty()) {
        state.SkipWithError("no export.mp4 in GLIMRA_BENCH_OUTPUT: run ExportFullProject first");
        return;
    }
    const double seconds = benchSeconds();
    for (auto _ : state) {
        const Stopwatch stopwatch;
        if (!encode(frames, static_cast<int>(seconds * 30), output / "encoder-only.mp4")) {
            state.SkipWithError("the writer failed");
            return;
        }
        stopwatch.report(state);
    }
    state.counters["movie_seconds"] = seconds;
    state.counters["frames_in_memory"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_EncodeFinishedPicture)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace glimra::exporter
