#include "platform/dispatch/real_dispatcher.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include <pthread.h>

#include "platform/dispatch/leftover_threads.h"
#include "platform/dispatch/timer_service.h"

namespace glimra::dispatch {
namespace {

void nameCurrentThread(const std::string& label) {
    // Shows up in debuggers and top; the kernel keeps at most 15 characters.
    pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
}

// What the queue's thread needs; shared so a thread left to finish by itself still has it, and with
// the dispatcher, whose end stops it.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finishedChanged;
    std::deque<Task> tasks;
    bool stopping = false;
    bool finished = false;           // the loop has returned; no task of the queue runs any more
    std::thread::id thread;          // set before the loop can start
    std::atomic<bool> ended{false};  // the thread's last step

    void loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (stopping)
                break;
            Task task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
        finished = true;
        finishedChanged.notify_all();
    }

    // Closes the queue to new tasks; returns the waiting ones, for the caller to drop outside the lock.
    std::deque<Task> close() {
        std::deque<Task> dropped;
        {
            std::lock_guard lock(mutex);
            stopping = true;
            dropped.swap(tasks);
        }
        wake.notify_one();
        return dropped;
    }

    // Waits until the task under way, if any, has returned and the loop has ended (not on the queue's
    // own thread, where that would never come).
    void waitUntilFinished() {
        std::unique_lock lock(mutex);
        if (thread != std::this_thread::get_id())
            finishedChanged.wait(lock, [this] { return finished; });
    }
};

}  // namespace

namespace detail {

// The serial queues a dispatcher has made and not yet ended, held weakly: a queue belongs to whoever
// holds it. Once ended, the dispatcher makes only closed queues.
class QueueRegistry {
public:
    // Registers the worker of a new queue; false once the dispatcher has ended.
    bool add(const std::shared_ptr<Worker>& worker) {
        std::lock_guard lock(mutex_);
        if (ended_)
            return false;
        std::erase_if(workers_, [](const std::weak_ptr<Worker>& kept) { return kept.expired(); });
        workers_.push_back(worker);
        return true;
    }

    // Ends every queue still held: what waits is dropped, the task under way is waited for.
    void endAll() {
        std::vector<std::weak_ptr<Worker>> workers;
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            workers.swap(workers_);
        }
        for (const std::weak_ptr<Worker>& kept : workers) {
            if (const std::shared_ptr<Worker> worker = kept.lock()) {
                worker->close();  // the dropped tasks go here, outside every lock
                worker->waitUntilFinished();
            }
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Worker>> workers_;  // guarded by mutex_
    bool ended_ = false;                          // guarded by mutex_
};

}  // namespace detail

namespace {

using detail::QueueRegistry;

class ThreadQueue final : public Queue {
public:
    // Without a registry the queue lives as long as its holders; with one that has ended, it is
    // made closed, with no thread: it drops every task.
    explicit ThreadQueue(std::string label, QueueRegistry* registry = nullptr)
        : label_(std::move(label)), worker_(std::make_shared<Worker>()) {
        if (registry && !registry->add(worker_)) {
            worker_->stopping = true;
            return;
        }
        std::lock_guard lock(worker_->mutex);  // its id is in place before anyone waits for its end
        thread_ = std::thread([worker = worker_, name = label_] {
            nameCurrentThread(name);
            worker->loop();
            worker->ended = true;
        });
        worker_->thread = thread_.get_id();
    }

    ~ThreadQueue() override {
        std::deque<Task> dropped = worker_->close();
        if (!thread_.joinable())
            return;  // made closed
        if (thread_.get_id() == std::this_thread::get_id()) {
            // Gone inside one of its own tasks: the thread ends once that task returns.
            joinLater(std::move(thread_), std::shared_ptr<const std::atomic<bool>>(worker_, &worker_->ended));
        } else {
            thread_.join();
        }
        // The dropped tasks' captures go last, with the queue already closed to new tasks.
    }

    void async(Task task) override {
        {
            std::lock_guard lock(worker_->mutex);
            if (worker_->stopping)
                return;
            worker_->tasks.push_back(std::move(task));
        }
        worker_->wake.notify_one();
    }

    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return std::this_thread::get_id() == thread_.get_id(); }

private:
    const std::string label_;
    std::shared_ptr<Worker> worker_;
    std::thread thread_;
};

}  // namespace

class RealDispatcher::MainQueue final : public Queue {
public:
    explicit MainQueue(MainExecutor& executor) : executor_(executor) {}
    void async(Task task) override {
        if (!closed_)
            executor_.post(std::move(task));
    }
    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return executor_.isCurrentThread(); }
    // From then on, what is posted is dropped (a post under way as it closes may still arrive).
    void close() { closed_ = true; }

private:
    MainExecutor& executor_;
    std::atomic<bool> closed_{false};
    const std::string label_ = "main";
};

RealDispatcher::RealDispatcher(MainExecutor& mainExecutor)
    : mainExecutor_(mainExecutor),
      mainQueue_(std::make_unique<MainQueue>(mainExecutor)),
      timers_(std::make_shared<detail::TimerService>()),
      queues_(std::make_unique<QueueRegistry>()) {
    timerThread_ = std::thread([this] {
        nameCurrentThread("timers");
        runTimers();
    });
}

RealDispatcher::~RealDispatcher() {
    end();
}

void RealDispatcher::end() {
    // First the timers, so that none posts to a queue after it has ended.
    timers_->stop();
    if (timerThread_.joinable())
        timerThread_.join();
    mainQueue_->close();
    queues_->endAll();
    // Among them the threads of queues released inside their own tasks, the ended ones' included.
    joinLeftoverThreads();
}

void RealDispatcher::runTimers() {
    while (timers_->waitUntilDue()) {
        const Duration now = clock_.now();
        while (auto state = timers_->takeDue(now, /*skipMissed=*/true)) {
            if (!detail::TimerService::fire(state, /*coalesce=*/true))
                timers_->cancel(*state);
        }
    }
}

Queue& RealDispatcher::mainQueue() {
    return *mainQueue_;
}

std::shared_ptr<Queue> makeThreadQueue(std::string label) {
    return std::make_shared<ThreadQueue>(std::move(label));
}

std::shared_ptr<Queue> RealDispatcher::makeSerialQueue(std::string label) {
    return std::make_shared<ThreadQueue>(std::move(label), queues_.get());
}

TimerHandle RealDispatcher::scheduleOnce(Duration delay, Queue& target, Task task) {
    const Duration due = detail::addSaturating(clock_.now(), std::max(delay, Duration::zero()));
    return TimerHandle(timers_->add(due, Duration::zero(), target, std::move(task)));
}

TimerHandle RealDispatcher::scheduleRepeating(Duration interval, Queue& target, Task task) {
    interval = std::max(interval, kMinimumInterval);
    return TimerHandle(timers_->add(detail::addSaturating(clock_.now(), interval), interval, target, std::move(task)));
}

bool RealDispatcher::isMainThread() const {
    return mainExecutor_.isCurrentThread();
}

}  // namespace glimra::dispatch
