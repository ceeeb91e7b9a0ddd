/*
 * Times both directions between cursor events and JSON text over the same generated list. Encoding
 * includes building the JSON array from the events. Decoding starts from text made before the
 * loop, so only parsing and conversion are timed.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Glimra/model/cursor_event.h"
#include "Glimra/model/model_json.h"

namespace glimra::model {
namespace {

// Goal: 100,000 events decoded, and encoded, each way under 150 ms on one core.
constexpr size_t kEventCount = 100'000;

std::vector<CursorEvent> makeEvents() {
    std::vector<CursorEvent> events;
    events.reserve(kEventCount);
    for (size_t i = 0; i < kEventCount; ++i) {
        // Event 1000 gets t = 13.7, position (3/997, 443/557) and type 0. The remainders keep both
        // coordinates from 0 to just under 1 and repeat at different periods.
        const double t = static_cast<double>(i) * 0.0137;
        events.push_back({t,
                          {static_cast<double>(i % 997) / 997.0, static_cast<double>(i % 557) / 557.0},
                          static_cast<CursorEvent::EventType>(i % 4)});
    }
    return events;
}

void BM_EncodeCursorEvents(benchmark::State& state) {
    const std::vector<CursorEvent> events = makeEvents();
    for (auto _ : state) {
        Result<std::string> text = json::encode(toJsonArray(events));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_EncodeCursorEvents)->Unit(benchmark::kMillisecond);

void BM_DecodeCursorEvents(benchmark::State& state) {
    const std::string text = *json::encode(toJsonArray(makeEvents()));
    for (auto _ : state) {
        auto events = json::decodeDocument(text, json::decodeValue<std::vector<CursorEvent>>);
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_DecodeCursorEvents)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glimra::model
