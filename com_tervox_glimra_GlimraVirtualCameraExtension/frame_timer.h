#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/dispatcher.h"

namespace glimra::virtual_camera {

// Ticks on a serial queue at absolute deadlines start + k / framesPerSecond (k = 0, 1, 2, ...), start
// being the dispatcher's clock when the timer is made: the first tick comes at once, and lateness of
// one tick never shifts the later ones. When the queue falls more than a frame behind, the deadlines
// already missed are skipped. Destroying the timer cancels it.
// Thread: made and cancelled on any thread; onTick runs on the queue. A tick already running when
// cancel() is called may finish, none starts after.
class FrameTimer {
public:
    FrameTimer(dispatch::Dispatcher& dispatcher, const std::shared_ptr<dispatch::Queue>& queue, int framesPerSecond,
               std::function<void()> onTick);
    ~FrameTimer();
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

    void cancel();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace glimra::virtual_camera
