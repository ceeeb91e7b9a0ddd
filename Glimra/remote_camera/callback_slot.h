#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace glimra::remote_camera {

// A callback that one thread sets and clears while another thread calls it, without holding a lock
// during the call: the caller copies the function under the lock, unlocks and calls. Once set()
// has returned, the function it replaced is never called again: set() waits for a call of the old
// function that is under way on another thread. So it must not be called from inside the callback
// itself, nor while holding something the callback waits for.
//
// Thread: any.
template <typename... Args>
class CallbackSlot {
public:
    using Function = std::function<void(Args...)>;

    void set(Function function) {
        Function previous;
        std::unique_lock lock(mutex_);
        previous = std::exchange(function_, std::move(function));
        ++generation_;
        const std::uint64_t current = generation_;
        callEnded_.wait(lock, [&] { return callingGeneration_ == 0 || callingGeneration_ == current; });
        lock.unlock();
        // The old function (and whatever it holds) is released outside the lock.
    }

    // Calls the function, if any; false when none is set.
    bool call(Args... args) {
        Function function;
        {
            std::lock_guard lock(mutex_);
            if (!function_)
                return false;
            function = function_;
            callingGeneration_ = generation_;
        }
        function(args...);
        {
            std::lock_guard lock(mutex_);
            callingGeneration_ = 0;
        }
        callEnded_.notify_all();
        return true;
    }

    bool isSet() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(function_);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable callEnded_;
    Function function_;
    std::uint64_t generation_ = 1;
    std::uint64_t callingGeneration_ = 0;  // 0: no call under way
};

}  // namespace glimra::remote_camera
