#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "tests/support/thread_names.h"

namespace glimra::dispatch {
namespace {

using namespace std::chrono_literals;
using glimra::testing::threadsNamed;

// Generous: these only bound a hang, correctness never depends on them.
constexpr auto kPatience = 10s;

// Counts events from any thread; the test thread waits for a number of them.
class Counter {
public:
    void add() {
        // Notified under the lock: the waiter may destroy this as soon as it sees the count.
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return count_ >= count; });
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

template <typename Predicate>
bool eventually(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class RealDispatcherTest : public ::testing::Test {
protected:
    // Runs the main loop until quit, with a timer that ends it should the test's own quit never come.
    void runMainLoop() {
        bool timedOut = false;
        TimerHandle watchdog = dispatcher.scheduleOnce(kPatience, dispatcher.mainQueue(), [&] {
            timedOut = true;
            executor.quit();
        });
        executor.run();
        EXPECT_FALSE(timedOut) << "the main loop was not quit in time";
    }

    RunLoopMainExecutor executor;
    RealDispatcher dispatcher{executor};
};

TEST_F(RealDispatcherTest, SerialQueueRunsTasksOneAtATimeInPostingOrder) {
    auto queue = dispatcher.makeSerialQueue("serial");
    EXPECT_EQ(queue->label(), "serial");
    EXPECT_FALSE(queue->isCurrent());

    constexpr int kPosters = 4;
    constexpr int kPerPoster = 500;
    std::vector<std::vector<int>> seen(kPosters);  // only touched on the queue
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> offQueue{0};
    Counter done;

    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kPerPoster; ++i) {
                queue->async([&, p, i] {
                    if (inside.fetch_add(1) != 0)
                        ++overlaps;
                    if (!queue->isCurrent() || dispatcher.isMainThread())
                        ++offQueue;
                    seen[p].push_back(i);
                    std::this_thread::yield();  // widen the window for an overlapping task
                    inside.fetch_sub(1);
                    done.add();
                });
            }
        });
    }
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(done.waitFor(kPosters * kPerPoster));

    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(offQueue.load(), 0);
    std::vector<int> expected(kPerPoster);
    for (int i = 0; i < kPerPoster; ++i)
        expected[i] = i;
    for (const auto& order : seen)
        EXPECT_EQ(order, expected);
}

TEST_F(RealDispatcherTest, MainQueueRunsTasksFromOtherThreadsOnTheMainThread) {
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 100;
    int ran = 0;  // main thread only
    int offMain = 0;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&] {
            EXPECT_FALSE(dispatcher.isMainThread());
            for (int i = 0; i < kPerPoster; ++i) {
                dispatcher.mainQueue().async([&] {
                    if (!dispatcher.isMainThread() || !dispatcher.mainQueue().isCurrent())
                        ++offMain;
                    if (++ran == kPosters * kPerPoster)
                        executor.quit();
                });
            }
        });
    }
    runMainLoop();
    for (auto& poster : posters)
        poster.join();
    EXPECT_EQ(ran, kPosters * kPerPoster);
    EXPECT_EQ(offMain, 0);
}

TEST_F(RealDispatcherTest, TimersFireOnTheirTargetQueues) {
    const Duration start = dispatcher.clock().now();
    std::vector<Duration> ticks;  // main thread only
    TimerHandle repeating = dispatcher.scheduleRepeating(2ms, dispatcher.mainQueue(), [&] {
        EXPECT_TRUE(dispatcher.isMainThread());
        ticks.push_back(dispatcher.clock().now());
        if (ticks.size() == 5)
            executor.quit();
    });
    auto queue = dispatcher.makeSerialQueue("worker");
    std::atomic<bool> onQueue{false};
    Counter onceFired;
    TimerHandle once = dispatcher.scheduleOnce(1ms, *queue, [&] {
        onQueue = queue->isCurrent();
        onceFired.add();
    });

    runMainLoop();
    ASSERT_EQ(ticks.size(), 5u);
    // Ticks keep a fixed rate, so none comes early, though a late one may sit close to the next.
    EXPECT_GE(ticks.front() - start, 2ms);
    EXPECT_GE(ticks.back() - start, 10ms);
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GT(ticks[i], ticks[i - 1]);
    ASSERT_TRUE(onceFired.waitFor(1));
    EXPECT_TRUE(onQueue.load());
    EXPECT_FALSE(once.isActive());
}

TEST_F(RealDispatcherTest, CancellationHoldsEvenForQueuedFirings) {
    // Cancelled from inside its own callback: ticks that had piled up behind it do nothing.
    int selfCancelling = 0;
    TimerHandle self;
    self = dispatcher.scheduleRepeating(1ms, dispatcher.mainQueue(), [&] {
        ++selfCancelling;
        self.cancel();
        std::this_thread::sleep_for(3ms);  // let the timer thread try to tick again meanwhile
    });
    TimerHandle end = dispatcher.scheduleOnce(20ms, dispatcher.mainQueue(), [&] { executor.quit(); });
    runMainLoop();
    EXPECT_EQ(selfCancelling, 1);

    // Cancelled while its firing waits on the main queue.
    bool fired = false;
    TimerHandle queued = dispatcher.scheduleOnce(0ms, dispatcher.mainQueue(), [&] { fired = true; });
    ASSERT_TRUE(eventually([&] { return executor.pendingTasks() == 1; }));
    queued.cancel();
    EXPECT_EQ(executor.runPending(), 1u);
    EXPECT_FALSE(fired);
}

TEST_F(RealDispatcherTest, LongestDelaysNeverComeDue) {
    bool fired = false;
    TimerHandle once = dispatcher.scheduleOnce(Duration::max(), dispatcher.mainQueue(), [&] { fired = true; });
    TimerHandle repeating =
        dispatcher.scheduleRepeating(Duration::max(), dispatcher.mainQueue(), [&] { fired = true; });
    // A timer due later than both: by the time it has run, a wrapped-round due time would have fired.
    TimerHandle end = dispatcher.scheduleOnce(5ms, dispatcher.mainQueue(), [&] { executor.quit(); });
    runMainLoop();
    executor.runPending();
    EXPECT_FALSE(fired);
    EXPECT_TRUE(once.isActive());
    EXPECT_TRUE(repeating.isActive());
}

TEST(RealDispatcherLifetimeTest, TimersEndWithTheDispatcher) {
    RunLoopMainExecutor executor;
    bool fired = false;
    TimerHandle outliving;
    {
        RealDispatcher dispatcher(executor);
        outliving = dispatcher.scheduleOnce(0ms, dispatcher.mainQueue(), [&] { fired = true; });
        ASSERT_TRUE(eventually([&] { return executor.pendingTasks() == 1; }));
    }
    executor.runPending();
    EXPECT_FALSE(fired);
    outliving.cancel();  // harmless with the dispatcher gone
}

TEST_F(RealDispatcherTest, SerialQueueReleasedByItsOwnTaskDropsWhatWaits) {
    auto queue = dispatcher.makeSerialQueue("self-releasing");
    std::promise<void> go;
    Counter released;
    std::shared_future<void> goSignal = go.get_future().share();
    auto sentinel = std::make_shared<int>(0);
    bool laterRan = false;

    queue->async([goSignal] { goSignal.wait(); });
    queue->async([&released, last = queue]() mutable {
        last.reset();  // the queue goes from inside its own thread
        released.add();
    });
    queue->async([&laterRan, sentinel] { laterRan = true; });
    std::weak_ptr<int> watch = sentinel;
    sentinel.reset();
    queue.reset();
    go.set_value();

    ASSERT_TRUE(released.waitFor(1));
    EXPECT_TRUE(watch.expired());  // the waiting task was dropped with the queue
    EXPECT_FALSE(laterRan);
}

// The thread of a queue released inside one of its own tasks ends with that task; the dispatcher's
// end waits for it, so that no task still runs once the program goes on to end (and its statics go).
TEST(RealDispatcherEndTest, WaitsForTheThreadOfAQueueReleasedInsideItsOwnTask) {
    RunLoopMainExecutor executor;
    std::atomic<bool> ending{false};
    std::atomic<bool> finished{false};
    {
        RealDispatcher dispatcher(executor);
        auto queue = dispatcher.makeSerialQueue("released");
        std::promise<void> go;
        std::promise<void> released;
        queue->async([&, start = go.get_future().share(), last = queue]() mutable {
            start.wait();
            last.reset();  // the last holder: the queue goes on its own thread
            released.set_value();
            while (!ending)
                std::this_thread::yield();
            // Still at work as the dispatcher goes: a thread left to itself would finish after it.
            std::this_thread::sleep_for(50ms);
            finished = true;
        });
        queue.reset();
        go.set_value();
        released.get_future().wait();
        ending = true;
    }
    EXPECT_TRUE(finished);
}

// A queue held only by the answer of its own task (as a probe's answer holds the queue it looks on)
// is still at work as the dispatcher ends: the end waits for that task and drops what waits behind
// it, the answer the task then posts to the main queue is dropped, and the queue's thread is joined
// by the time the end returns. Before, the task went on past the dispatcher and posted into its
// freed main queue.
TEST(RealDispatcherEndTest, WaitsForTheTaskUnderWayAndDropsItsAnswer) {
    RunLoopMainExecutor executor;
    RealDispatcher dispatcher(executor);
    auto queue = dispatcher.makeSerialQueue("end-under-way");
    const std::weak_ptr<Queue> watched = queue;
    std::promise<void> started;
    std::promise<void> go;
    std::atomic<bool> finished{false};
    std::atomic<bool> answered{false};
    std::atomic<bool> laterRan{false};
    queue->async([&, start = go.get_future().share(), answerQueue = queue]() mutable {
        started.set_value();
        start.wait();
        dispatcher.mainQueue().async([&answered] { answered = true; });
        answerQueue.reset();  // the last holder: the queue goes on its own thread
        finished = true;
    });
    queue->async([&laterRan] { laterRan = true; });
    queue.reset();
    started.get_future().wait();

    std::thread opener([&] {
        // Once the end has closed the queue (a task posted to it is let go at once, unrun: its
        // thread is busy), the task under way goes on.
        const auto mark = std::make_shared<int>(0);
        for (bool closed = false; !closed;) {
            if (const std::shared_ptr<Queue> held = watched.lock())
                held->async([mark] {});
            closed = mark.use_count() == 1;
            std::this_thread::yield();
        }
        go.set_value();
    });
    dispatcher.end();
    opener.join();

    EXPECT_TRUE(finished) << "the end did not wait for the task under way";
    EXPECT_FALSE(laterRan) << "a task waiting behind it ran";
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(threadsNamed("end-under-way").empty()) << "the queue's thread still runs";
    executor.runPending();
    EXPECT_FALSE(answered) << "the answer posted once the dispatcher had ended arrived";
}

// Once the dispatcher has ended, what another thread posts to it is dropped: to the main queue, to
// a serial queue made before the end or after it, and through a timer. Nothing runs and nothing
// waits.
TEST(RealDispatcherEndTest, WhatIsPostedOnceEndedIsDroppedFromAnyThread) {
    RunLoopMainExecutor executor;
    RealDispatcher dispatcher(executor);
    auto before = dispatcher.makeSerialQueue("made-before");
    dispatcher.end();
    dispatcher.end();  // a second end does nothing more

    std::atomic<int> ran{0};
    const auto captured = std::make_shared<int>(0);
    std::thread poster([&] {
        dispatcher.mainQueue().async([&ran, captured] { ++ran; });
        before->async([&ran, captured] { ++ran; });
        auto after = dispatcher.makeSerialQueue("made-after");
        after->async([&ran, captured] { ++ran; });
        TimerHandle timer = dispatcher.scheduleOnce(0ms, dispatcher.mainQueue(), [&ran, captured] { ++ran; });
    });
    poster.join();
    EXPECT_EQ(executor.runPending(), 0u);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(captured.use_count(), 1) << "a dropped task's captures were kept";
}

TEST(RunLoopMainExecutorTest, QuitBeforeRunIsNotLost) {
    RunLoopMainExecutor executor;
    std::thread([&] { executor.quit(); }).join();
    executor.run();  // returns at once

    int ran = 0;
    executor.post([&] { ++ran; });
    executor.post([&] {
        ++ran;
        executor.quit();
    });
    executor.post([&] { ++ran; });
    executor.run();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(executor.pendingTasks(), 1u);
}

}  // namespace
}  // namespace glimra::dispatch

namespace glimra::dispatch {
namespace {

TEST(ThreadQueueTest, RunsTasksInOrderOffTheCallingThreadAndFinishesTheRunningOneWhenReleased) {
    auto queue = makeThreadQueue("standalone");
    EXPECT_EQ(queue->label(), "standalone");
    std::promise<void> started;
    std::atomic<bool> finished{false};
    std::vector<int> order;
    std::thread::id worker;
    queue->async([&] {
        worker = std::this_thread::get_id();
        order.push_back(1);
    });
    queue->async([&] {
        order.push_back(2);
        started.set_value();
        finished = true;  // the release below waits for this task to end
    });
    started.get_future().wait();
    queue.reset();
    EXPECT_TRUE(finished);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_NE(worker, std::this_thread::get_id());
}

}  // namespace
}  // namespace glimra::dispatch
