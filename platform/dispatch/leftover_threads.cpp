#include "platform/dispatch/leftover_threads.h"

#include <mutex>
#include <utility>
#include <vector>

namespace glimra::dispatch {
namespace {

struct Leftover {
    std::thread thread;
    std::shared_ptr<const std::atomic<bool>> ended;
};

struct Leftovers {
    std::mutex mutex;
    std::vector<Leftover> threads;  // guarded by mutex
};

// Used by threads as they go, up to the process's end: never destroyed.
Leftovers& leftovers() {
    static Leftovers* const kept = new Leftovers;
    return *kept;
}

// Takes out the threads that `take` picks, other than the calling one.
template <typename Take>
std::vector<Leftover> takeOut(const Take& take) {
    std::vector<Leftover> taken, kept;
    Leftovers& all = leftovers();
    const std::lock_guard lock(all.mutex);
    for (Leftover& leftover : all.threads) {
        const bool joins = leftover.thread.get_id() != std::this_thread::get_id() && take(leftover);
        (joins ? taken : kept).push_back(std::move(leftover));
    }
    all.threads = std::move(kept);
    return taken;
}

void joinAll(std::vector<Leftover> threads) {
    for (Leftover& leftover : threads)
        leftover.thread.join();
}

}  // namespace

void joinLater(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended) {
    joinAll(takeOut([](const Leftover& leftover) { return leftover.ended && leftover.ended->load(); }));
    if (!thread.joinable())
        return;
    Leftovers& all = leftovers();
    const std::lock_guard lock(all.mutex);
    all.threads.push_back({std::move(thread), std::move(ended)});
}

void joinLeftoverThreads() {
    joinAll(takeOut([](const Leftover&) { return true; }));
}

}  // namespace glimra::dispatch
