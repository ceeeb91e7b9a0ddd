// The export operation's own cost, before any frame is encoded, and its sound.
//
// PrepareStages: every stage up to the video composition for a 200-clip project over 20 files (a
// camera and a screen track of 100 clips each, each file shown by ten clips), with the media
// layer's probe and the audio-track presence check the preview shares. Goal: under 300 ms, each
// file opened once by the export's probe cache ("opens_per_file" 1.0); the presence check opens a
// file again for every clip with sound.
//
// ExportMix: 10 s of a three-track export mix, every track through the voice chain, rendered
// offline in blocks of 1024 frames on the calling thread. Goal: "realtime" at least 50.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "Glimra/export/export_audio_lookup.h"
#include "Glimra/export/pip_exporter.h"
#include "Glimra/preview/audio_fx_tap.h"
#include "platform/composition/audio_renderer.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "tests/support/media_fixtures.h"

namespace glimra::exporter {
namespace {

namespace fs = std::filesystem;

const fs::path& benchFolder() {
    static const fs::path folder = [] {
        auto path = fs::temp_directory_path() / ("glimra-export-bench-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// A small clip with a tone, written once per run.
std::string clipFile(const std::string& name, double seconds, bool video = true) {
    const fs::path path = benchFolder() / name;
    if (!fs::exists(path)) {
        ::glimra::testing::TestClipSpec spec;
        spec.seconds = seconds;
        spec.video = video;
        if (!::glimra::testing::writeTestClip(path, spec).empty())
            return {};
    }
    return path.string();
}

model::TimelineClip clipAt(const std::string& path, double start) {
    model::TimelineClip clip;
    clip.sourceURL = model::Url::fileUrl(path);
    clip.startTime = start;
    clip.endTime = start + 1;
    clip.sourceDuration = 1;
    return clip;
}

model::TimelineProject twoHundredClips(const std::vector<std::string>& files) {
    model::TimelineProject project;
    model::TimelineTrack camera;
    camera.type = model::TrackType::primary;
    model::TimelineTrack screen;
    screen.type = model::TrackType::screen;
    for (int i = 0; i < 100; ++i) {
        camera.clips.push_back(clipAt(files[i % 10], i));
        screen.clips.push_back(clipAt(files[10 + i % 10], i));
    }
    project.tracks = {camera, screen};
    project.layout.arrangement = model::Arrangement::sideBySide;
    return project;
}

void BM_PrepareStages(benchmark::State& state) {
    std::vector<std::string> files;
    for (int i = 0; i < 20; ++i)
        files.push_back(clipFile("clip" + std::to_string(i) + ".mov", 1.0));
    for (const std::string& file : files) {
        if (file.empty()) {
            state.SkipWithError("could not write the clips");
            return;
        }
    }
    const model::TimelineProject project = twoHundredClips(files);
    dispatch::RunLoopMainExecutor mainExecutor;
    dispatch::RealDispatcher dispatcher(mainExecutor);
    const auto stopped = std::make_shared<std::atomic<bool>>(false);
    const std::atomic<bool> cancelled{false};
    int opens = 0;
    for (auto _ : state) {
        ExportServices services;
        services.audioTrackLookup = presenceCheckedAudioLookup(dispatcher, {}, stopped);
        PiPExporter exporter(project, services);
        ExportState prepared{exporter.project(), (benchFolder() / "out.mp4").string()};
        if (exporter.prepare(prepared, cancelled)) {
            state.SkipWithError("the stages failed");
            return;
        }
        opens = exporter.probeCount();
        benchmark::DoNotOptimize(prepared);
    }
    state.counters["opens_per_file"] = opens / 20.0;
}
BENCHMARK(BM_PrepareStages)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ExportMix(benchmark::State& state) {
    constexpr double kSeconds = 10;
    constexpr int kBlock = 1024;
    const std::string tone = clipFile("tone.m4a", kSeconds, false);
    if (tone.empty()) {
        state.SkipWithError("could not write the sound");
        return;
    }
    auto composition = std::make_shared<composition::Composition>();
    auto mix = std::make_shared<composition::AudioMix>();
    model::AudioFXSettings chain;
    chain.isEnabled = true;
    chain.highPassHz = 80;
    chain.lowGainDB = 3;
    chain.midGainDB = 2;
    chain.highGainDB = 2;
    chain.compressionAmount = 0.5f;
    for (int i = 0; i < 3; ++i) {
        const auto id = composition->addTrack(composition::MediaType::Audio);
        if (!id || !composition->insertTimeRange(*id, tone, -1, {MediaTime::zero(), MediaTime::fromSeconds(kSeconds)},
                                                 MediaTime::zero())) {
            state.SkipWithError("could not build the mix");
            return;
        }
        composition::AudioMixInput input{*id, composition::TimedValue<float>{1.0f}, nullptr};
        input.volume.setValue(0.8f, MediaTime::zero());
        input.tap = preview::makeTrackAudioFXTap(chain, Uuid::random());
        mix->inputs.push_back(input);
    }
    const int frames = static_cast<int>(kSeconds * 48000);
    std::vector<float> block(static_cast<size_t>(kBlock) * 2);
    double renderSeconds = 0;
    for (auto _ : state) {
        composition::AudioRenderer renderer(composition, mix);
        const auto started = std::chrono::steady_clock::now();
        for (int done = 0; done < frames; done += kBlock) {
            if (!renderer.render(block.data(), kBlock)) {
                state.SkipWithError("rendering failed");
                return;
            }
        }
        renderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["realtime"] = kSeconds * static_cast<double>(state.iterations()) / renderSeconds;
}
BENCHMARK(BM_ExportMix)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::exporter
