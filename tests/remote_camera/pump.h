#pragma once

#include <chrono>
#include <thread>

namespace glimra::testing {

// Runs what is pending (the dispatcher's tasks, the registry's events) until the condition holds,
// waiting a little between rounds for the network. False when it never held within the patience.
template <typename RunPending, typename Predicate>
bool pumpUntil(RunPending runPending, Predicate predicate,
               std::chrono::steady_clock::duration patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        runPending();
        if (predicate())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace glimra::testing
