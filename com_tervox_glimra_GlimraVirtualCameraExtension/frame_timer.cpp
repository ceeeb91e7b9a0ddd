/*
 * Runs a chain of one-shot timers: each tick calls the callback, then works out the next deadline
 * from the start time and schedules it. A pending task holds the shared state only weakly, so it
 * does nothing once the timer is gone. One mutex guards the tick index, the handle and the
 * cancelled flag.
 */
#include "com_tervox_glimra_GlimraVirtualCameraExtension/frame_timer.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace glimra::virtual_camera {

using dispatch::Duration;

struct FrameTimer::State {
    dispatch::Dispatcher& dispatcher;
    std::weak_ptr<dispatch::Queue> queue;
    int framesPerSecond = 30;
    std::function<void()> onTick;
    Duration start{};

    std::mutex mutex;
    int64_t tick = 0;  // index of the next deadline
    dispatch::TimerHandle handle;
    bool cancelled = false;

    State(dispatch::Dispatcher& d, std::weak_ptr<dispatch::Queue> q, int fps, std::function<void()> f)
        : dispatcher(d), queue(std::move(q)), framesPerSecond(fps), onTick(std::move(f)) {}

    Duration deadline(int64_t k) const {
        // Computed from k, not by adding a rounded step, so rounding never adds up: at 30 fps k =
        // 1 gives 33,333,333 ns and k = 30 exactly 1 s.
        const auto nanos = static_cast<__int128>(k) * 1'000'000'000 / framesPerSecond;
        return start + std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(static_cast<int64_t>(nanos)));
    }
};

namespace {

void scheduleLocked(const std::shared_ptr<FrameTimer::State>& state);

void runTick(const std::weak_ptr<FrameTimer::State>& weak) {
    const auto state = weak.lock();
    if (!state)
        return;
    {
        std::lock_guard lock(state->mutex);
        if (state->cancelled)
            return;
    }
    // Called without the mutex, so the callback may itself call cancel(); the flag is therefore
    // checked again afterwards.
    state->onTick();
    std::lock_guard lock(state->mutex);
    if (state->cancelled)
        return;
    const Duration now = state->dispatcher.clock().now();
    ++state->tick;
    if (state->deadline(state->tick) < now) {
        // More than a frame behind: go on with the first deadline still ahead.
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - state->start).count();
        // At 30 fps with 110 ms elapsed, 3.3 rounds down to 3 and the next tick is 4, due at 133
        // ms.
        state->tick = static_cast<int64_t>(static_cast<__int128>(elapsed) * state->framesPerSecond / 1'000'000'000) + 1;
    }
    scheduleLocked(state);
}

void scheduleLocked(const std::shared_ptr<FrameTimer::State>& state) {
    // If the queue is gone, nothing is scheduled and the chain ends.
    const auto queue = state->queue.lock();
    if (!queue)
        return;
    const Duration delay = state->deadline(state->tick) - state->dispatcher.clock().now();
    std::weak_ptr<FrameTimer::State> weak = state;
    state->handle = state->dispatcher.scheduleOnce(delay, *queue, [weak] { runTick(weak); });
}

}  // namespace

FrameTimer::FrameTimer(dispatch::Dispatcher& dispatcher, const std::shared_ptr<dispatch::Queue>& queue,
                       int framesPerSecond, std::function<void()> onTick)
    : state_(std::make_shared<State>(dispatcher, queue, framesPerSecond > 0 ? framesPerSecond : 1, std::move(onTick))) {
    // The first tick may start on the queue at once; it waits here until the handle is stored.
    std::lock_guard lock(state_->mutex);
    state_->start = dispatcher.clock().now();
    scheduleLocked(state_);
}

FrameTimer::~FrameTimer() {
    cancel();
}

void FrameTimer::cancel() {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    state_->handle.cancel();
}

}  // namespace glimra::virtual_camera
