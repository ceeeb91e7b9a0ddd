// What placing a file's packets by its clock costs, and what the readers' lookups of the breaks
// cost, for 10k, 100k and 1M packets: a picture at 30 frames a second beside its sound, unbroken,
// and a picture whose clock steps back 2 s on every packet (such a file is refused once it holds
// kMostClockBreaks breaks, so the scan stops there). Goal: the cost per packet stays the same
// whatever the length (the scan used to walk every break met so far for each packet).
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/media/clock_placer.h"
#include "platform/media/file_clocks.h"

namespace {

using glimra::media::ClockPacket;
using glimra::media::ClockPlacer;
using glimra::media::FileClocks;

constexpr int64_t kFrame = 33'333;  // microseconds
constexpr int64_t kSoundBlock = 21'333;

// Places `packets` pictures, with a sound block after each, stamped ahead or stepping back 2 s on
// each picture; returns the clocks found.
FileClocks place(int64_t packets, bool steppingBack, int64_t* placed) {
    ClockPlacer placer({{0, true}, {1, false}});
    int64_t sound = 0;
    for (int64_t i = 0; i < packets; ++i) {
        ClockPacket picture;
        picture.stamped = steppingBack ? -2'000'000 * i : kFrame * i;
        picture.length = kFrame;
        picture.position = 2 * i;
        if (!placer.place(0, picture))
            break;
        ++*placed;
        ClockPacket block;
        block.stamped = sound;
        block.length = kSoundBlock;
        block.position = 2 * i + 1;
        sound += kSoundBlock;
        placer.place(1, block);
    }
    return placer.finish();
}

void BM_PlaceUnbroken(benchmark::State& state) {
    int64_t placed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(place(state.range(0), false, &placed));
    state.SetItemsProcessed(placed);
}

void BM_PlaceSteppingBackOnEveryPacket(benchmark::State& state) {
    int64_t placed = 0;
    FileClocks clocks;
    for (auto _ : state)
        benchmark::DoNotOptimize(clocks = place(state.range(0), true, &placed));
    state.SetItemsProcessed(placed);
    state.counters["refused"] = clocks.tooManyBreaks ? 1 : 0;
}

// A reader of a track with the most breaks a file may hold looks up the shift of every packet by
// its position, and of a seek target by where it places.
void BM_ReaderLookups(benchmark::State& state) {
    glimra::media::TrackClock clock;
    const int64_t packets = state.range(0);
    const auto breaks = static_cast<int64_t>(glimra::media::kMostClockBreaks);
    for (int64_t i = 0; i < breaks; ++i)
        clock.breaks.push_back({i * packets / breaks, i * 1'000'000, i * packets / breaks * kFrame});
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t i = 0; i < packets; ++i)
            sum += clock.shiftAt(i) + clock.shiftOfPlaced(i * kFrame);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * packets);
}

BENCHMARK(BM_PlaceUnbroken)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceSteppingBackOnEveryPacket)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderLookups)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
