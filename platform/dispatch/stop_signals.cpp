/*
 * Turns stop signals into an ordinary call on the main executor. With the signals blocked, a
 * watcher thread polls a signalfd for them and an eventfd for the destructor's request to leave.
 * The first signal posts the callback; one that arrives once stopping is set kills the process
 * from the watcher itself, so it works even when the main loop is stuck.
 */
#include "platform/dispatch/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/foundation/log.h"

namespace glimra::dispatch {
namespace {

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, signal);
    return set;
}

// Ends the process as the signal's default action does: killed by it, as its sender expects.
[[noreturn]] void endAtOnce(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // The default action must be back before the signal is unblocked, or an ignored or handled
    // signal would not end the process.
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    pthread_kill(pthread_self(), signal);
    std::_Exit(128 + signal);  // only where the signal's default does not end a process
}

}  // namespace

void StopSignals::blockInThisThread() {
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string StopSignals::nameOf(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal);
    }
}

StopSignals::StopSignals(MainExecutor& main, std::function<void(int signal)> onStop)
    : main_(main), onStop_(std::move(onStop)) {
    // Must come before the watcher starts, as a new thread inherits the mask; signalfd also
    // receives only signals that are blocked.
    blockInThisThread();
    const sigset_t set = stopSignalSet();
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "signalfd");
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        // Saved because close() may overwrite errno.
        const int error = errno;
        close(signalFd_);
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
    // The destructor does not run when a constructor throws, so both descriptors are closed here.
    try {
        watcher_ = std::thread([this] { watch(); });
    } catch (...) {
        close(wakeFd_);
        close(signalFd_);
        throw;
    }
}

StopSignals::~StopSignals() {
    const uint64_t one = 1;
    // Makes the eventfd readable, which wakes the poll; a write interrupted by a signal is
    // repeated.
    while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // The watcher uses both descriptors until it returns, so they are closed only after the join.
    watcher_.join();
    close(wakeFd_);
    close(signalFd_);
}

void StopSignals::watch() {
    pollfd watched[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            logMessage(LogCategory::error, "Stop signals are no longer watched: poll failed");
            return;
        }
        // Checked ahead of the signal, so one that arrives together with the destructor's request
        // is left unread.
        if (watched[1].revents != 0)
            return;
        signalfd_siginfo info{};
        if (read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        const int signal = static_cast<int>(info.ssi_signo);
        // exchange() returns the earlier value: false for the first signal, true after that or
        // after markStopping().
        if (stopping_.exchange(true)) {
            logMessage(LogCategory::warning, nameOf(signal) + " while stopping: ending at once");
            endAtOnce(signal);
        }
        logMessage(LogCategory::info, nameOf(signal) + " from process " + std::to_string(info.ssi_pid) + ": stopping");
        // The task carries its own copy of the callback, so it does not touch this object when it
        // runs.
        main_.post([onStop = onStop_, signal] { onStop(signal); });
    }
}

}  // namespace glimra::dispatch
