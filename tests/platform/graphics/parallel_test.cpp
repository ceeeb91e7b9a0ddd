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

TEST(ParallelForTest, RunSeriallyKeepsEveryBandOnTheCallingThreadAndEndsWithTheCall) {
    setParallelThreadCount(0);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> covered{0}, elsewhere{0};
    const auto bands = [&] {
        parallelFor(1000, 1, [&](int begin, int end) {
            covered.fetch_add(end - begin);
            if (std::this_thread::get_id() != caller)
                elsewhere.fetch_add(1);
        });
    };
    runSerially(bands);
    EXPECT_EQ(covered.load(), 1000);
    EXPECT_EQ(elsewhere.load(), 0);
    // Outside it the pool is used again (on a machine with more than one thread).
    if (parallelThreadCount() > 1) {
        std::atomic<bool> seenElsewhere{false};
        for (int round = 0; round < 100 && !seenElsewhere; ++round) {
            parallelFor(1000, 1, [&](int, int) {
                if (std::this_thread::get_id() != caller)
                    seenElsewhere = true;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            });
        }
        EXPECT_TRUE(seenElsewhere.load());
    }
}

}  // namespace
}  // namespace glimra::graphics
