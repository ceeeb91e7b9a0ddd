#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/net/network_context.h"
#include "tests/platform/net/net_test_support.h"

namespace glimra::net {
namespace {

using testing::eventually;

// A callback may stop the context; a later stop() elsewhere still waits for that callback to end,
// so whatever it uses may be destroyed once it returns.
TEST(NetworkContext, StopWaitsForACallbackThatStoppedTheContextItself) {
    NetworkContext context;
    std::atomic<bool> stoppedInside{false};
    std::atomic<bool> finished{false};
    context.post([&] {
        context.stop();
        stoppedInside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    ASSERT_TRUE(eventually([&] { return stoppedInside.load(); }));
    context.stop();
    EXPECT_TRUE(finished.load()) << "stop() returned while a callback was still running";
}

// stop() from two threads at once: the one that is a callback on the network thread, while the
// test thread is already waiting in stop().
TEST(NetworkContext, StopFromACallbackWhileAnotherThreadIsStopping) {
    for (int round = 0; round < 20; ++round) {
        NetworkContext context;
        std::atomic<bool> release{false};
        std::atomic<bool> finished{false};
        context.post([&] {
            eventually([&] { return release.load(); });
            context.stop();
            finished = true;
        });
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
            release = true;
        });
        context.stop();
        releaser.join();
        EXPECT_TRUE(finished.load());
    }
}

// A thread of its own may hold a queue onto the network thread longer than the context lives: what
// it posts runs while the context runs, and is dropped once the context has stopped, also after
// the context has gone.
TEST(NetworkContext, AQueueOutlivesItsContextAndDropsWhatComesAfterTheStop) {
    auto context = std::make_unique<NetworkContext>();
    const NetworkQueue queue = context->queue();
    std::atomic<int> ran{0};
    queue.post([&] { ++ran; });
    ASSERT_TRUE(eventually([&] { return ran.load() == 1; }));
    context->stop();
    queue.post([&] { ++ran; });
    context.reset();
    queue.post([&] { ++ran; });
    EXPECT_EQ(ran.load(), 1);
    NetworkQueue().post([&] { ++ran; });
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace glimra::net
