/*
 * Checks that parallelFor hands out an index range completely and without overlap, and that it
 * finishes when called from several threads or from inside its own body. The thread count is a
 * process-wide setting, so the first test puts it back to 0 before it ends.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/parallel.h"

namespace glimra::graphics {
namespace {

TEST(ParallelForTest, CoversEveryIndexOnceForAnyThreadCount) {
    for (int threads : {1, 2, 0}) {
        setParallelThreadCount(threads);
        // Of these counts only 64 is a multiple of the 4 passed below, so the others end in a
        // shorter piece.
        for (int count : {1, 7, 64, 1001}) {
            std::vector<std::atomic<int>> hits(count);
            parallelFor(count, 4, [&](int begin, int end) {
                ASSERT_LE(0, begin);
                ASSERT_LT(begin, end);
                ASSERT_LE(end, count);
                for (int i = begin; i < end; ++i)
                    hits[i].fetch_add(1);
            });
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(hits[i].load(), 1) << threads << " " << count << " " << i;
        }
    }
    setParallelThreadCount(0);
    parallelFor(0, 1, [](int, int) { FAIL(); });
}

TEST(ParallelForTest, ConcurrentAndNestedCallsComplete) {
    std::atomic<long> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                parallelFor(64, 1, [&](int begin, int end) {
                    for (int i = begin; i < end; ++i) {
                        // A nested call that waited for threads already busy with the outer loop
                        // would hang here.
                        parallelFor(8, 1, [&](int b, int e) { total.fetch_add(e - b); });
                    }
                });
            }
        });
    }
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(total.load(), 4L * 50 * 64 * 8);
}

}  // namespace
}  // namespace glimra::graphics
