// A whole export through the export session, against the encoder alone and against ffmpeg
// (run_export_comparison.sh runs the ffmpeg side in the same run).
//
// ExportTwoTracks: a camera and a screen recording of GLIMRA_BENCH_SECONDS (default 60) at 1080p30
// with sound, exported at 1080p with a gradient background behind the inset video, the screen as a
// picture in picture from 10 to 30 s, a title over the whole movie: every stage, the layer tree
// drawn around each frame, H.264 "medium" at quality 18, AAC 256 kbit/s. Reports the export's
// wall time.
//
// EncoderOnly: the same number of 1080p frames, already decoded in memory (the export's own output
// frames, cycled), and the same sound, through platform/media's writer with the session's
// settings. Goal: ExportTwoTracks at most 1.25 times this.
//
// OverlayHook: the layer tree of that export (gradient background, inset video, title, cursor
// highlight with clicks) drawn around one 1080p frame. Goal: at most 8 ms per frame on one core
// (run it under taskset -c N); "cpu_ms_per_frame" counts the processor time of every thread.
//
// The recordings are taken from GLIMRA_BENCH_CLIPS (camera.mp4 and screen.mp4) when set, else
// written once per run with the test clip writer.
//
// Figures, 60 s recordings, run_export_comparison.sh on cores 0-3 of a shared 8-core machine (load
// 5-16 from other builds), the build before the per-track read-ahead as its baseline ("before"),
// seconds of wall time, each line one round with all four runs back to back:
//   before  ours  encoder only  ffmpeg   ours/encoder  before/encoder   user s ours/before/encoder
//   36.95  34.61     30.08       66.09       1.15          1.23          111 / 116 /  91
//   34.03  31.66     28.67       87.11       1.10          1.19          107 / 105 /  82
//   46.68  46.78     32.92       72.69       1.42          1.42          111 / 103 /  95  (load spike)
//   46.62  44.05     25.47       56.27       1.73          1.83          113 / 118 /  90  (load spike)
//   34.53  34.88     26.09       68.68       1.34          1.32          121 / 111 /  83
//   34.34  32.02     25.28       74.00       1.27          1.36          109 / 104 /  84
// One more round is left out (ours 46.66, before 29.39, encoder alone 55.14): the load swings more
// than the gap. The read-ahead takes about 4 % off the export's wall time (mean 37.3 s against
// 38.9 s before; median ours/encoder 1.31 against 1.34 before); ours/ffmpeg 0.36-0.78.
// The export is bound by the encoder: in a 20 s export the session's thread spent 11.4 s waiting
// for room in the writer, 1.8 s for the readers and 1.8 s for compositing. What is left over the
// encoder alone is processor time (decoding two tracks, compositing, the layer tree: about 25 %
// more than the encoder's), which a loaded machine turns into wall time; the rounds at load 8-12
// came in at 1.10-1.15. Going from 2 s to 6 s of movie added as much time to the export as to the
// encoder alone; the fixed part (project set-up, opening the decoders, the first frames) is about
// 1 s. The overlay hook: 4.6-5.5 ms per frame on one core.
// Taking an opaque, unscaled full-frame bottom layer as decoded (no black fill, no blend over it) took
// the frame fill and the full-frame blend out of the profile: outside the encoder, processor samples
// per encoder sample went from 0.76 to 0.60 in a 20 s export (cpu-clock, cores 0-3, load 11-21), the
// movie's frames unchanged (same decoded checksum). At load 11-16 the wall and user times of 60 s
// exports moved more with the load than with the change (rounds of ours/before: 35.0/31.9 s and
// 32.7/37.7 s, user 106/103 s and 111/103 s; seven pairs of 20 s runs in turn: user times within
// +-3 s of each other either way, about 0.2 s apart on average).
// On a quiet machine (load 3-6), cores 0-3, ours / encoder alone: 1.32 and 1.22 for the build before
// that change; 1.27 and 1.29 after it (its baseline in the same rounds 1.44 and 1.31); with each
// frame composited side by side kept on its own thread (no second split over the shared pool),
// 1.24 and 1.33 (its baseline in the same rounds 1.25 and 1.36). User seconds: 100-106 ours, 81-84
// the encoder alone; the cores idle about 6 s of 109 in ours, under 2 s of 88 for the encoder.
// Where the idle time goes (20 s exports on cores 0-3, scheduler trace): the encoder's thread waits
// for a picture 0.3-0.4 s in all, nearly all of it before the first frame (0.4-0.55 s after the
// start: 0.15 s of set-up, then opening the decoders and the first pictures); the rest comes while
// the encoder's threads wait for one another and every stage before them is held by full queues.
// The compositing threads are now kept for the whole export instead of one per frame (same decoded
// checksum): 60 s at load 6-7, ours 29.76 s, before 29.13 s, encoder alone 23.95 s (ours/encoder 1.24,
// before 1.22), within the noise. Tried at load 6-15 without a gain that stood out of the noise: the readers and
// compositing threads at nice +5 or +10 (favoured in some sets of rounds, not in others, and slower
// whenever other programs keep the cores busy), one decoding thread per track, and leaving the
// backdrop uncopied under an opaque inset (proving the video opaque reads it as much as the copy
// saves).
// Then: the picture in picture sampled in the separable two passes instead of pixel by pixel; the
// readers opened while the encoder is set up and the first frame handed over as soon as it is
// drawn; the picture-in-picture track opened and positioned up to 2 s before its first frame (its
// seek took 0.3-0.7 s on the reader's thread, holding up the frames there); the layer tree prepared
// beside the session's set-up. In 20 s exports (cores 0-3, load 5-11, perf cpu-clock) samples in
// our own code went from 3196 and 3759 to 2505 and 2668, samples outside the encoder per encoder
// sample from 0.54 and 0.57 to 0.53 and 0.53; the first frame reaches the writer 0.30-0.34 s after
// the export starts instead of 0.51-0.56 s. The movie's frames before the picture in picture keep
// their decoded checksums; those with it change by the sampler's rounding (each sample within a
// code of the four-pixel mix; 51 dB PSNR between the two movies through the encoder). 60 s rounds
// at load 4-12 (ours, before, encoder alone in s; ours/encoder, before/encoder):
//   30.93 31.56 27.24 1.14 1.16   29.05 33.05 28.58 1.02 1.16   28.33 27.97 24.84 1.14 1.13
//   28.39 30.72 21.98 1.29 1.40   33.66 29.29 27.06 1.24 1.08   28.53 33.12 29.26 0.97 1.13
//   37.33 38.88 26.32 1.42 1.48   25.91 25.81 22.02 1.18 1.17   30.03 30.85 22.73 1.32 1.36
// Ours came in under before in 6 of 9 rounds, 3 % less wall time and 2 % less user time on average:
// within the swings of the encoder alone (22-29 s) under this load. Together with the film-look
// changes of the same round, three rounds on a quieter machine (load 2-5): ours 26.68, 28.68, 25.04
// s against before 26.80, 29.42, 27.47 and the encoder alone 20.57, 25.17, 21.26; ours/encoder
// 1.30, 1.14, 1.18 (before 1.30, 1.17, 1.29); ours/ffmpeg 0.40-0.50; the overlay hook 2.8 ms.
// With four cores the encoder alone keeps them busy (user 78-95 s in 21-25 s), so every second of
// processor time the export adds (decoding both tracks, their conversion, compositing: 14-20 s
// more user time) turns into a quarter second of wall time.
// Then the backdrop is no longer copied whole before the inset is drawn over it: the first video
// drawn over it writes its opaque samples straight in and takes the backdrop's pixels only around
// them (the overlay hook from 2.07 to 1.70-1.81 ms per frame on one core). On a fresh 8-core
// machine, 11 rounds of 60 s with the build before as baseline, load 0-10, ours/encoder (before):
//   1.19 (1.25)  1.18 (1.18)  1.19 (1.21)  1.23 (1.47)  1.26 (1.26)  1.22 (1.30)
//   1.23 (1.27)  1.20 (1.25)  1.27 (1.30)  1.34 (1.36)  1.24 (1.33)
// median 1.23 (before 1.27); ours took less wall time than before in 10 rounds and tied in one;
// ours/ffmpeg 0.42-0.48. The host's speed drifts: the same build's user time ranged 96-109 s and
// the encoder alone's 79-87 s. Where the export's extra processor time goes (perf cpu-clock at
// 499 Hz, against the encoder alone): decoding the two tracks about 8 s (ffmpeg alone needs 8.0 s
// of one core for the camera's H.264), the scaler's conversion to BGRA 3.2 s, sampling the inset and
// the picture in picture 4.2 s, copies 1.9 s. Tried without a gain: a 4:2:0 to BGRA conversion of
// our own in AVX2 (0.73-0.87 ms per 1080p picture on one core against the scaler's 0.68-0.79 ms)
// and one decoding thread per track (user 98.3-103.2 s with the decoder's own choice, 98.9-101.5 s
// with one, wall within 1 s).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "Glimra/export/export_overlay_layers.h"
#include "Glimra/export/pip_exporter.h"
#include "bench/support/decoded_frames.h"
#include "bench/support/process_cpu_time.h"
#include "platform/media/asset_writer.h"
#include "tests/support/media_fixtures.h"

namespace glimra::exporter {
namespace {

namespace fs = std::filesystem;

using bench::processCpuSeconds;

double benchSeconds() {
    const char* text = std::getenv("GLIMRA_BENCH_SECONDS");
    const double seconds = text ? std::atof(text) : 60.0;
    return seconds > 1 ? seconds : 60.0;
}

// GLIMRA_BENCH_OUTPUT when set (the export's movie stays there for a later EncoderOnly run), else a
// folder of this run's own.
const fs::path& benchFolder() {
    static const fs::path folder = [] {
        if (const char* given = std::getenv("GLIMRA_BENCH_OUTPUT"))
            return fs::path(given);
        auto path = fs::temp_directory_path() / ("glimra-export-session-bench-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// The recording `name` ("camera" or "screen"): from GLIMRA_BENCH_CLIPS, else written here.
std::string recording(const std::string& name) {
    if (const char* folder = std::getenv("GLIMRA_BENCH_CLIPS"))
        return (fs::path(folder) / (name + ".mp4")).string();
    const fs::path path = benchFolder() / (name + ".mp4");
    if (!fs::exists(path)) {
        ::glimra::testing::TestClipSpec spec;
        spec.width = 1920;
        spec.height = 1080;
        spec.seconds = benchSeconds();
        if (!::glimra::testing::writeTestClip(path, spec).empty())
            return {};
    }
    return path.string();
}

model::TimelineClip wholeClip(const std::string& path, double seconds) {
    model::TimelineClip clip;
    clip.sourceURL = model::Url::fileUrl(path);
    clip.startTime = 0;
    clip.endTime = seconds;
    clip.sourceDuration = seconds;
    return clip;
}

model::TimelineProject benchProject(double seconds, const std::string& cameraPath, const std::string& screenPath) {
    model::TimelineProject project;
    project.quality = model::VideoQuality::hd1080;
    project.exportFormat = model::ExportFormat::mp4;
    model::TimelineTrack camera;
    camera.type = model::TrackType::primary;
    camera.clips = {wholeClip(cameraPath, seconds)};
    model::TimelineTrack screen;
    screen.type = model::TrackType::screen;
    screen.clips = {wholeClip(screenPath, seconds)};
    project.tracks = {camera, screen};
    project.background.style = model::VideoBackground::BackgroundStyle::gradient;
    project.background.primaryColor = "#1A1A2E";
    project.background.secondaryColor = "#3B82F6";
    project.background.gradientAngle = 0;
    project.background.insetPercent = 0.06;
    project.background.shadowEnabled = false;
    model::PiPSegment pip;
    pip.startTime = 10;
    pip.endTime = 30;
    pip.pipTrack = model::TrackType::screen;
    project.pipSegments = {pip};
    project.pipOverlayEnabled = true;
    model::TextOverlay title;
    title.text = "Glimra benchmark";
    title.startTime = 0;
    title.duration = seconds;
    title.position = {0.5, 0.1};
    title.style.fontName = "DejaVu Sans";
    title.style.fontSize = 64;
    project.textOverlays = {title};
    return project;
}

void BM_ExportTwoTracks(benchmark::State& state) {
    const double seconds = benchSeconds();
    const model::TimelineProject project = benchProject(seconds, recording("camera"), recording("screen"));
    if (project.tracks[0].clips[0].sourceURL.path().empty() || project.tracks[1].clips[0].sourceURL.path().empty()) {
        state.SkipWithError("no recordings");
        return;
    }
    const std::string output = (benchFolder() / "export.mp4").string();
    const std::atomic<bool> cancelled{false};
    for (auto _ : state) {
        PiPExporter exporter(project);
        if (const editor::ExportOutcome failed = exporter.exportTo(output, {}, cancelled)) {
            state.SkipWithError(("the export failed: " + failed->description).c_str());
            return;
        }
    }
    state.counters["movie_seconds"] = seconds;
}
BENCHMARK(BM_ExportTwoTracks)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_EncoderOnly(benchmark::State& state) {
    const double seconds = benchSeconds();
    // The export's own frames when it has run, else the camera recording's.
    std::string source = (benchFolder() / "export.mp4").string();
    if (!fs::exists(source))
        source = recording("camera");
    const std::vector<graphics::Frame> frames = bench::decodedFrames(source, 60);
    if (frames.empty()) {
        state.SkipWithError("no frames to encode");
        return;
    }
    const int frameCount = static_cast<int>(seconds * 30);
    constexpr int kAudioBlock = 1024;
    std::vector<float> tone(static_cast<size_t>(kAudioBlock) * 2, 0.1f);
    for (auto _ : state) {
        media::AssetWriterSettings settings;
        settings.path = (benchFolder() / "encoder-only.mp4").string();
        settings.container = media::ContainerKind::Mp4;
        settings.sessionStart = MediaTime::zero();
        media::VideoEncoderSettings video;
        video.size = {1920, 1080};
        video.frameRate = 30;
        video.crf = 18;
        video.preset = "medium";
        settings.video = video;
        settings.audio = media::AudioEncoderSettings{48000, 2, 256000};
        auto writer = media::AssetWriter::create(settings);
        if (!writer) {
            state.SkipWithError("the writer could not be made");
            return;
        }
        int64_t audioAt = 0;
        for (int i = 0; i < frameCount; ++i) {
            const MediaTime time{i, 30};
            while (!writer.value()->isReadyForMoreData(media::TrackKind::Video))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            writer.value()->appendVideo(frames[static_cast<size_t>(i) % frames.size()], time);
            for (const int64_t until = (static_cast<int64_t>(i) + 1) * 1600; audioAt < until; audioAt += kAudioBlock) {
                while (!writer.value()->isReadyForMoreData(media::TrackKind::Audio))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                writer.value()->appendAudio(tone.data(), kAudioBlock, {audioAt, 48000});
            }
        }
        if (writer.value()->finish() != media::MediaError::None) {
            state.SkipWithError("the writer failed");
            return;
        }
    }
    state.counters["movie_seconds"] = seconds;
}
BENCHMARK(BM_EncoderOnly)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_OverlayHook(benchmark::State& state) {
    // Only the layer tree is drawn: the recordings are never opened.
    model::TimelineProject project = benchProject(60, "camera.mp4", "screen.mp4");
    project.cursorHighlight.enabled = true;
    for (int i = 0; i < 60; ++i) {
        project.cursorEvents.push_back(
            {static_cast<double>(i),
             {0.1 + 0.013 * i, 0.2 + 0.01 * i},
             i % 3 == 0 ? model::CursorEvent::EventType::click : model::CursorEvent::EventType::keypress});
    }
    ExportState prepared{project, "unused.mp4"};
    const composition::TrackId track = *prepared.composition->addTrack(composition::MediaType::Video, 1);
    if (!prepared.composition->insertTimeRange(track, "unused.mov", 0, {MediaTime::zero(), MediaTime::fromSeconds(60)},
                                               MediaTime::zero())) {
        state.SkipWithError("no composition");
        return;
    }
    prepared.renderSize = {1920, 1080};
    prepared.flags = decideFlags(project, true, false);
    prepareOverlayBackground(prepared, {});
    attachOverlayLayers(prepared);
    if (!prepared.videoComposition.overlay) {
        state.SkipWithError("no overlay hook");
        return;
    }
    graphics::Frame video = graphics::Frame::allocate(1920, 1080);
    video.fill(0xFF405060u);
    int64_t frame = 0;
    const double processBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state) {
        graphics::Frame output = video;
        prepared.videoComposition.overlay(output, {frame++ % 1800, 30});
        benchmark::DoNotOptimize(output.pixels());
    }
    const double frames = static_cast<double>(state.iterations());
    // Every thread of the process: the drawing is split over the graphics worker pool.
    state.counters["cpu_ms_per_frame"] = (processCpuSeconds() - processBefore) * 1000 / frames;
    state.counters["ms_per_frame"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore).count() / frames;
}
BENCHMARK(BM_OverlayHook)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace glimra::exporter
