// What files with a broken sound clock cost from import to waveform: the probe, reading the whole
// sound through the audio reader and the waveform analysis, each timed, with the peak resident
// memory the three reach above what the process held before. The files hold 4 s of picture and
// sound: sound stamped 10^7 s later from 1 s on (Matroska), 10 hours later (a transport stream),
// the same jump in a sound file, and a header stating months. Goal: each well under a second and
// under 64 MB (the reader used to hand out months of silence for them).
//
// Beside them, the waveform of two recordings joined on one clock, 278 hours long (4 s at 30 frames a
// second with beeps at 1 s and 3 s over a quiet tone, picture and sound stamped 10^6 s later from
// 2 s on), and of the same recording without the jump: the time, the peak resident memory above
// what the process held before, and what the levels keep. Goal: under 100 MB whatever the length
// (it reached 2 GB and took many minutes); the time is what the audio reader takes to hand out the
// stretch between the two as silence, a few seconds.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Glimra/timeline_view/core/waveform_generator.h"
#include "bench/support/probe_and_read.h"
#include "tests/support/peak_memory.h"

namespace {

namespace fs = std::filesystem;

struct BrokenFile {
    const char* name;
    std::string inputs;  // ffmpeg arguments before the output's name
};

const std::string kPicture = "-f lavfi -i color=c=black:s=320x180:r=25:d=4 ";
const std::string kSound = "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*1000*t)*between(t\\,2\\,2.2):s=48000:d=4\" ";
std::string jump(const std::string& seconds) {
    return "-af \"asetpts='PTS+if(gte(T,1)," + seconds + "/TB,0)'\" ";
}

const std::vector<BrokenFile>& brokenFiles() {
    static const std::vector<BrokenFile> files = {
        {"far-jump.mkv", kPicture + kSound + jump("10000000") + "-c:v libx264 -preset ultrafast -c:a aac"},
        {"far-jump.ts", kPicture + kSound + jump("36000") + "-c:v mpeg2video -c:a mp2"},
        {"far-jump.mka", kSound + jump("10000000") + "-c:a aac"},
        {"stated-months.mkv", kPicture + kSound +
                                  "-i SUBTITLES -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast "
                                  "-c:a aac -c:s srt"},
    };
    return files;
}

// The file made with ffmpeg, or an empty path when it could not be.
fs::path made(const glimra::bench::ScratchFolder& folder, const BrokenFile& file) {
    const fs::path path = folder.path / file.name;
    if (fs::exists(path))
        return path;
    const fs::path subtitles = folder.path / "late.srt";
    std::ofstream(subtitles) << "1\n2000:00:00,000 --> 2000:00:01,000\nlate\n";
    std::string inputs = file.inputs;
    if (const size_t at = inputs.find("SUBTITLES"); at != std::string::npos)
        inputs.replace(at, 9, "'" + subtitles.string() + "'");
    const std::string command = "ffmpeg -v error -y -nostdin " + inputs + " '" + path.string() + "'";
    return std::system(command.c_str()) == 0 ? path : fs::path();
}

// The recipe of writeJoinedRecording in the tests' flash_and_beep.h, as ffmpeg's arguments.
std::string joinedRecording(const std::string& seconds) {
    const std::string shift = "PTS+if(gte(T,2)," + seconds + "/TB,0)";
    return "-f lavfi -i \"color=c=black:s=320x180:r=30:d=4,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
           "enable='between(t,1,1.2)+between(t,3,3.2)'\" "
           "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*1000*t)*(between(t\\,1\\,1.2)+between(t\\,3\\,3.2))"
           "+0.05*sin(2*PI*300*t):s=48000:d=4\" "
           "-c:v libx264 -preset ultrafast -c:a aac -fps_mode passthrough "
           "-vf \"setpts='" +
           shift + "'\" -af \"asetpts='" + shift + "'\"";
}

const std::vector<BrokenFile>& joinedFiles() {
    static const std::vector<BrokenFile> files = {
        {"one-recording.mkv", joinedRecording("0")},
        {"joined-278h.mkv", joinedRecording("1000000")},
    };
    return files;
}

void BM_BrokenClock(benchmark::State& state) {
    static glimra::bench::ScratchFolder folder("broken");
    const BrokenFile& file = brokenFiles().at(static_cast<size_t>(state.range(0)));
    state.SetLabel(file.name);
    const fs::path path = made(folder, file);
    if (path.empty()) {
        state.SkipWithError("could not make the file with ffmpeg");
        return;
    }
    glimra::bench::ProbeAndRead measured;
    double waveform = 0, growth = 0;
    for (auto _ : state) {
        glimra::testing::resetPeakMemory();
        const int64_t before = glimra::testing::residentMemoryBytes();
        measured = glimra::bench::probeAndRead(path.string());
        const auto start = std::chrono::steady_clock::now();
        glimra::timeline_view::WaveformGenerator generator;
        const auto outcome = generator.analyse(path.string(), 100);
        waveform = glimra::bench::secondsSince(start);
        growth = double(glimra::testing::peakMemoryBytes() - before) / (1 << 20);
        if (!measured.probed || !measured.read || !outcome.ok())
            state.SkipWithError("the file could not be read");
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["probe_s"] = measured.probeSeconds;
    state.counters["read_s"] = measured.readSeconds;
    state.counters["waveform_s"] = waveform;
    state.counters["sound_s"] = measured.soundSeconds;
    state.counters["peak_growth_MB"] = growth;
}
BENCHMARK(BM_BrokenClock)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JoinedWaveform(benchmark::State& state) {
    static glimra::bench::ScratchFolder folder("joined");
    const BrokenFile& file = joinedFiles().at(static_cast<size_t>(state.range(0)));
    state.SetLabel(file.name);
    const fs::path path = made(folder, file);
    if (path.empty()) {
        state.SkipWithError("could not make the file with ffmpeg");
        return;
    }
    double waveform = 0, growth = 0, hours = 0, kept = 0;
    for (auto _ : state) {
        glimra::testing::resetPeakMemory();
        const int64_t before = glimra::testing::residentMemoryBytes();
        const auto start = std::chrono::steady_clock::now();
        glimra::timeline_view::WaveformGenerator generator;
        const auto outcome = generator.analyse(path.string(), 100);
        waveform = glimra::bench::secondsSince(start);
        growth = double(glimra::testing::peakMemoryBytes() - before) / (1 << 20);
        if (!outcome.ok()) {
            state.SkipWithError("the file could not be read");
            break;
        }
        hours = outcome.data->duration / 3600;
        kept = double(outcome.data->samples.keptBytes()) / 1024;
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["hours"] = hours;
    state.counters["waveform_s"] = waveform;
    state.counters["peak_growth_MB"] = growth;
    state.counters["levels_kept_KB"] = kept;
}
BENCHMARK(BM_JoinedWaveform)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
