/*
 * Times reading colour text through two functions, renderColorFromHex and colorFromHex, and
 * writing a colour back with hexString. Each result goes to DoNotOptimize, so the compiler cannot
 * drop a call whose value is otherwise unused.
 */
#include <benchmark/benchmark.h>

#include "Glimra/model/color.h"

namespace glimra::model {
namespace {

// Goal: under 1 µs per colour text read.
void BM_ReadSixDigitColour(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(renderColorFromHex("#FF8800"));
}
BENCHMARK(BM_ReadSixDigitColour);

void BM_ReadPaddedEightDigitColour(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(colorFromHex("  #ff880080\n"));
}
BENCHMARK(BM_ReadPaddedEightDigitColour);

// The no-break space and the combining accent put non-ASCII characters at both ends of the text.
void BM_ReadNonAsciiColourText(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(renderColorFromHex("\u00A0#FF880F\u0301"));
}
BENCHMARK(BM_ReadNonAsciiColourText);

void BM_WriteColour(benchmark::State& state) {
    const Color color{1, 0.5, 0.25, 1};
    for (auto _ : state)
        benchmark::DoNotOptimize(hexString(color));
}
BENCHMARK(BM_WriteColour);

}  // namespace
}  // namespace glimra::model
