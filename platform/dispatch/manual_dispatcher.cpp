/*
 * Runs posted tasks and due timers on the thread that drives it, so that tests decide when
 * anything happens. Each queue holds its own tasks, but their numbers come from one counter in the
 * shared core, which gives a single posting order across queues. A timer that comes due only posts
 * to its target queue; the task loop then runs it. Advancing therefore alternates between moving
 * the clock, posting what is due and running until nothing is pending.
 */
#include "platform/dispatch/manual_dispatcher.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/timer_service.h"

namespace glimra::dispatch {

struct ManualDispatcher::Core {
    const std::thread::id owner = std::this_thread::get_id();
    mutable std::mutex mutex;
    uint64_t nextSequence = 0;
    // The raw pointers stay valid because a queue takes itself out under this mutex as it is
    // destroyed.
    std::vector<ManualQueue*> queues;  // guarded by mutex
    // Main thread only.
    const Queue* running = nullptr;
    const Queue* main = nullptr;
    bool driving = false;

    bool onOwnerThread() const { return std::this_thread::get_id() == owner; }
    // With no task running, the owner thread counts as the main thread, so test code between
    // drains passes main-thread checks.
    bool onMainThread() const { return onOwnerThread() && (running == nullptr || running == main); }
};

class ManualDispatcher::ManualQueue final : public Queue {
public:
    ManualQueue(const std::shared_ptr<Core>& core, std::string label) : core_(core), label_(std::move(label)) {
        std::lock_guard lock(core->mutex);
        core->queues.push_back(this);
    }

    // The dropped tasks are declared outside the lock's scope so that they are destroyed after it
    // is released: what they captured may post or let go of another queue, which takes the same
    // mutex.
    ~ManualQueue() override {
        std::deque<std::pair<uint64_t, Task>> dropped;
        if (auto core = core_.lock()) {
            std::lock_guard lock(core->mutex);
            std::erase(core->queues, this);
            dropped.swap(tasks);
        }
    }

    void async(Task task) override {
        auto core = core_.lock();
        if (!core)
            return;
        std::lock_guard lock(core->mutex);
        // Numbering and appending under one lock keeps each queue's lowest number at its front.
        tasks.emplace_back(core->nextSequence++, std::move(task));
    }

    const std::string& label() const override { return label_; }

    bool isCurrent() const override {
        auto core = core_.lock();
        if (!core)
            return false;
        return core->main == this ? core->onMainThread() : core->onOwnerThread() && core->running == this;
    }

    std::deque<std::pair<uint64_t, Task>> tasks;  // guarded by the core's mutex

private:
    std::weak_ptr<Core> core_;
    const std::string label_;
};

ManualDispatcher::ManualDispatcher()
    : core_(std::make_shared<Core>()),
      mainQueue_(std::make_unique<ManualQueue>(core_, "main")),
      timers_(std::make_shared<detail::TimerService>()) {
    core_->main = mainQueue_.get();
}

// Members go in reverse order, so the main queue still finds the core to take itself out of.
ManualDispatcher::~ManualDispatcher() = default;

Queue& ManualDispatcher::mainQueue() {
    return *mainQueue_;
}

std::shared_ptr<Queue> ManualDispatcher::makeSerialQueue(std::string label) {
    return std::make_shared<ManualQueue>(core_, std::move(label));
}

TimerHandle ManualDispatcher::scheduleOnce(Duration delay, Queue& target, Task task) {
    const Duration due = detail::addSaturating(now(), std::max(delay, Duration::zero()));
    return TimerHandle(timers_->add(due, Duration::zero(), target, std::move(task)));
}

TimerHandle ManualDispatcher::scheduleRepeating(Duration interval, Queue& target, Task task) {
    interval = std::max(interval, kMinimumInterval);
    return TimerHandle(timers_->add(detail::addSaturating(now(), interval), interval, target, std::move(task)));
}

bool ManualDispatcher::isMainThread() const {
    return core_->onMainThread();
}

// Only the fronts need comparing: with 0 and 3 on one queue and 1 on another, the order is 0, 1,
// 3. The lock is released before a task runs, since the task may post. Tasks posted meanwhile are
// run and counted too.
size_t ManualDispatcher::runTasks(bool mainOnly) {
    size_t count = 0;
    for (;;) {
        Task task;
        const Queue* queue = nullptr;
        {
            std::lock_guard lock(core_->mutex);
            ManualQueue* next = nullptr;
            if (mainOnly) {
                if (!mainQueue_->tasks.empty())
                    next = mainQueue_.get();
            } else {
                for (ManualQueue* candidate : core_->queues) {
                    if (candidate->tasks.empty())
                        continue;
                    if (!next || candidate->tasks.front().first < next->tasks.front().first)
                        next = candidate;
                }
            }
            if (!next)
                return count;
            task = std::move(next->tasks.front().second);
            next->tasks.pop_front();
            queue = next;
        }
        // The queue may be destroyed by its own task; it is only compared against afterwards.
        core_->running = queue;
        task();
        // Destroys the captures while the queue still counts as running, so their destructors see
        // the same current queue as the task did.
        task = nullptr;
        core_->running = nullptr;
        ++count;
    }
}

size_t ManualDispatcher::drain() {
    assert(core_->onOwnerThread() && !core_->driving);
    core_->driving = true;
    const size_t count = runTasks(false);
    core_->driving = false;
    return count;
}

size_t ManualDispatcher::drainMain() {
    assert(core_->onOwnerThread() && !core_->driving);
    core_->driving = true;
    const size_t count = runTasks(true);
    core_->driving = false;
    return count;
}

void ManualDispatcher::advance(Duration by) {
    advanceTo(now() + std::max(by, Duration::zero()));
}

void ManualDispatcher::advanceTo(Duration time) {
    assert(core_->onOwnerThread() && !core_->driving);
    core_->driving = true;
    // Tasks already pending run before the clock moves, so timers they schedule count from the
    // starting time.
    runTasks(false);
    for (;;) {
        // Asked afresh each round, since the tasks just run may have added or cancelled timers.
        const std::optional<Duration> due = timers_->nextDue();
        if (!due || *due > time)
            break;
        clock_.set(std::max(*due, now()));
        // Everything due at this instant is posted before any of it runs, so a callback that
        // cancels a timer due at the same moment finds that timer's firing already queued.
        while (auto state = timers_->takeDue(now(), /*skipMissed=*/false)) {
            if (!detail::TimerService::fire(state, /*coalesce=*/false))
                timers_->cancel(*state);
        }
        runTasks(false);
    }
    // A task may have called elapse() and passed the goal: aiming for 25 ms, a task at 20 ms that
    // elapses 10 ms leaves the clock at 30 ms.
    clock_.set(std::max(time, now()));
    runTasks(false);
    core_->driving = false;
}

// Only posts the firings, as the loop running the calling task picks them up afterwards.
void ManualDispatcher::elapse(Duration by) {
    clock_.set(now() + std::max(by, Duration::zero()));
    while (auto state = timers_->takeDue(now(), /*skipMissed=*/true)) {
        if (!detail::TimerService::fire(state, /*coalesce=*/true))
            timers_->cancel(*state);
    }
}

// Leaves out the task now running, already taken off its queue, and timers that have not fired.
size_t ManualDispatcher::pendingTasks() const {
    std::lock_guard lock(core_->mutex);
    size_t count = 0;
    for (const ManualQueue* queue : core_->queues)
        count += queue->tasks.size();
    return count;
}

}  // namespace glimra::dispatch
