// Screen to file and the cursor event recorder on a live X display (DISPLAY must be set).
//
//   bench_capture                      runs the benchmarks (GLIMRA_BENCH_SECONDS sets the length of a
//                                      screen take, 10 s by default; the goals are stated for 60 s)
//   bench_capture --paint <seconds>    only repaints a full-screen window every frame, so another
//                                      recorder (the ffmpeg command) can be measured on the same screen
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include "Glimra/capture/cursor_event_recorder.h"
#include "Glimra/capture/screen_capture_output.h"
#include "bench/capture/x11_bench_support.h"
#include "platform/capture/screen_stream.h"

namespace {

using namespace std::chrono_literals;
using glimra::bench::InputSender;
using glimra::bench::Painter;
using glimra::capture::ScreenCaptureFilter;
using glimra::capture::ScreenCaptureOutput;
using glimra::capture::ScreenSample;
using glimra::capture::ScreenSampleType;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double takeSeconds() {
    const char* text = std::getenv("GLIMRA_BENCH_SECONDS");
    const double seconds = text ? std::atof(text) : 10.0;
    return seconds > 0 ? seconds : 10.0;
}

// Screen to an H.264 file at 30 frames a second while a window repaints every frame: arg 0 is the
// display height the run expects (1080 with 10 Mbit/s, 2160 with 35 Mbit/s). CPU time is the whole
// process's, so it is the figure for one core.
void BM_ScreenToFile(benchmark::State& state) {
    const int height = int(state.range(0));
    const auto quality = height > 1080 ? glimra::model::VideoQuality::uhd4k : glimra::model::VideoQuality::hd1080;
    for (auto _ : state) {
        Painter painter(30);
        if (!painter.ok()) {
            state.SkipWithError("no X display (set DISPLAY)");
            return;
        }
        if (painter.height != height) {
            state.SkipWithError(("the display is not " + std::to_string(height) + " pixels high").c_str());
            return;
        }
        const std::string path =
            (std::filesystem::temp_directory_path() / ("glimra-bench-screen-" + std::to_string(height) + ".mp4"))
                .string();
        ScreenCaptureOutput output(path);
        if (!output.setupAssetWriter(path, painter.width, painter.height, quality, false)) {
            state.SkipWithError("the writer could not be made");
            return;
        }
        ScreenCaptureFilter filter;
        filter.kind = ScreenCaptureFilter::Kind::display;
        filter.display.width = painter.width;
        filter.display.height = painter.height;
        glimra::capture::ScreenStreamConfiguration configuration;
        configuration.width = painter.width;
        configuration.height = painter.height;
        configuration.framesPerSecond = 30;
        configuration.showsCursor = false;
        auto stream = glimra::capture::makeX11ScreenStream(filter, configuration);
        stream->setPictureDemand([&output] { return output.wantsPicture(); });
        std::atomic<int64_t> delivered{0};
        (void)stream->addOutput(ScreenSampleType::screen, [&](const ScreenSample& sample) {
            ++delivered;
            output.handleSample(sample);
        });
        const double seconds = takeSeconds();
        const double cpuBefore = processCpuSeconds();
        if (!stream->start()) {
            state.SkipWithError("the stream did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stream->stop();
        output.finishWriting();
        const double cpu = processCpuSeconds() - cpuBefore;
        const double written = double(output.framesAppended());
        state.counters["frames_expected"] = seconds * 30;
        state.counters["frames_delivered"] = double(delivered.load());
        state.counters["frames_written"] = written;
        state.counters["frames_dropped"] = std::max(0.0, seconds * 30 - written);
        state.counters["cpu_ms_per_frame"] = written > 0 ? cpu * 1000 / written : 0;
        std::filesystem::remove(path);
    }
}
BENCHMARK(BM_ScreenToFile)->Arg(1080)->Arg(2160)->Iterations(1)->Unit(benchmark::kSecond);

// Scroll steps sent through XTest at 1,000 a second: how many reach the recorder's list, and the
// tap thread's CPU time per event from XRecord to the list.
void BM_CursorRecorder(benchmark::State& state) {
    for (auto _ : state) {
        InputSender sender;
        if (!sender.ok()) {
            state.SkipWithError("no X display (set DISPLAY)");
            return;
        }
        std::mutex mutex;
        double firstCpu = -1, lastCpu = 0;
        int64_t seen = 0;
        glimra::capture::CursorEventRecorder recorder([&](uint64_t mask, glimra::input::EventTap::Callback callback) {
            return glimra::input::EventTap::create(mask, [&, callback](const glimra::input::TapEvent& event) {
                callback(event);
                const double cpu = threadCpuSeconds();
                const std::lock_guard guard(mutex);
                if (firstCpu < 0)
                    firstCpu = cpu;
                lastCpu = cpu;
                ++seen;
            });
        });
        recorder.startRecording({{0, 0}, {double(sender.width), double(sender.height)}});
        sender.movePointer(10, 10);
        const int events = 2000;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < events; ++i) {
            sender.scrollStep();
            next += 1ms;
            std::this_thread::sleep_until(next);
        }
        sender.sync();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::lock_guard guard(mutex);
            if (seen >= events)
                break;
        }
        const auto recorded = recorder.stopRecording();
        state.counters["events_sent"] = events;
        state.counters["events_recorded"] = double(recorded.size());
        state.counters["events_lost"] = double(events - int64_t(recorded.size()));
        state.counters["cpu_us_per_event"] = seen > 1 ? (lastCpu - firstCpu) * 1e6 / double(seen - 1) : 0;
    }
}
BENCHMARK(BM_CursorRecorder)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--paint") {
        const Painter painter(30);
        if (!painter.ok())
            return 1;
        std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[2])));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
