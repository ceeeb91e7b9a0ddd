#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Glimra/remote_camera/callback_slot.h"

namespace glimra::remote_camera {
namespace {

// One thread calls as fast as it can while another replaces and clears the function: once set()
// has returned, the function it replaced never runs again.
TEST(CallbackSlot, AReplacedFunctionIsNeverCalledAfterSetReturns) {
    CallbackSlot<int> slot;
    std::atomic<bool> stop{false};
    // The newest generation whose function has begun a call.
    std::atomic<int> entered{0};
    // Functions of this generation and older have been replaced: calling them now is the fault.
    std::atomic<int> retired{0};
    std::atomic<int> stale{0};
    std::thread caller([&] {
        while (!stop)
            slot.call(0);
    });
    for (int generation = 1; generation <= 300; ++generation) {
        slot.set([&, generation](int) {
            entered = generation;
            // Long enough for the replacing thread to get past set() if it did not wait.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (generation <= retired.load())
                ++stale;
        });
        retired = generation - 1;
        // Replace it only while a call of it is under way.
        while (entered.load() < generation)
            std::this_thread::yield();
        if (generation % 50 == 0) {
            slot.set({});
            retired = generation;
            EXPECT_FALSE(slot.isSet());
        }
    }
    stop = true;
    caller.join();
    EXPECT_EQ(stale.load(), 0);
}

TEST(CallbackSlot, CallsTheFunctionWithItsArgumentsAndSaysWhetherOneWasSet) {
    CallbackSlot<int, const std::string&> slot;
    EXPECT_FALSE(slot.call(1, "x"));
    std::string seen;
    slot.set([&](int n, const std::string& s) { seen = std::to_string(n) + s; });
    EXPECT_TRUE(slot.call(7, "up"));
    EXPECT_EQ(seen, "7up");
}

}  // namespace
}  // namespace glimra::remote_camera
