#include "platform/dispatch/real_dispatcher.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <pthread.h>

#include "platform/dispatch/leftover_threads.h"
#include "platform/dispatch/timer_service.h"

namespace glimra::dispatch {
namespace {

void nameCurrentThread(const std::string& label) {
    // Shows up in debuggers and top; the kernel keeps at most 15 characters.
    pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
}

// What the queue's thread needs; shared so a thread left to finish by itself still has it.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    bool stopping = false;
    std::atomic<bool> ended{false};  // the thread's last step

    void loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (stopping)
                return;
            Task task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
    }
};

class ThreadQueue final : public Queue {
public:
    explicit ThreadQueue(std::string label) : label_(std::move(label)), worker_(std::make_shared<Worker>()) {
        thread_ = std::thread([worker = worker_, name = label_] {
            nameCurrentThread(name);
            worker->loop();
            worker->ended = true;
        });
    }

    ~ThreadQueue() override {
        std::deque<Task> dropped;
        {
            std::lock_guard lock(worker_->mutex);
            worker_->stopping = true;
            dropped.swap(worker_->tasks);
        }
        worker_->wake.notify_one();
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
    void async(Task task) override { executor_.post(std::move(task)); }
    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return executor_.isCurrentThread(); }

private:
    MainExecutor& executor_;
    const std::string label_ = "main";
};

RealDispatcher::RealDispatcher(MainExecutor& mainExecutor)
    : mainExecutor_(mainExecutor),
      mainQueue_(std::make_unique<MainQueue>(mainExecutor)),
      timers_(std::make_shared<detail::TimerService>()) {
    timerThread_ = std::thread([this] {
        nameCurrentThread("timers");
        runTimers();
    });
}

RealDispatcher::~RealDispatcher() {
    timers_->stop();
    timerThread_.join();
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
    return makeThreadQueue(std::move(label));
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
