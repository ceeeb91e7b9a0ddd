// The waveform of a 60-minute 48 kHz stereo AAC file, against decoding the same file to 44.1 kHz
// mono with the ffmpeg program on one thread (goal: at least 0.8 of its speed, under 20 s), with
// the time of ffmpeg's own waveform picture printed beside it, and the growth of the peak
// resident memory during the analysis (goal: under 32 MB).
//
// GLIMRA_BENCH_MINUTES shortens the file for a quick run.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "Glimra/timeline_view/core/waveform_generator.h"

namespace {

namespace fs = std::filesystem;

int minutes() {
    const char* text = std::getenv("GLIMRA_BENCH_MINUTES");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 60;
}

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double secondsOf(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc == 0 ? seconds : -1;
}

struct TestFile {
    fs::path folder;
    fs::path path;
    TestFile() {
        std::string pattern = (fs::temp_directory_path() / "glimra-bench-waveform-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        folder = pattern;
        path = folder / "speech.m4a";
        // A tone whose loudness changes every second, so the levels are not all alike.
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i \"aevalsrc=0.6*sin(2*PI*220*t)*(0.5+0.5*sin(t)):s=48000\" "
            "-ac 2 -c:a aac -b:a 128k -t " +
            std::to_string(minutes() * 60) + " '" + path.string() + "'";
        if (std::system(command.c_str()) != 0)
            path.clear();
    }
    ~TestFile() {
        if (!path.empty())
            fs::remove(path);
        if (!folder.empty())
            fs::remove(folder);
    }
};

void BM_Waveform(benchmark::State& state) {
    static TestFile file;
    if (file.path.empty()) {
        state.SkipWithError("could not make the test file with ffmpeg");
        return;
    }
    const double reference =
        secondsOf("ffmpeg -v error -threads 1 -i '" + file.path.string() + "' -ac 1 -ar 44100 -f null -");
    const double picture = secondsOf("ffmpeg -v error -threads 1 -i '" + file.path.string() +
                                     "' -filter_complex showwavespic=s=1920x120 -frames:v 1 -y '" +
                                     (file.folder / "wave.png").string() + "'");
    fs::remove(file.folder / "wave.png");
    double ours = 0;
    double growth = 0;
    for (auto _ : state) {
        glimra::timeline_view::WaveformGenerator generator;  // a fresh cache each time
        const double before = peakResidentMegabytes();
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = generator.analyse(file.path.string(), 100);
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        growth = peakResidentMegabytes() - before;
        if (!outcome.ok())
            state.SkipWithError(describe(outcome.error.code));
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["ours_s"] = ours;
    state.counters["ffmpeg_decode_s"] = reference;
    state.counters["speed_vs_ffmpeg"] = ours > 0 ? reference / ours : 0;
    state.counters["showwavespic_s"] = picture;
    state.counters["peak_growth_MB"] = growth;
}
BENCHMARK(BM_Waveform)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
