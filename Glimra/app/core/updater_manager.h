#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/published.h"

namespace glimra::app {

// A software-update mechanism. Thread: main.
class UpdaterBackend {
public:
    virtual ~UpdaterBackend() = default;
    virtual std::string name() const = 0;
    // Starts the updater: from now on it checks by itself at most once per interval.
    virtual void start(int scheduledCheckIntervalSeconds) = 0;
    // Whether a check may start now; calls `changed` with the current value at once and then with
    // each change, on the main thread, until the subscription ends.
    virtual dispatch::Subscription observeCanCheck(std::function<void(bool)> changed) = 0;
    // A check the user asked for; the backend shows its own progress and result.
    virtual void checkForUpdates() = 0;
};

// "none": no updater is configured, so no check can ever start and nothing is downloaded or run.
class NoUpdaterBackend final : public UpdaterBackend {
public:
    std::string name() const override { return "none"; }
    void start(int) override {}
    dispatch::Subscription observeCanCheck(std::function<void(bool)> changed) override {
        changed(false);
        return {};
    }
    void checkForUpdates() override {}
};

// Starts the updater with a one-day schedule and republishes whether a check can start, for the
// "Check for Updates..." menu command and the footer button, which are disabled while it is false.
// Thread: main.
class UpdaterManager {
public:
    static constexpr int kScheduledCheckIntervalSeconds = 86400;
    static constexpr const char* kUnavailableToolTip = "No updater is configured";

    // Starts the backend and logs one line: which updater runs, or that none is configured.
    explicit UpdaterManager(std::unique_ptr<UpdaterBackend> backend);

    // False until the updater reports that a check may start.
    dispatch::Published<bool> canCheckForUpdates{false};

    void checkForUpdates();
    const UpdaterBackend& backend() const { return *backend_; }

private:
    std::unique_ptr<UpdaterBackend> backend_;
    dispatch::Subscription subscription_;
};

}  // namespace glimra::app
