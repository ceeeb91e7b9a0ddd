/*
 * Measures the dispatch layer: handing tasks to a serial queue, a round trip between a worker and
 * the main loop, timers under simulated time, and setting a published value. The first two use
 * real threads, so each iteration waits for its tasks to finish before the next begins. The other
 * two wait for no thread: time moves by an explicit advance, and values are set directly.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "platform/dispatch/manual_dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"

namespace glimra::dispatch {
namespace {

using namespace std::chrono_literals;

// Posts a batch of tasks to a serial queue and waits for the last one.
void BM_SerialQueueThroughput(benchmark::State& state) {
    RunLoopMainExecutor executor;
    RealDispatcher dispatcher(executor);
    auto queue = dispatcher.makeSerialQueue("bench");
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::atomic<int> done{0};
        for (int i = 0; i < batch; ++i)
            queue->async([&] { done.fetch_add(1, std::memory_order_release); });
        // The tasks hold `done` by reference, so the iteration must not end before the last one
        // has counted.
        while (done.load(std::memory_order_acquire) != batch)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SerialQueueThroughput)->Arg(1)->Arg(1000);

// A worker thread posts to the main loop, which answers back: one round trip per iteration.
void BM_MainQueueRoundTrip(benchmark::State& state) {
    RunLoopMainExecutor executor;
    RealDispatcher dispatcher(executor);
    auto worker = dispatcher.makeSerialQueue("worker");
    std::atomic<int> reply{0};
    for (auto _ : state) {
        worker->async([&] {
            dispatcher.mainQueue().async([&] {
                reply.fetch_add(1);
                executor.quit();
            });
        });
        // Blocks until the answer calls quit(), so each iteration needs its own run().
        executor.run();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MainQueueRoundTrip);

// Simulated time: 100 repeating timers over ten simulated minutes.
void BM_ManualAdvance(benchmark::State& state) {
    for (auto _ : state) {
        ManualDispatcher dispatcher;
        int fired = 0;
        std::vector<TimerHandle> timers;
        for (int i = 0; i < 100; ++i) {
            // Periods run from 100 to 199 ms, so over 600 s the fastest timer fires about 6000
            // times and the slowest about 3015. Creating the dispatcher and timers is part of the
            // measured time.
            timers.push_back(dispatcher.scheduleRepeating(std::chrono::milliseconds(100 + i), dispatcher.mainQueue(),
                                                          [&] { ++fired; }));
        }
        dispatcher.advance(600s);
        benchmark::DoNotOptimize(fired);
        state.counters["fires"] = fired;
    }
}
BENCHMARK(BM_ManualAdvance)->Unit(benchmark::kMillisecond);

void BM_PublishedSet(benchmark::State& state) {
    Published<int> value(0);
    int sum = 0;
    std::vector<Subscription> subscriptions;
    // The argument is the number of subscribers; their handles stay in the vector for the whole
    // measurement.
    for (int i = 0; i < state.range(0); ++i)
        subscriptions.push_back(value.subscribe([&](int v) { sum += v; }));
    int next = 1;
    // Counting up from 1 over an initial 0 makes each set a real change of value.
    for (auto _ : state)
        value.set(next++);
    benchmark::DoNotOptimize(sum);
    // One item is one set, however many subscribers it reaches.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishedSet)->Arg(1)->Arg(10);

}  // namespace
}  // namespace glimra::dispatch

BENCHMARK_MAIN();
