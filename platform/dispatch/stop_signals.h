#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/dispatch/dispatcher.h"

namespace glimra::dispatch {

// The signals by which the system asks a program to end, taken into its main loop instead of
// ending it where it stands: SIGTERM (logout, shutdown, `kill`, a service manager's stop), SIGINT
// (Ctrl+C) and SIGHUP (the terminal it runs from closed). The first one runs the program's own stop
// on its main loop; any later one ends the process at once with the signal's default action, so a
// stop that hangs never holds the user up.
//
// No code runs inside a signal handler: the signals are blocked in every thread and read from a
// signalfd by a thread of the watcher's own, which posts to the main executor.
// A child would inherit the block: every program this process starts is started through the
// process runner (platform/foundation/process_runner.h), which clears it.
// Thread: created, marked and destroyed on the main thread; onStop runs on the main executor.
class StopSignals {
public:
    // Blocks the stop signals in the calling thread; every thread it starts afterwards inherits the
    // block. Call first thing in main(), before any library starts a thread: a thread that does not
    // block them would still take a signal with its default action.
    static void blockInThisThread();
    static std::string nameOf(int signal);

    // Blocks the signals in the calling thread too and starts watching; a signal that arrived since
    // blockInThisThread() is taken now. `onStop` gets the signal's number. The executor and
    // `onStop` must outlive the watcher.
    // Throws: std::system_error when the signalfd or the watcher thread cannot be made.
    StopSignals(MainExecutor& main, std::function<void(int signal)> onStop);
    // Stops and joins the watcher. The signals stay blocked: one that comes later stays pending.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The program is ending for a reason of its own (its window closed, its work done): from now on
    // the next signal ends the process at once, as a second one does.
    void markStopping() { stopping_ = true; }

private:
    void watch();

    MainExecutor& main_;
    std::function<void(int)> onStop_;
    int signalFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
};

}  // namespace glimra::dispatch
