/*
 * Checks how UpdaterManager passes a backend's can-check flag on to its own subscribers, and how
 * that flag decides whether a check request reaches the backend. The test backend keeps the
 * interval it was started with and counts the requests, so a test reads there what the manager
 * did.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/app/core/updater_manager.h"

namespace glimra::app {
namespace {

// An updater whose can-check flag the test sets.
class FakeUpdater final : public UpdaterBackend {
public:
    std::string name() const override { return "fake"; }
    void start(int interval) override { startedWith = interval; }
    dispatch::Subscription observeCanCheck(std::function<void(bool)> changed) override {
        return canCheck.subscribe(std::move(changed));
    }
    void checkForUpdates() override { ++checks; }

    dispatch::Published<bool> canCheck{false};
    int startedWith = 0;
    int checks = 0;
};

TEST(UpdaterManagerTest, WithoutAnUpdaterNothingCanCheck) {
    UpdaterManager manager(std::make_unique<NoUpdaterBackend>());
    EXPECT_FALSE(manager.canCheckForUpdates.value());
    manager.checkForUpdates();  // does nothing, and nothing breaks
    EXPECT_EQ(manager.backend().name(), "none");
}

TEST(UpdaterManagerTest, FollowsTheUpdatersFlag) {
    auto backend = std::make_unique<FakeUpdater>();
    // Taken before the move: the manager owns the backend afterwards, and this reference is good
    // only while the manager lives.
    FakeUpdater& fake = *backend;
    UpdaterManager manager(std::move(backend));
    EXPECT_EQ(fake.startedWith, 86400);
    std::vector<bool> seen;
    auto watch = manager.canCheckForUpdates.subscribe([&](bool v) { seen.push_back(v); });

    manager.checkForUpdates();
    EXPECT_EQ(fake.checks, 0) << "disabled until the updater reports";
    fake.canCheck.set(true);
    manager.checkForUpdates();
    EXPECT_EQ(fake.checks, 1);
    fake.canCheck.set(false);  // a check is running
    fake.canCheck.set(true);
    // The first false arrives on subscribing, before any report; the three set() calls add the
    // rest in order.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
}

}  // namespace
}  // namespace glimra::app
