#pragma once

// Helpers shared by the PulseAudio clients of this folder; included only by their .cpp files.

#include <chrono>

#include <pulse/pulseaudio.h>

namespace glimra::audio::pulse {

// A locked section of the threaded main loop.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

inline void signalLoop(pa_threaded_mainloop* loop) {
    pa_threaded_mainloop_signal(loop, 0);
}

// Waits until the operation is done and releases it; called with the loop locked. Does nothing
// for a null operation.
void waitFor(pa_threaded_mainloop* loop, pa_operation* operation);
// The same with a time limit: false (the operation cancelled, its callback never runs) when the
// server has not answered by then.
bool waitFor(pa_threaded_mainloop* loop, pa_context* context, pa_operation* operation,
             std::chrono::milliseconds timeout);

// Waits for the next event of the loop, or until the deadline; called with the loop locked.
// Without the timer a server that accepts the connection and then never answers would keep the
// caller waiting well past any deadline.
void waitUntil(pa_threaded_mainloop* loop, pa_context* context, std::chrono::steady_clock::time_point deadline);

// Creates `context` and connects it to the session's server (never starting one); called with the
// loop running and locked. The caller owns the context, also when this fails.
bool connectContext(pa_threaded_mainloop* loop, pa_context*& context, const char* name,
                    std::chrono::milliseconds timeout);
// Waits until a connecting context is ready (true), has failed, or the timeout has passed; called
// with the loop locked. The context's state callback must signal the loop.
bool waitUntilReady(pa_threaded_mainloop* loop, pa_context* context, std::chrono::milliseconds timeout);

}  // namespace glimra::audio::pulse
