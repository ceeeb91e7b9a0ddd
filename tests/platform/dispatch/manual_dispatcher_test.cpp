#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::dispatch {
namespace {

using namespace std::chrono_literals;

// Records which callback ran and what the clock read at the time, as "name@<milliseconds>ms".
class ManualDispatcherTest : public ::testing::Test {
protected:
    Task record(std::string name) {
        return [this, name] {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(dispatcher.now()).count();
            log.push_back(name + "@" + std::to_string(ms) + "ms");
        };
    }

    ManualDispatcher dispatcher;
    std::vector<std::string> log;
};

TEST_F(ManualDispatcherTest, TimersFireAtTheirDueTimesInOrder) {
    TimerHandle every30 = dispatcher.scheduleRepeating(30s, dispatcher.mainQueue(), record("every30"));
    TimerHandle after2 = dispatcher.scheduleOnce(2s, dispatcher.mainQueue(), record("after2"));

    dispatcher.advance(95s);
    EXPECT_EQ(log,
              (std::vector<std::string>{"after2@2000ms", "every30@30000ms", "every30@60000ms", "every30@90000ms"}));
    EXPECT_EQ(dispatcher.now(), 95s);
    EXPECT_FALSE(after2.isActive());
    EXPECT_TRUE(every30.isActive());

    // Many small steps land on the same times as one large one.
    log.clear();
    for (int i = 0; i < 60; ++i)
        dispatcher.advance(1s);
    EXPECT_EQ(log, (std::vector<std::string>{"every30@120000ms", "every30@150000ms"}));
}

TEST_F(ManualDispatcherTest, SimultaneousAndNestedTimersAreDeterministic) {
    TimerHandle b = dispatcher.scheduleOnce(10s, dispatcher.mainQueue(), record("b"));
    TimerHandle a = dispatcher.scheduleOnce(10s, dispatcher.mainQueue(), record("a"));
    TimerHandle nestedNow;
    TimerHandle nestedLater;
    TimerHandle outer = dispatcher.scheduleOnce(4s, dispatcher.mainQueue(), [&] {
        log.push_back("outer");
        nestedNow = dispatcher.scheduleOnce(0s, dispatcher.mainQueue(), record("now"));
        nestedLater = dispatcher.scheduleOnce(20s, dispatcher.mainQueue(), record("later"));
    });
    // A zero-interval repeating timer would never let time move on.
    TimerHandle fast = dispatcher.scheduleRepeating(0s, dispatcher.mainQueue(), [] {});

    dispatcher.advance(12s);
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "now@4000ms", "b@10000ms", "a@10000ms"}));
    dispatcher.advance(12s);
    EXPECT_EQ(log.back(), "later@24000ms");
}

TEST_F(ManualDispatcherTest, CancelledTimersNeverFire) {
    int selfCancelling = 0;
    TimerHandle self;
    self = dispatcher.scheduleRepeating(1s, dispatcher.mainQueue(), [&] {
        ++selfCancelling;
        self.cancel();
    });

    // Both are due at 5 s, so the second one's firing is already queued when the first runs.
    TimerHandle second;
    TimerHandle first = dispatcher.scheduleOnce(5s, dispatcher.mainQueue(), [&] { second.cancel(); });
    second = dispatcher.scheduleOnce(5s, dispatcher.mainQueue(), record("second"));

    TimerHandle dropped = dispatcher.scheduleRepeating(2s, dispatcher.mainQueue(), record("dropped"));
    dropped = dispatcher.scheduleOnce(3s, dispatcher.mainQueue(), record("replacement"));
    { TimerHandle scoped = dispatcher.scheduleOnce(1s, dispatcher.mainQueue(), record("scoped")); }

    dispatcher.advance(10s);
    EXPECT_EQ(selfCancelling, 1);
    EXPECT_FALSE(self.isActive());
    EXPECT_FALSE(second.isActive());
    EXPECT_EQ(log, (std::vector<std::string>{"replacement@3000ms"}));
}

// Duration::max() as a delay or interval means "not in this run of the program": it must not wrap
// round to a time in the past and fire at once.
TEST_F(ManualDispatcherTest, LongestDelaysNeverComeDue) {
    dispatcher.advance(1s);
    TimerHandle once = dispatcher.scheduleOnce(Duration::max(), dispatcher.mainQueue(), record("once"));
    TimerHandle repeating = dispatcher.scheduleRepeating(Duration::max(), dispatcher.mainQueue(), record("repeating"));
    TimerHandle near = dispatcher.scheduleOnce(Duration::max() - 2s, dispatcher.mainQueue(), record("near"));
    dispatcher.advance(24h);
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_TRUE(once.isActive());
    EXPECT_TRUE(repeating.isActive());
    EXPECT_TRUE(near.isActive());
}

TEST_F(ManualDispatcherTest, TimerStopsWhenItsQueueGoes) {
    auto queue = dispatcher.makeSerialQueue("worker");
    TimerHandle tick = dispatcher.scheduleRepeating(1s, *queue, record("tick"));
    dispatcher.advance(1s);
    queue.reset();
    dispatcher.advance(3s);
    EXPECT_EQ(log, (std::vector<std::string>{"tick@1000ms"}));
    EXPECT_FALSE(tick.isActive());
}

TEST_F(ManualDispatcherTest, DrainRunsQueuesInPostingOrderAndTracksTheCurrentQueue) {
    auto worker = dispatcher.makeSerialQueue("worker");
    Queue& main = dispatcher.mainQueue();
    auto note = [&](std::string name, Queue& queue) {
        return [&, name] {
            log.push_back(name + (dispatcher.isMainThread() ? " main" : " off-main") +
                          (queue.isCurrent() ? " current" : ""));
        };
    };
    main.async(note("m1", main));
    worker->async(note("w1", *worker));
    main.async([&] {
        log.push_back("m2");
        worker->async(note("w2", *worker));
    });

    EXPECT_EQ(dispatcher.drainMain(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"m1 main current", "m2"}));
    EXPECT_EQ(dispatcher.pendingTasks(), 2u);
    EXPECT_EQ(dispatcher.drain(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"m1 main current", "m2", "w1 off-main current", "w2 off-main current"}));
    EXPECT_TRUE(dispatcher.isMainThread());
    EXPECT_FALSE(worker->isCurrent());
    EXPECT_EQ(worker->label(), "worker");

    // Queued tasks go with their queue, unrun.
    worker->async(record("never"));
    worker.reset();
    EXPECT_EQ(dispatcher.pendingTasks(), 0u);
}

TEST_F(ManualDispatcherTest, AdvanceRunsPendingWorkBeforeMovingTime) {
    dispatcher.mainQueue().async(record("pending"));
    TimerHandle timer =
        dispatcher.scheduleOnce(1s, dispatcher.mainQueue(), [&] { dispatcher.mainQueue().async(record("follow-up")); });
    dispatcher.advance(2s);
    EXPECT_EQ(log, (std::vector<std::string>{"pending@0ms", "follow-up@1000ms"}));
}

// A task that takes time: the clock moves on while it runs, a repeating timer due several times
// meanwhile fires once, after the task and before the work the task posts, then on its own beat.
TEST_F(ManualDispatcherTest, ATaskThatTakesTimeLetsTheTimersDueMeanwhileFireOnceAfterIt) {
    auto worker = dispatcher.makeSerialQueue("worker");
    TimerHandle tick = dispatcher.scheduleRepeating(10ms, dispatcher.mainQueue(), record("tick"));
    worker->async([&] {
        dispatcher.elapse(45ms);
        log.push_back("slow work done");
        worker->async(record("next work"));
    });
    dispatcher.advance(60ms);
    EXPECT_EQ(log,
              (std::vector<std::string>{"slow work done", "tick@45ms", "next work@45ms", "tick@50ms", "tick@60ms"}));
}

}  // namespace
}  // namespace glimra::dispatch
