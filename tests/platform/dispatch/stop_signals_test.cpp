// The stop signals are sent for real, each case in a child process of its own (gtest's death tests,
// which start the test program again for the one case): there the signals are blocked before any
// thread starts, as the programs do first thing.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/dispatch/stop_signals.h"

namespace glimra::dispatch {
namespace {

using namespace std::chrono_literals;

// Holds the main thread as a stop that hangs would, until the process ends; the exit status 3 says
// it did not end.
[[noreturn]] void hang() {
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, 60s, [] { return false; });
    std::_Exit(3);
}

// 0 when the signal ran the stop once, on the main loop, with its number.
int stopOnce(int signal) {
    StopSignals::blockInThisThread();
    RunLoopMainExecutor loop;
    int received = 0;
    int runs = 0;
    bool onMain = false;
    {
        StopSignals stop(loop, [&](int number) {
            received = number;
            ++runs;
            onMain = loop.isCurrentThread();
            loop.quit();
        });
        kill(getpid(), signal);
        loop.run();
    }
    loop.runPending();
    return received == signal && runs == 1 && onMain ? 0 : 1;
}

class StopSignalsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(StopSignalsTest, TheFirstSignalRunsTheStopOnTheMainLoop) {
    const int signal = GetParam();
    EXPECT_EXIT(std::_Exit(stopOnce(signal)), ::testing::ExitedWithCode(0), "");
}

// The stop hangs: the second signal ends the process at once, killed by that signal.
TEST_P(StopSignalsTest, ASecondSignalWhileStoppingEndsTheProcessAtOnce) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            StopSignals::blockInThisThread();
            RunLoopMainExecutor loop;
            StopSignals stop(loop, [signal](int) {
                kill(getpid(), signal);
                hang();
            });
            kill(getpid(), signal);
            loop.run();
            std::_Exit(4);
        },
        ::testing::KilledBySignal(signal), "");
}

// A program that stops for a reason of its own ends at the first signal.
TEST_P(StopSignalsTest, OnceMarkedStoppingTheFirstSignalEndsTheProcess) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            StopSignals::blockInThisThread();
            RunLoopMainExecutor loop;
            StopSignals stop(loop, [](int) { std::_Exit(5); });
            stop.markStopping();
            kill(getpid(), signal);
            hang();
        },
        ::testing::KilledBySignal(signal), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalsTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return StopSignals::nameOf(info.param); });

}  // namespace
}  // namespace glimra::dispatch
