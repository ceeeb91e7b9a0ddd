// What Matroska files with rewritten timestamps or sample rates cost from import to a whole read:
// the probe and reading the whole sound through the audio reader, each timed, with the peak
// resident memory they reach above what the process held before. The files hold 4 s of picture
// and sound with a beep at 3 s: sound stamped 1.5 s early from 2 s on, PCM sound whose header states
// 1 Hz or 0 Hz over 48 kHz samples, and picture and sound stamped near the end of the 64-bit range.
// Goal: each well under a second and under 64 MB (the 1 Hz file used to cost 2.5 GB and 20 s; the
// step back used to read as 2.5 s of sound).
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/probe_and_read.h"
#include "tests/support/matroska_rewrite.h"
#include "tests/support/peak_memory.h"

namespace {

namespace fs = std::filesystem;

struct RewrittenFile {
    const char* name;
    std::string soundCodec;
    glimra::testing::MatroskaRewrite rewrite;
};

const std::vector<RewrittenFile>& rewrittenFiles() {
    static const std::vector<RewrittenFile> files = [] {
        glimra::testing::MatroskaRewrite stepBack, oneHertz, zeroHertz, endOfRange;
        stepBack.stamp = [](bool sound, int64_t time) { return uint64_t(sound && time >= 2000 ? time - 1500 : time); };
        oneHertz.sampleRate = 1;
        zeroHertz.sampleRate = 0;
        endOfRange.stamp = [](bool, int64_t time) { return uint64_t(INT64_MAX - 5000 + time); };
        return std::vector<RewrittenFile>{{"step-back.mkv", "aac", stepBack},
                                          {"one-hertz.mkv", "pcm_s16le", oneHertz},
                                          {"zero-hertz.mkv", "pcm_s16le", zeroHertz},
                                          {"end-of-range.mkv", "aac", endOfRange}};
    }();
    return files;
}

// The file made with ffmpeg and rewritten, or an empty path when it could not be.
fs::path made(const glimra::bench::ScratchFolder& folder, const RewrittenFile& file) {
    const fs::path path = folder.path / file.name;
    if (fs::exists(path))
        return path;
    const fs::path clean = folder.path / ("clean-" + std::string(file.name));
    const std::string command =
        "ffmpeg -v error -y -nostdin -f lavfi -i color=c=black:s=320x180:r=25:d=4 -f lavfi -i "
        "\"aevalsrc=0.5*sin(2*PI*1000*t)*between(t\\,3\\,3.2)+0.05*sin(2*PI*300*t):s=48000:d=4\" "
        "-c:v libx264 -preset ultrafast -c:a " +
        file.soundCodec + " '" + clean.string() + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    return glimra::testing::rewriteMatroska(clean, path, file.rewrite).empty() ? path : fs::path();
}

void BM_RewrittenFile(benchmark::State& state) {
    static glimra::bench::ScratchFolder folder("rewritten");
    const RewrittenFile& file = rewrittenFiles().at(static_cast<size_t>(state.range(0)));
    state.SetLabel(file.name);
    const fs::path path = made(folder, file);
    if (path.empty()) {
        state.SkipWithError("could not make the file with ffmpeg");
        return;
    }
    glimra::bench::ProbeAndRead measured;
    double growth = 0;
    for (auto _ : state) {
        glimra::testing::resetPeakMemory();
        const int64_t before = glimra::testing::residentMemoryBytes();
        // The sound read whole as the export would read a track the probe kept; -1 s where the
        // reader refuses it.
        measured = glimra::bench::probeAndRead(path.string());
        growth = double(glimra::testing::peakMemoryBytes() - before) / (1 << 20);
    }
    state.counters["probe_s"] = measured.probeSeconds;
    state.counters["read_s"] = measured.readSeconds;
    state.counters["sound_s"] = measured.soundSeconds;
    state.counters["peak_growth_MB"] = growth;
}
BENCHMARK(BM_RewrittenFile)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
