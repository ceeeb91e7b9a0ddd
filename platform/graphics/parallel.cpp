/*
 * Splits a range into bands and runs them on the calling thread together with a process-wide set
 * of detached workers. A call queues a shared job, claims bands through the job's atomic counter
 * just as the workers do, then takes the job off the queue and waits for the bands still running
 * elsewhere. Since the caller claims bands too, it makes progress even when every worker is busy.
 * The pool mutex guards the queue and helper counts; each job's own mutex serves only its final
 * wake-up.
 */
#include "platform/graphics/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace glimra::graphics {

namespace {

thread_local bool tInsideBand = false;
std::atomic<int> gThreadLimit{0};

int hardwareThreads() {
    static const int count = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return count;
}

struct Job {
    // Points at the caller's function, which stays alive because parallelFor() waits for every
    // band. A worker arriving late claims no band and so never follows the pointer.
    const std::function<void(int, int)>* body = nullptr;
    int count = 0;
    int bandSize = 0;
    int bands = 0;
    int helpersAllowed = 0;
    int helpers = 0;  // guarded by the pool mutex
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable finished;

    // Runs bands until none are left to claim.
    void work() {
        const bool wasInside = tInsideBand;
        tInsideBand = true;
        int band;
        // Each band number goes to exactly one thread. next ends above bands, because every thread
        // leaves through one failed claim.
        while ((band = next.fetch_add(1, std::memory_order_relaxed)) < bands) {
            const int begin = band * bandSize;
            (*body)(begin, std::min(count, begin + bandSize));
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == bands) {
                // Without the lock, the notification could fall between the waiter's check of done
                // and its going to sleep, and be lost.
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
        tInsideBand = wasInside;
    }
};

// Workers live for the whole process: they are started on first use and never joined, so a
// parallelFor during static destruction cannot meet a half-destroyed pool.
class WorkerPool {
public:
    static WorkerPool& instance() {
        // One worker fewer than the hardware threads, as the caller fills the remaining place.
        static WorkerPool* pool = new WorkerPool(hardwareThreads() - 1);
        return *pool;
    }

    void post(const std::shared_ptr<Job>& job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(job);
        }
        for (int i = 0; i < job->helpersAllowed; ++i)
            wake_.notify_one();
    }

    // Needed when fewer helpers joined than allowed, since only a full quota makes run() remove
    // the job. A worker already holding the job keeps it alive through its own shared_ptr.
    void withdraw(const std::shared_ptr<Job>& job) {
        std::lock_guard lock(mutex_);
        auto it = std::find(jobs_.begin(), jobs_.end(), job);
        if (it != jobs_.end())
            jobs_.erase(it);
    }

private:
    explicit WorkerPool(int workers) {
        for (int i = 0; i < workers; ++i)
            std::thread([this] { run(); }).detach();
    }

    void run() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !jobs_.empty(); });
                job = jobs_.front();
                // The job stays at the front until its quota is full, so several workers can join
                // it.
                if (++job->helpers >= job->helpersAllowed)
                    jobs_.pop_front();
            }
            job->work();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> jobs_;
};

}  // namespace

void setParallelThreadCount(int threads) {
    gThreadLimit.store(std::max(0, threads), std::memory_order_relaxed);
}

int parallelThreadCount() {
    const int limit = gThreadLimit.load(std::memory_order_relaxed);
    return limit > 0 ? std::min(limit, hardwareThreads()) : hardwareThreads();
}

void parallelFor(int count, int minPerBand, const std::function<void(int, int)>& body) {
    if (count <= 0)
        return;
    minPerBand = std::max(1, minPerBand);
    const int threads = parallelThreadCount();
    // Past this test there are at least two threads and two bands, so helpersAllowed is at least
    // 1.
    if (tInsideBand || threads <= 1 || count < 2 * minPerBand) {
        body(0, count);
        return;
    }
    // A few bands per thread even out rows of unequal cost.
    const int maxBands = std::min(count / minPerBand, threads * 4);
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->bandSize = (count + maxBands - 1) / maxBands;
    // Recounted because rounding bandSize up can leave fewer bands than maxBands. With count 100,
    // minPerBand 8 and 4 threads: maxBands = 12, bandSize = 9, bands = 12, and the last band holds
    // one item. Three helpers may join.
    job->bands = (count + job->bandSize - 1) / job->bandSize;
    job->helpersAllowed = std::min(threads, job->bands) - 1;

    WorkerPool& pool = WorkerPool::instance();
    pool.post(job);
    job->work();
    pool.withdraw(job);
    std::unique_lock lock(job->mutex);
    // Waits for finished bands, not claimed ones. The acquire load also makes the workers' writes
    // visible to the caller.
    job->finished.wait(lock, [&] { return job->done.load(std::memory_order_acquire) == job->bands; });
}

}  // namespace glimra::graphics
