#include <atomic>
#include <chrono>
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

}  // namespace
}  // namespace glimra::net
