/*
 * Measures caption work on made-up segments: a long list turned into JSON text and back, and the
 * per-frame text and animation state of a single caption. The list benchmarks share one builder,
 * and the frame benchmark also reports heap allocations through the allocation counter.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Glimra/model/caption_drawing.h"
#include "Glimra/model/caption_segment.h"
#include "Glimra/model/model_json.h"
#include "bench/model/allocation_counter.h"

namespace glimra::model {
namespace {

// 20 words as a transcriber delivers them: tokens, punctuation and contractions included.
CaptionSegment twentyWords(double start) {
    static const char* const kWords[] = {"<|en|>So", "today", "we",   "'re",      "going", "to",  "look",
                                         "at",       "the",   "new",  "timeline", ",",     "and", "it",
                                         "does",     "n't",   "take", "long",     "<3.5>", "!"};
    // The 20 words of 0.3 s each fill the 6 s exactly: the first runs from 0 to 0.3 s after start,
    // the last from 5.7 to 6.
    CaptionSegment segment{.text = "fallback", .startTime = start, .endTime = start + 6};
    double t = start;
    for (const char* word : kWords) {
        segment.words.push_back({.text = word, .startTime = t, .endTime = t + 0.3, .confidence = 0.9f});
        t += 0.3;
    }
    return segment;
}

// Segments follow each other without gaps, since each lasts 6 s: number 2 runs from 12 to 18 s.
std::vector<CaptionSegment> segments(int count) {
    std::vector<CaptionSegment> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.push_back(twentyWords(i * 6.0));
    return list;
}

// 5,000 segments of 20 words: goal under 150 ms each way.
void BM_CaptionSegmentsEncode(benchmark::State& state) {
    const std::vector<CaptionSegment> list = segments(5000);
    for (auto _ : state)
        benchmark::DoNotOptimize(json::encode(toJsonArray(list)));
}
BENCHMARK(BM_CaptionSegmentsEncode)->Unit(benchmark::kMillisecond);

void BM_CaptionSegmentsDecode(benchmark::State& state) {
    // The text is encoded once before the loop, so only decoding is timed.
    const std::string text = *json::encode(toJsonArray(segments(5000)));
    for (auto _ : state)
        benchmark::DoNotOptimize(json::decodeDocument(text, json::decodeValue<std::vector<CaptionSegment>>));
}
BENCHMARK(BM_CaptionSegmentsDecode)->Unit(benchmark::kMillisecond);

// What the compositor asks for one frame of a 20-word caption: the styled text with the spoken
// word, and the animation state. Goal under 50 µs, allocating little beyond the result.
void BM_CaptionFrame(benchmark::State& state) {
    const CaptionSegment segment = twentyWords(0);
    CaptionStyleConfig style;
    style.highlightCurrentWord = true;
    style.highlightColor = "#FFD400";
    // The argument picks the variant: 0 keeps the words' case, 1 turns capitals on.
    style.allCaps = state.range(0) != 0;
    style.animation = CaptionStyleConfig::CaptionAnimation::popIn;
    double t = 0;
    // Read after the segment and style are built, so their allocations stay out of the result.
    const size_t before = bench::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(makeAttributedString(segment, style, t, 1920));
        benchmark::DoNotOptimize(animationState(style, segment, t, 1920));
        // Steps through the caption at 25 frames a second and starts over once past its 6 s end,
        // so the passes cover different spoken words.
        t = t > 6 ? 0 : t + 0.04;
    }
    // kAvgIterations divides the total by the number of passes: 500 allocations over 100 passes
    // are reported as 5 per frame.
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(bench::allocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CaptionFrame)->Arg(0)->Arg(1)->ArgName("allCaps");

}  // namespace
}  // namespace glimra::model
