/*
 * Times small foundation helpers: UUID and ISO 8601 round trips, JSON encoding and scanning,
 * file-backed defaults and notification posting. Input is built before the timed loop, so its cost
 * is not counted, and results go to DoNotOptimize so that the compiler keeps the work. The two
 * JSON benchmarks share one document generator, and the defaults benchmark works in a temporary
 * folder that it removes at the end.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/foundation/instant.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/uuid.h"

namespace glimra {
namespace {

void BM_UuidRandom(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Uuid::random());
}
BENCHMARK(BM_UuidRandom);

void BM_UuidStringRoundTrip(benchmark::State& state) {
    const Uuid uuid = Uuid::random();
    for (auto _ : state)
        benchmark::DoNotOptimize(Uuid::parse(uuid.string()));
}
BENCHMARK(BM_UuidStringRoundTrip);

void BM_InstantIso8601RoundTrip(benchmark::State& state) {
    const Instant instant = Instant::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(Instant::parseIso8601(instant.iso8601()));
}
BENCHMARK(BM_InstantIso8601RoundTrip);

// A document shaped like a project: many small objects with numbers, walked for non-finite values
// and written out.
json::Json sampleDocument(int clips) {
    json::Json list = json::Json::array();
    // Starts lie closer together than the duration, so clips overlap: clip 2 starts at 3.0 while
    // clip 0 runs until 3.25.
    for (int i = 0; i < clips; ++i) {
        list.push_back({{"id", Uuid::random().string()},
                        {"start", i * 1.5},
                        {"duration", 3.25},
                        {"scale", {1.0, 1.0}},
                        {"name", "clip"}});
    }
    return {{"clips", list}, {"version", 3}};
}

void BM_JsonEncode(benchmark::State& state) {
    const json::Json document = sampleDocument(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        Result<std::string> text = json::encode(document);
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    // The document does not change between iterations, so the last encoded size times the
    // iteration count gives the total.
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_JsonEncode)->Arg(1000);

void BM_JsonNonFiniteScan(benchmark::State& state) {
    // The generated numbers are all finite, so no early find can cut the scan short.
    const json::Json document = sampleDocument(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(json::findNonFiniteNumber(document));
}
BENCHMARK(BM_JsonNonFiniteScan)->Arg(1000);

void BM_UserDefaultsFileWrite(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so the string must be writable; afterwards
    // it holds the real folder name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/glimra-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path file = std::filesystem::path(pattern) / "defaults.json";
    {
        // The inner scope ends the store's life before its file is deleted.
        FileUserDefaults store(file);
        for (int i = 0; i < 50; ++i)
            (void)store.setString("key" + std::to_string(i), "value");
        int64_t n = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(store.setInteger("counter", n++));
    }
    // remove deletes a folder only when it is empty, so the file goes first.
    std::filesystem::remove(file);
    std::filesystem::remove(pattern);
}
BENCHMARK(BM_UserDefaultsFileWrite)->Unit(benchmark::kMicrosecond);

void BM_NotificationPost(benchmark::State& state) {
    NotificationCenter center;
    std::vector<ObserverToken> tokens;
    int64_t calls = 0;
    for (int i = 0; i < state.range(0); ++i)
        tokens.push_back(center.addObserver("tick", [&](const Notification&) { ++calls; }));
    // Registered for a name that is not posted: with an argument of 16 the centre holds 17
    // observers, 16 of them for "tick".
    tokens.push_back(center.addObserver("other", [&](const Notification&) { ++calls; }));
    const Notification notification{"tick", {}};
    for (auto _ : state)
        center.post(notification);
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_NotificationPost)->Arg(1)->Arg(16);

}  // namespace
}  // namespace glimra

BENCHMARK_MAIN();
