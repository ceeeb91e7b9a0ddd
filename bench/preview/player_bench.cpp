// The preview player against the clock:
//  - SeekToFirstFrame: from a seek into a 1080p30 clip with a key frame every 2 s to the player's
//    first frame of the new time, paused; median and worst over seeks spread across the key-frame
//    interval, next to the ffmpeg command line decoding one frame at the same times of the same file.
//  - SideBySidePlayback: 60 s of two 1080p30 tracks side by side at 1280 x 720, played in real time;
//    counts the frames of the 30 fps grid that never reached the sink. With a sound server (PULSE_SERVER)
//    the sound plays too and is the clock.
//  - SideBySideRender: the time to render one output frame of that composition, frame after frame.
// run_player.sh runs them on 8, 2 and 1 cores (taskset).
//
// Figures (run_player.sh with GLIMRA_BENCH_SECONDS=30, load average 15-24 from other builds,
// before = 75fcbf8 and after this change back to back; wall-clock figures swing 2x from run to run
// at this load): seek median 113 / 154 ms and worst 351 / 337 ms (ffmpeg command line 1276 /
// 1551 ms median in the same runs); dropped frames on 8 cores 0.33 / 2.33 % in that run and
// 0.22 / 0.11 % in a second pair, on 2 cores 0.56 / 0.56 % and 0.00 / 0.00 %; render median
// 11.0 / 8.6 ms on 8 cores (p99 160 / 60), 10.9 / 9.9 ms on 2 cores (p99 93 / 26), 15.6 / 13.8 ms on
// one core. Reading on without converting makes a seek forward within a group of pictures cheap:
// eight seeks 2 s apart cost 270-470 ms each before and 60-190 ms after (same machine, same load).
//
// Figures (run_player.sh with GLIMRA_BENCH_SECONDS=30, no sound server, load average 9-14; before
// = 148ebcb, after = the change that lets a new player take over the old one's decoders and output
// frames, which one player alone does not feel; two pairs back to back): seek median 97.9 and
// 97.0 ms before, 69.6 and 115 ms after, worst 206 and 214 ms before, 168 and 245 ms after (ffmpeg
// command line 678-875 ms median in the same runs); no frame dropped on 8 or on 2 cores in any of
// the four runs; render median 4.3 and 8.1 ms before, 7.6 and 5.5 ms after on 8 cores, 7.3 and
// 11.3 / 8.1 and 8.5 ms on 2 cores, 10.6 and 22.3 / 11.5 and 15.0 ms on one core. The decoders'
// own thread count was tried too: at 2 or 4 threads instead of one per core a seek took 95-130 ms
// (median) against 67-94 ms, so they keep the decoder's choice.
//
// Clips come from GLIMRA_BENCH_CLIPS (seek.mp4, camera.mp4, screen.mp4) or are made once with the
// ffmpeg command line into the system temporary folder.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/audio/pulse_audio_output.h"
#include "platform/composition/player.h"
#include "platform/composition/video_renderer.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/foundation/process_runner.h"

namespace {

using namespace glimra;
using namespace glimra::composition;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kFfmpeg = "/usr/bin/ffmpeg";
constexpr int kFrameRate = 30;
constexpr double kSeekClipSeconds = 20;
constexpr double kPlaybackSeconds = 60;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 1080p30 moving test pictures with a tone, H.264 with a key frame every 2 s and no others.
bool makeClip(const fs::path& path, double seconds, const char* pattern) {
    if (fs::exists(path))
        return true;
    const std::string length = std::to_string(seconds);
    const auto outcome = runProcess({kFfmpeg,
                                     {"-hide_banner",
                                      "-loglevel",
                                      "error",
                                      "-y",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      std::string(pattern) + "=size=1920x1080:rate=30:duration=" + length,
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "sine=frequency=440:sample_rate=48000:duration=" + length,
                                      "-c:v",
                                      "libx264",
                                      "-preset",
                                      "veryfast",
                                      "-crf",
                                      "20",
                                      "-g",
                                      "60",
                                      "-keyint_min",
                                      "60",
                                      "-sc_threshold",
                                      "0",
                                      "-pix_fmt",
                                      "yuv420p",
                                      "-c:a",
                                      "aac",
                                      "-ac",
                                      "2",
                                      path.string()}});
    return outcome.ok() && outcome->exitStatus == 0;
}

fs::path clipFolder() {
    if (const char* given = std::getenv("GLIMRA_BENCH_CLIPS"))
        return given;
    const fs::path folder = fs::temp_directory_path() / "glimra_bench_preview_player";
    fs::create_directories(folder);
    makeClip(folder / "seek.mp4", kSeekClipSeconds, "testsrc2");
    makeClip(folder / "camera.mp4", kPlaybackSeconds + 2, "testsrc2");
    makeClip(folder / "screen.mp4", kPlaybackSeconds + 2, "testsrc");
    return folder;
}

// Remembers what reached the screen and wakes a waiting benchmark.
class RecordingSink final : public VideoSink {
public:
    void present(const graphics::Frame&, const MediaTime& time) override {
        std::lock_guard lock(mutex_);
        presented_.insert(time);
        last_ = time;
        changed_.notify_all();
    }

    // Waits until the frame of `time` is presented; false after the timeout.
    bool waitFor(const MediaTime& time, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return last_ == time; });
    }

    std::set<MediaTime> presented() const {
        std::lock_guard lock(mutex_);
        return presented_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<MediaTime> presented_;
    MediaTime last_ = MediaTime::invalid();
};

// A dispatcher whose main loop runs on a thread of its own, so that the benchmark thread may block.
struct PlayerHost {
    PlayerHost() {
        std::promise<void> ready;
        mainThread = std::thread([this, &ready] {
            executor = std::make_unique<dispatch::RunLoopMainExecutor>();
            dispatcher = std::make_unique<dispatch::RealDispatcher>(*executor);
            ready.set_value();
            executor->run();
        });
        ready.get_future().wait();
    }
    ~PlayerHost() {
        onMain([this] { player.reset(); });
        executor->quit();
        mainThread.join();
        dispatcher.reset();
        executor.reset();
    }

    // Runs the work on the main thread and waits for it.
    void onMain(std::function<void()> work) {
        std::promise<void> done;
        dispatcher->mainQueue().async([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    std::unique_ptr<dispatch::RunLoopMainExecutor> executor;
    std::unique_ptr<dispatch::RealDispatcher> dispatcher;
    std::unique_ptr<Player> player;
    std::thread mainThread;
};

std::shared_ptr<Composition> singleClip(const fs::path& file, double seconds) {
    auto c = std::make_shared<Composition>();
    const auto video = c->addTrack(MediaType::Video);
    c->track(*video)->naturalSize = {1920, 1080};
    (void)c->insertTimeRange(*video, file.string(), -1, {MediaTime::zero(), MediaTime::fromSeconds(seconds)},
                             MediaTime::zero());
    return c;
}

// Times spread over the key-frame interval: just after a key frame, midway, and just before the next.
std::vector<double> seekTargets() {
    std::vector<double> targets;
    for (int gop = 1; gop < 9; ++gop) {
        for (double offset : {0.1, 0.7, 1.3, 1.96})
            targets.push_back(gop * 2.0 + offset);
    }
    std::sort(targets.begin(), targets.end(), [](double a, double b) {
        // A fixed shuffle so that no seek reads on from the one before.
        return std::hash<double>{}(a) < std::hash<double>{}(b);
    });
    return targets;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void SeekToFirstFrame(benchmark::State& state) {
    const fs::path clip = clipFolder() / "seek.mp4";
    PlayerHost host;
    RecordingSink sink;
    auto composition = singleClip(clip, kSeekClipSeconds);
    host.onMain([&] {
        host.player = std::make_unique<Player>(*host.dispatcher, PlayerOptions{&sink, {}, nullptr});
        host.player->replaceCurrentItem(std::make_shared<PlayerItem>(composition));
    });
    sink.waitFor(MediaTime::zero(), 5000ms);

    std::vector<double> ours;
    std::map<int, std::vector<double>> byOffset;  // by hundredths of a second after the key frame
    for (auto _ : state) {
        for (double target : seekTargets()) {
            const MediaTime time = MediaTime::fromSeconds(target);
            const MediaTime frame{time.value * kFrameRate / time.timescale, kFrameRate};
            const auto start = Clock::now();
            host.dispatcher->mainQueue().async([&host, time] { host.player->seek(time); });
            if (!sink.waitFor(frame, 5000ms))
                state.SkipWithError("a seek never showed its frame");
            ours.push_back(millisecondsSince(start));
            byOffset[static_cast<int>(std::lround(std::fmod(target, 2.0) * 100))].push_back(ours.back());
        }
    }

    std::vector<double> cli;
    for (double target : seekTargets()) {
        const auto start = Clock::now();
        (void)runProcess({kFfmpeg,
                          {"-hide_banner", "-loglevel", "error", "-ss", std::to_string(target), "-i", clip.string(),
                           "-frames:v", "1", "-f", "null", "-"}});
        cli.push_back(millisecondsSince(start));
    }
    for (const auto& [offset, times] : byOffset)
        std::printf("  %.2f s after a key frame: median %.1f ms\n", offset / 100.0, median(times));
    state.counters["median_ms"] = median(ours);
    state.counters["worst_ms"] = *std::max_element(ours.begin(), ours.end());
    state.counters["ffmpeg_cli_median_ms"] = median(cli);
    state.counters["ffmpeg_cli_worst_ms"] = *std::max_element(cli.begin(), cli.end());
    std::printf(
        "seek to first frame: median %.1f ms, worst %.1f ms; "
        "ffmpeg -ss <t> -i %s -frames:v 1 -f null - : median %.1f ms, worst %.1f ms\n",
        median(ours), *std::max_element(ours.begin(), ours.end()), clip.c_str(), median(cli),
        *std::max_element(cli.begin(), cli.end()));
}
BENCHMARK(SeekToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two tracks side by side on a 1280 x 720 canvas, each fitted into its half.
std::shared_ptr<VideoComposition> sideBySide(double seconds) {
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = {1280, 720};
    video->frameDuration = {1, kFrameRate};
    VideoInstruction instruction;
    instruction.timeRange = {MediaTime::zero(), MediaTime::fromSeconds(seconds)};
    const double k = 640.0 / 1920.0;
    LayerInstruction camera(1), screen(2);
    camera.setTransform({k, 0, 0, k, 0, 180}, MediaTime::zero());
    screen.setTransform({k, 0, 0, k, 640, 180}, MediaTime::zero());
    instruction.layers = {camera, screen};
    video->instructions.push_back(std::move(instruction));
    return video;
}

std::shared_ptr<Composition> twoTracks(double seconds) {
    const fs::path folder = clipFolder();
    auto c = std::make_shared<Composition>();
    const MediaTimeRange range{MediaTime::zero(), MediaTime::fromSeconds(seconds)};
    for (const char* name : {"camera.mp4", "screen.mp4"}) {
        const auto id = c->addTrack(MediaType::Video);
        c->track(*id)->naturalSize = {1920, 1080};
        (void)c->insertTimeRange(*id, (folder / name).string(), -1, range, MediaTime::zero());
    }
    for (const char* name : {"camera.mp4", "screen.mp4"})
        (void)c->insertTimeRange(*c->addTrack(MediaType::Audio), (folder / name).string(), -1, range,
                                 MediaTime::zero());
    return c;
}

void SideBySidePlayback(benchmark::State& state) {
    const double seconds =
        std::getenv("GLIMRA_BENCH_SECONDS") ? std::atof(std::getenv("GLIMRA_BENCH_SECONDS")) : kPlaybackSeconds;
    const bool withSound = std::getenv("PULSE_SERVER") && audio::PulseAudioOutput::serverAvailable(1000ms);
    PlayerHost host;
    RecordingSink sink;
    auto item = std::make_shared<PlayerItem>(twoTracks(seconds + 1), sideBySide(seconds + 1));
    host.onMain([&] {
        host.player = std::make_unique<Player>(
            *host.dispatcher,
            PlayerOptions{&sink, withSound ? pulseAudioOutputFactory() : AudioOutputFactory{}, nullptr});
        host.player->replaceCurrentItem(item);
    });
    sink.waitFor(MediaTime::zero(), 5000ms);
    // As a user would, look at the first picture for a moment before pressing play.
    std::this_thread::sleep_for(1s);

    size_t dropped = 0;
    const size_t expected = static_cast<size_t>(seconds * kFrameRate);
    for (auto _ : state) {
        host.onMain([&] { host.player->play(); });
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 0.3));
        host.onMain([&] { host.player->pause(); });
        const auto presented = sink.presented();
        std::string where;
        for (size_t i = 0; i < expected; ++i) {
            if (!presented.contains(MediaTime{static_cast<int64_t>(i), kFrameRate})) {
                ++dropped;
                where += ' ';
                where += std::to_string(i);
            }
        }
        if (std::getenv("GLIMRA_BENCH_VERBOSE"))
            std::printf("dropped frames:%s\n", where.c_str());
    }
    state.counters["frames"] = static_cast<double>(expected);
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["dropped_percent"] = 100.0 * static_cast<double>(dropped) / static_cast<double>(expected);
    std::printf("side-by-side playback, %.0f s%s: %zu of %zu frames dropped (%.2f %%)\n", seconds,
                withSound ? " with sound" : "", dropped, expected,
                100.0 * static_cast<double>(dropped) / static_cast<double>(expected));
}
BENCHMARK(SideBySidePlayback)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void SideBySideRender(benchmark::State& state) {
    constexpr double kSeconds = 10;
    VideoRenderer renderer(twoTracks(kSeconds), sideBySide(kSeconds));
    int index = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto frame = renderer.renderFrame(MediaTime{index, kFrameRate});
        times.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(frame);
        index = (index + 1) % static_cast<int>(kSeconds * kFrameRate);
    }
    state.counters["median_ms"] = median(times);
    std::sort(times.begin(), times.end());
    state.counters["p99_ms"] = times[times.size() * 99 / 100];
}
BENCHMARK(SideBySideRender)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
