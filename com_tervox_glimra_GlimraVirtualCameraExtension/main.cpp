#include <csignal>
#include <thread>

#include <pthread.h>

#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "platform/foundation/log.h"

// Runs its main loop until SIGTERM or SIGINT, then exits cleanly.
int main() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked before any thread starts, so every thread inherits the mask and the signal is taken
    // only by the watcher below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    glimra::dispatch::RunLoopMainExecutor mainLoop;
    glimra::dispatch::RealDispatcher dispatcher(mainLoop);

    std::thread signalWatcher([&] {
        int received = 0;
        while (sigwait(&stopSignals, &received) != 0) {
        }
        mainLoop.post([received] {
            glimra::logMessage(glimra::LogCategory::camera,
                               "Glimra virtual camera stopping (signal " + std::to_string(received) + ")");
        });
        mainLoop.quit();
    });

    glimra::logMessage(glimra::LogCategory::camera, "Glimra virtual camera started");
    mainLoop.run();
    mainLoop.runPending();
    signalWatcher.join();
    return 0;
}
