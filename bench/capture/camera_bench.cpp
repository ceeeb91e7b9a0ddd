// Camera capture: a 1080p30 test camera recorded into a movie file (CPU time per picture and
// pictures lost), and the meter's 50 ms window of stereo sound measured for its levels.
//
//   build/bench/bench/capture/bench_camera                      (10 s of recording)
//   GLIMRA_BENCH_SECONDS=60 build/bench/bench/capture/bench_camera --benchmark_filter=CameraToFile
// Goals: under 33 ms of CPU per picture, nothing lost over 60 s; the meter window under 10 µs.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "platform/capture/audio_power_level.h"
#include "platform/capture/capture_session.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::capture {
namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_MeterWindow(benchmark::State& state) {
    constexpr int kFrames = 2400;  // 50 ms at 48 kHz
    std::vector<float> samples(kFrames * 2);
    for (int i = 0; i < kFrames; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.3f * std::sin(float(i) * 0.0575f);
    for (auto _ : state)
        benchmark::DoNotOptimize(measurePowerLevel(samples.data(), kFrames, 2));
}
BENCHMARK(BM_MeterWindow)->Unit(benchmark::kMicrosecond);

void BM_CameraToFile(benchmark::State& state) {
    const char* configured = std::getenv("GLIMRA_BENCH_SECONDS");
    const int seconds = configured ? std::max(std::atoi(configured), 1) : 10;
    const auto path = std::filesystem::temp_directory_path() / "glimra_bench_camera.mp4";
    for (auto _ : state) {
        dispatch::ManualDispatcher dispatcher;
        CaptureSession session;
        session.addInput(CaptureDeviceInput::make(makeTestCamera("Bench", {{1920, 1080}}, 30)).value());
        session.setSessionPreset(SessionPreset::high);
        auto movie = std::make_shared<MovieFileOutput>(dispatcher.makeSerialQueue("bench.delegate"));
        session.addOutput(movie);
        session.startRunning();
        bool finished = false;
        MovieFileOutput::Delegate delegate;
        delegate.didFinishRecording = [&](const MovieRecordingResult&) { finished = true; };
        (void)movie->startRecording(path.string(), delegate);
        const double cpuBefore = cpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        movie->stopRecording();
        while (!finished) {
            dispatcher.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double cpu = cpuSeconds() - cpuBefore;
        const int64_t read = session.videoFramesRead();
        session.stopRunning();
        state.counters["pictures"] = double(read);
        state.counters["lost"] = std::max(0.0, double(seconds * 30 - read - 1));
        state.counters["cpu_ms_per_picture"] = read > 0 ? 1000.0 * cpu / double(read) : 0;
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_CameraToFile)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace glimra::capture

BENCHMARK_MAIN();
