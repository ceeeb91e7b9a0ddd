/*
 * Blocks a caller on the threaded main loop until an operation, a connection or a deadline is
 * through. The caller holds the loop's lock; pa_threaded_mainloop_wait gives it up while it
 * sleeps, which lets callbacks run and signal. A signal does not say what happened, so the loops
 * here test their condition again after each wake.
 */
#include "platform/audio/pulse_support.h"

#include <algorithm>

#include <pulse/rtclock.h>

namespace glimra::audio::pulse {

void waitFor(pa_threaded_mainloop* loop, pa_operation* operation) {
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop);
    pa_operation_unref(operation);
}

bool waitFor(pa_threaded_mainloop* loop, pa_context* context, pa_operation* operation,
             std::chrono::milliseconds timeout) {
    if (!operation)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        // Tested only while the operation still runs, so an answer that is already in counts even
        // past the deadline.
        if (std::chrono::steady_clock::now() >= deadline) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
            return false;
        }
        waitUntil(loop, context, deadline);
    }
    pa_operation_unref(operation);
    return true;
}

void waitUntil(pa_threaded_mainloop* loop, pa_context* context, std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    // The timer runs on PulseAudio's clock, so the steady deadline is carried over as time left:
    // 250 ms left gives now + 251,000 µs. A passed deadline counts as 0, as a negative value would
    // wrap to a huge unsigned one. The extra millisecond puts the wake past the deadline, where
    // the caller's check sees it.
    pa_time_event* timer = pa_context_rttime_new(
        context, pa_rtclock_now() + static_cast<pa_usec_t>(std::max<int64_t>(left.count(), 0)) + 1000,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            signalLoop(static_cast<pa_threaded_mainloop*>(data));
        },
        loop);
    pa_threaded_mainloop_wait(loop);
    // Freed under the lock; after an earlier signal it would otherwise still fire.
    if (timer)
        pa_threaded_mainloop_get_api(loop)->time_free(timer);
}

bool connectContext(pa_threaded_mainloop* loop, pa_context*& context, const char* name,
                    std::chrono::milliseconds timeout) {
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), name);
    if (!context)
        return false;
    // Stays installed once connected, so losing the server also wakes later waits.
    pa_context_set_state_callback(
        context, [](pa_context*, void* data) { signalLoop(static_cast<pa_threaded_mainloop*>(data)); }, loop);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    return waitUntilReady(loop, context, timeout);
}

bool waitUntilReady(pa_threaded_mainloop* loop, pa_context* context, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return true;
        if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > deadline)
            return false;
        waitUntil(loop, context, deadline);
    }
}

}  // namespace glimra::audio::pulse
