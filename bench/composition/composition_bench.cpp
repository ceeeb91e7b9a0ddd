// Export and preview throughput of a two-track composition: a full-frame 1080p30 track under a
// picture-in-picture track that slides across the picture over 20 seconds.
//
// Sources come from GLIMRA_BENCH_CLIPS (main.mp4 and pip.mp4, as run_comparison.sh makes them)
// or are written once into the system temporary folder.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "platform/composition/export_session.h"
#include "platform/composition/video_renderer.h"
#include "platform/graphics/parallel.h"
#include "platform/media/asset_writer.h"

namespace {

using namespace glimra;
using namespace glimra::composition;
namespace fs = std::filesystem;

// Sets the clip length, the composition range and the frame count behind the export's fps. The
// preview benchmark has the matching 600 frames (20 s at 30 fps) written out, so change both
// together.
constexpr double kSeconds = 20.0;
constexpr int kWidth = 1920, kHeight = 1080;

// Encodes 600 synthetic frames with matching sound. Each pass appends one picture and the 1600
// stereo samples that last as long (48000 / 30), so both tracks advance in step: at i = 3 the
// picture is at 3/30 s and the sound at 4800/48000 s, both 0.1 s.
void writeClip(const fs::path& path, uint32_t tint) {
    media::AssetWriterSettings settings;
    settings.path = path.string();
    media::VideoEncoderSettings video;
    video.size = {kWidth, kHeight};
    video.frameRate = 30;
    settings.video = video;
    settings.audio = media::AudioEncoderSettings{};
    settings.sessionStart = MediaTime::zero();
    auto writer = media::AssetWriter::create(settings);
    if (!writer)
        return;
    std::vector<float> audio(1600 * 2);
    for (int i = 0; i < static_cast<int>(kSeconds * 30); ++i) {
        graphics::Frame frame = graphics::Frame::allocate(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            uint32_t* row = frame.row(y);
            // The tint fills the red byte, while green and blue are gradients that shift by 8 and
            // 4 per frame, so every picture differs from the one before. At i = 3, x = 10 the
            // green byte is 10 + 24 = 34.
            for (int x = 0; x < kWidth; ++x)
                row[x] = 0xFF000000u | tint | (((x + i * 8) & 0xFF) << 8) | ((y + i * 4) & 0xFF);
        }
        // The writer takes data at its own pace, so wait for room before each append; the audio
        // track is polled separately below.
        while (!(*writer)->isReadyForMoreData())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (*writer)->appendVideo(frame, MediaTime{i, 30});
        // The phase counts samples from the start of the clip, not of the chunk, so the tone
        // (about 440 Hz) runs on without a jump between chunks.
        for (int s = 0; s < 1600; ++s)
            audio[2 * s] = audio[2 * s + 1] = 0.2f * std::sin((i * 1600 + s) * 0.0576f);
        while (!(*writer)->isReadyForMoreData(media::TrackKind::Audio))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (*writer)->appendAudio(audio.data(), 1600, MediaTime{i * 1600, 48000});
    }
    (void)(*writer)->finish();
}

fs::path clipFolder() {
    // A given folder is returned as it is: nothing is generated there.
    if (const char* given = std::getenv("GLIMRA_BENCH_CLIPS"))
        return given;
    const fs::path folder = fs::temp_directory_path() / "glimra_bench_composition";
    fs::create_directories(folder);
    // Only the file's existence is checked, so after changing writeClip delete the old clips, or
    // they will be used again. The tints differ in red, 0x40 against 0xC0, which tells the two
    // pictures apart.
    if (!fs::exists(folder / "main.mp4"))
        writeClip(folder / "main.mp4", 0x00400000);
    if (!fs::exists(folder / "pip.mp4"))
        writeClip(folder / "pip.mp4", 0x00C00000);
    return folder;
}

// Puts both pictures and the main clip's sound over the same 20 seconds. The main video track is
// added first and the small one second, in line with the track numbers 1 and 2 that makeVideo
// uses; keep the two in step.
std::shared_ptr<Composition> makeComposition() {
    const fs::path folder = clipFolder();
    auto c = std::make_shared<Composition>();
    const MediaTimeRange range{MediaTime::zero(), MediaTime::fromSeconds(kSeconds)};
    (void)c->insertTimeRange(*c->addTrack(MediaType::Video), (folder / "main.mp4").string(), -1, range,
                             MediaTime::zero());
    (void)c->insertTimeRange(*c->addTrack(MediaType::Video), (folder / "pip.mp4").string(), -1, range,
                             MediaTime::zero());
    (void)c->insertTimeRange(*c->addTrack(MediaType::Audio), (folder / "main.mp4").string(), -1, range,
                             MediaTime::zero());
    return c;
}

// The picture-in-picture is a quarter of the width and slides from the top-left to the
// bottom-right corner; `scale` maps 1080p coordinates to the render size.
std::shared_ptr<VideoComposition> makeVideo(const Composition& c, media::PixelSize size) {
    const double scale = double(size.width) / kWidth;
    auto v = std::make_shared<VideoComposition>();
    v->renderSize = size;
    v->frameDuration = {1, 30};
    VideoInstruction instruction{{MediaTime::zero(), c.duration()}};
    LayerInstruction pip(2);
    const double s = 0.25 * scale;
    // The ramp keeps the size and moves only the offset, with a margin of 40 at 1080p. The end
    // point there is x = 1920 - 40 - 480 = 1400 and y = 1080 - 40 - 270 = 770; at 1280x720 the
    // scale of 2/3 makes it about 933 and 513.
    pip.setTransformRamp({s, 0, 0, s, 40 * scale, 40 * scale},
                         {s, 0, 0, s, (kWidth - 40 - kWidth / 4) * scale, (kHeight - 40 - kHeight / 4) * scale},
                         {MediaTime::zero(), c.duration()});
    LayerInstruction full(1);
    full.setTransform({scale, 0, 0, scale, 0, 0}, MediaTime::zero());
    instruction.layers = {pip, full};
    v->instructions = {instruction};
    return v;
}

void BM_Export1080pHighestQuality(benchmark::State& state) {
    // Built ahead of the loop, so writing missing clips is not part of the measured time.
    auto composition = makeComposition();
    const fs::path output = fs::temp_directory_path() / "glimra_bench_export.mp4";
    for (auto _ : state) {
        ExportSession session(composition);
        session.setVideoComposition(makeVideo(*composition, {kWidth, kHeight}));
        session.setOutputPath(output.string());
        const auto start = std::chrono::steady_clock::now();
        session.exportSynchronously();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (session.status() != ExportStatus::Completed)
            state.SkipWithError("export failed");
        // Frames of the composition per second of wall time: an export that takes 4 s gives 600 /
        // 4 = 150.
        state.counters["fps"] = kSeconds * 30 / seconds;
        state.counters["seconds"] = seconds;
    }
}
BENCHMARK(BM_Export1080pHighestQuality)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Sequential preview frames at 1280x720; the argument is the thread count for compositing.
void BM_Preview720p(benchmark::State& state) {
    // This setting outlives the benchmark's own objects, hence the reset to 0 at the end, which
    // keeps a count of 2 from carrying over into a later run.
    graphics::setParallelThreadCount(static_cast<int>(state.range(0)));
    auto composition = makeComposition();
    VideoRenderer renderer(composition, makeVideo(*composition, {1280, 720}));
    int64_t frame = 0;
    for (auto _ : state) {
        // Wraps at the end of the 20 s composition. The 300 registered iterations stop at frame
        // 299, just short of 10 s.
        auto rendered = renderer.renderFrame(MediaTime{frame % 600, 30});
        if (!rendered)
            state.SkipWithError("render failed");
        benchmark::DoNotOptimize(rendered->pixels());
        ++frame;
    }
    // kIsRate divides the frame count by the elapsed time, which is wall time because of
    // UseRealTime below.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frame), benchmark::Counter::kIsRate);
    graphics::setParallelThreadCount(0);
}
BENCHMARK(BM_Preview720p)->Arg(2)->Arg(0)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
