// Rebuild latency of the live preview on a three-track 1080p project (camera with its sound,
// screen, second camera), from the edit to the first frame or sound buffer that shows it:
//   structural: a clip moved, measured after the 120 ms debounce to the new player's first frame
//               (target 260 ms);
//   visual:     a background change swapped onto the playing item, to its next frame (target 85 ms);
//   audio:      a mute swapped onto the playing item, to the next sound buffer (target 50 ms).
// Runs on the production dispatcher; sound goes to the sound server when one answers, else to an
// output in memory that the player's clock pulls.
//
// The structural figure is taken paused: while playing, the replaced player's own frames during the
// debounce were counted as the new player's. It starts once the project's first picture is shown
// and the player has settled, and edits come half a second apart: the first rebuild used to race
// the opening player's own first frames and read-ahead, which had every decoder busy, and counted
// that start-up as a rebuild (one edit of 1-2 s in every run).
//
// Figures (8 cores, taskset 0-7, load average 8-17 from other builds; before = 75fcbf8, after =
// 148ebcb, run back to back): structural, paused: 1216 and 1069 ms before, 577 and 568 ms
// after; new player to first frame (playing): 56.6 ms before, 15.3 ms after; visual hot swap
// 34.0 ms before, 15.5 ms after; audio hot swap 15.5 ms before, 9.9 ms after.
//
// Figures (8 cores, load average 8.2-10.5; before = 148ebcb's code with this benchmark, after =
// this change: the new player takes over the old one's decoders and output frames, and the build
// describes each file version once; two pairs back to back): structural mean 98.5 and 141 ms
// before, 94.1 and 91.1 ms after; median 96.8 and 102 ms before, 76.9 and 89.4 ms after; worst
// 219 and 642 ms before, 217 and 173 ms after; of which the media build 17-21 ms before and
// 0.7-1.0 ms after. A third pair at load 8.3-9.5: mean 153 and 114 ms before, 99.5 and 71.1 ms
// after. The old form of the structural benchmark (no settling, edits back to back) gave 475 ms
// at load 13.6 on 148ebcb, most of it its first edit. Hot swaps, which this change leaves alone:
// visual 19.2 and 5.2 ms before, 14.8 and 21.2 ms after; audio 9.4 and 13.5 ms before, 12.0 and
// 14.7 ms after. A new player's first frame next to the paused one in place: median 6.4 ms, the
// first of them about a second (its decoders are its own).

// The clips come from GLIMRA_BENCH_CLIPS (camera.mp4, screen.mp4, second.mp4); without it they
// are written once into the temporary folder.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/preview/live_preview.h"
#include "platform/audio/pulse_audio_output.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/foundation/log.h"
#include "tests/support/media_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace glimra;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Edits come at a person's pace, not back to back: the player a rebuild installs settles (shows
// its picture, prepares the next ones) before the next edit.
constexpr std::chrono::milliseconds kBetweenEdits{500};

// 4 s of 1080p30 bars, with a tone when asked.
testing::TestClipSpec clipSpec(bool withSound) {
    return {.width = 1920, .height = 1080, .frameRate = 30, .seconds = 4.0, .audio = withSound, .toneAmplitude = 0.3};
}

fs::path clipFolder() {
    if (const char* given = std::getenv("GLIMRA_BENCH_CLIPS"))
        return given;
    const fs::path folder = fs::temp_directory_path() / "glimra_bench_live_preview";
    fs::create_directories(folder);
    if (!fs::exists(folder / "camera.mp4"))
        (void)testing::writeTestClip(folder / "camera.mp4", clipSpec(true));
    if (!fs::exists(folder / "screen.mp4"))
        (void)testing::writeTestClip(folder / "screen.mp4", clipSpec(false));
    if (!fs::exists(folder / "second.mp4"))
        (void)testing::writeTestClip(folder / "second.mp4", clipSpec(false));
    return folder;
}

model::TimelineTrack track(model::TrackType type, const fs::path& file) {
    model::TimelineClip clip;
    clip.sourceURL = model::Url::fileUrl(file.string());
    clip.endTime = 4;
    clip.sourceDuration = 4;
    model::TimelineTrack t;
    t.type = type;
    t.clips = {clip};
    return t;
}

// When the frames arrive.
class TimingSink : public composition::VideoSink {
public:
    void present(const graphics::Frame&, const MediaTime&) override {
        last.store(Clock::now().time_since_epoch().count());
    }
    std::atomic<Clock::rep> last{0};
};

// Passes the output through and notes when it last asked for sound.
class TimingOutput : public audio::AudioOutput {
public:
    TimingOutput(std::unique_ptr<audio::AudioOutput> inner, std::atomic<Clock::rep>& pulled)
        : inner_(std::move(inner)), pulled_(pulled) {}
    const audio::AudioOutputFormat& format() const override { return inner_->format(); }
    bool start(RenderCallback render) override {
        return inner_->start([this, render = std::move(render)](float* samples, int frames) {
            render(samples, frames);
            pulled_.store(Clock::now().time_since_epoch().count());
        });
    }
    void stop() override { inner_->stop(); }
    void setPaused(bool paused) override { inner_->setPaused(paused); }
    void flush() override { inner_->flush(); }
    int64_t framesPlayed() const override { return inner_->framesPlayed(); }

private:
    std::unique_ptr<audio::AudioOutput> inner_;
    std::atomic<Clock::rep>& pulled_;
};

// The editor and its live preview on the production dispatcher, playing.
struct LiveSession {
    LiveSession() : dispatcher(mainLoop), store(dispatcher, model::ProjectFolders(fs::temp_directory_path())) {
        const fs::path folder = clipFolder();
        model::TimelineProject project = model::TimelineProject::makeNew("Bench");
        project.tracks = {track(model::TrackType::primary, folder / "camera.mp4"),
                          track(model::TrackType::screen, folder / "screen.mp4"),
                          track(model::TrackType::secondary, folder / "second.mp4")};
        project.layout.arrangement = model::Arrangement::sideBySide;
        editor = std::make_unique<editor::TimelineEditor>(dispatcher, project,
                                                          editor::TimelineEditorOptions{&notifications, {}, &store});
        preview::LivePreviewOptions options;
        options.videoSink = &sink;
        const bool server = audio::PulseAudioOutput::serverAvailable(500ms);
        options.audioOutputFactory = [this, server](const std::optional<std::string>& device,
                                                    std::chrono::milliseconds buffer) {
            std::unique_ptr<audio::AudioOutput> inner =
                server
                    ? composition::pulseAudioOutputFactory()(device, buffer)
                    : std::make_unique<audio::MemoryAudioOutput>(dispatcher.clock(), audio::AudioOutputFormat{}, false);
            return std::make_unique<TimingOutput>(std::move(inner), pulled);
        };
        // The media half, timed from its start to its answer on the main queue.
        options.buildMedia = [this](model::TimelineProject project, dispatch::CancellationToken cancel,
                                    preview::PreviewMediaCompositionBuildDone done) {
            const Clock::time_point started = Clock::now();
            return preview::buildPreviewMediaCompositionInBackground(
                std::move(project), preview::PreviewMediaBuildContext{dispatcher, std::move(cancel)},
                [this, started, done = std::move(done)](preview::PreviewMediaCompositionBuildOutcome outcome) {
                    mediaSeconds += std::chrono::duration<double>(Clock::now() - started).count();
                    done(std::move(outcome));
                });
        };
        auto preview = std::make_unique<preview::LivePreview>(*editor, dispatcher, std::move(options));
        live = preview.get();
        editor->setPreviewController(std::move(preview));
        (void)rebuild(editor::PreviewRebuildReason::structural);
        editor->playback().togglePlayback();
    }

    bool waitFor(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + 30s;
        while (!done() && Clock::now() < deadline) {
            mainLoop.runPending();
            std::this_thread::sleep_for(200us);
        }
        return done();
    }
    bool rebuild(editor::PreviewRebuildReason reason) {
        bool built = false;
        editor->schedulePreviewRebuild(reason, [&built] { built = true; });
        return waitFor([&built] { return built; });
    }
    // Paused, so that the frames counted come from a new player, not the one in place; and as the
    // project is when opened: its first picture shown and the player settled, as before an edit.
    void pauseAndSettle() {
        if (editor->playback().isPlaying().value())
            editor->playback().togglePlayback();
        waitFor([&] { return !editor->playback().isPlaying().value(); });
        waitFor([&] { return sink.last.load() != 0; });
        settle(kBetweenEdits);
    }
    // Keeps the main loop turning for a while.
    void settle(std::chrono::milliseconds time) {
        const auto until = Clock::now() + time;
        waitFor([until] { return Clock::now() >= until; });
    }
    // Seconds from `from` to the first moment `stamp` moved past it.
    double secondsUntil(const std::atomic<Clock::rep>& stamp, Clock::time_point from) {
        const Clock::rep start = from.time_since_epoch().count();
        if (!waitFor([&] { return stamp.load() > start; }))
            return -1;
        return std::chrono::duration<double>(Clock::duration(stamp.load() - start)).count();
    }

    dispatch::RunLoopMainExecutor mainLoop;
    dispatch::RealDispatcher dispatcher;
    NotificationCenter notifications;
    model::ProjectManager store;
    TimingSink sink;
    std::atomic<Clock::rep> pulled{0};
    double mediaSeconds = 0;
    std::unique_ptr<editor::TimelineEditor> editor;
    preview::LivePreview* live = nullptr;
};

void reportLatency(benchmark::State& state, double seconds) {
    if (seconds < 0) {
        state.SkipWithError("the change never showed");
        return;
    }
    state.SetIterationTime(seconds);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Structural: from the end of the debounce to the new player's first frame.
void BM_StructuralRebuild(benchmark::State& state) {
    setLogWriter([](LogStream, std::string_view) {});
    LiveSession session;
    session.pauseAndSettle();
    session.mediaSeconds = 0;
    double offset = 0;
    double built = 0;
    std::vector<double> shownMs;
    for (auto _ : state) {
        offset = offset > 0 ? 0 : 0.04;
        session.editor->changeProjectWithoutUndo(
            [offset](model::TimelineProject& p) { p.tracks[2].clips[0].startTime = offset; });
        const Clock::time_point requested = Clock::now();
        if (!session.rebuild(editor::PreviewRebuildReason::structural))
            return state.SkipWithError("the build never ended");
        built += std::chrono::duration<double>(Clock::now() - requested).count() - 0.120;
        const double shown = session.secondsUntil(session.sink.last, requested);
        reportLatency(state, shown - 0.120);
        shownMs.push_back((shown - 0.120) * 1000);
        session.settle(kBetweenEdits);
    }
    // The part spent until the new player was installed, the rest being its first frame.
    state.counters["installed_ms"] = benchmark::Counter(built * 1000 / double(state.iterations()));
    // Of which the media build, on its worker queue.
    state.counters["media_ms"] = benchmark::Counter(session.mediaSeconds * 1000 / double(state.iterations()));
    state.counters["median_ms"] = median(shownMs);
    state.counters["worst_ms"] = shownMs.empty() ? 0 : *std::max_element(shownMs.begin(), shownMs.end());
}
BENCHMARK(BM_StructuralRebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// For comparison: a new player for the composition in place, from its creation to its first frame
// (each taking over the decoders of the one before).
void BM_NewPlayerFirstFrame(benchmark::State& state) {
    setLogWriter([](LogStream, std::string_view) {});
    LiveSession session;
    session.pauseAndSettle();
    const auto composition = session.live->previewComposition();
    std::vector<double> shownMs;
    for (auto _ : state) {
        const Clock::time_point made = Clock::now();
        auto player = session.live->makePlayer(std::make_shared<composition::PlayerItem>(composition));
        const double shown = session.secondsUntil(session.sink.last, made);
        reportLatency(state, shown);
        shownMs.push_back(shown * 1000);
        session.mainLoop.runPending();
    }
    // The first one opens decoders of its own: the player in place holds the others.
    state.counters["median_ms"] = median(shownMs);
}
BENCHMARK(BM_NewPlayerFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Visual: the swap onto the playing item to its next frame.
void BM_VisualHotSwap(benchmark::State& state) {
    setLogWriter([](LogStream, std::string_view) {});
    LiveSession session;
    bool solid = false;
    for (auto _ : state) {
        solid = !solid;
        session.editor->changeProjectWithoutUndo([solid](model::TimelineProject& p) {
            p.background.style =
                solid ? model::VideoBackground::BackgroundStyle::solid : model::VideoBackground::BackgroundStyle::none;
        });
        const Clock::time_point edited = Clock::now();
        if (!session.live->hotSwapVideoComposition())
            return state.SkipWithError("the visual hot swap refused");
        reportLatency(state, session.secondsUntil(session.sink.last, edited));
    }
}
BENCHMARK(BM_VisualHotSwap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Audio: the swap onto the playing item to the next sound buffer.
void BM_AudioHotSwap(benchmark::State& state) {
    setLogWriter([](LogStream, std::string_view) {});
    LiveSession session;
    bool muted = false;
    for (auto _ : state) {
        muted = !muted;
        session.editor->changeProjectWithoutUndo([muted](model::TimelineProject& p) { p.tracks[0].isMuted = muted; });
        const Clock::time_point edited = Clock::now();
        if (!session.live->hotSwapAudioMix())
            return state.SkipWithError("the audio hot swap refused");
        reportLatency(state, session.secondsUntil(session.pulled, edited));
    }
}
BENCHMARK(BM_AudioHotSwap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
