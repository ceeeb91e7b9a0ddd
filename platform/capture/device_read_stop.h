#pragma once

// The stop of a thread that reads a camera. Internal to platform/capture.

#include <atomic>
#include <chrono>

namespace glimra::capture::detail {

// A camera may deliver nothing for as long as it likes: unplugged in the middle of a stream, a
// driver that hangs, a pipe nobody writes. Its reading thread therefore never waits in a read of
// the device: the device is read without waiting, and the thread waits for it here, where a stop
// asked from another thread ends the wait at once.
//
// Thread: ask and asked from any thread; the waits on the reading thread.
class DeviceReadStop {
public:
    DeviceReadStop();
    ~DeviceReadStop();
    DeviceReadStop(const DeviceReadStop&) = delete;
    DeviceReadStop& operator=(const DeviceReadStop&) = delete;

    // Asks the reading thread to stop: a wait under way ends now, and every later one at once.
    void ask();
    bool asked() const { return asked_.load(); }

    // Waits until `fd` has something to read or has ended; false when the stop came first.
    bool waitReadable(int fd) const;
    // Waits until `deadline`; false when the stop came first.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;

    // A wait ends this long after the stop at most, even where the stop cannot wake it at once.
    static constexpr std::chrono::milliseconds kWaitEndsWithin{250};

private:
    // Waits for `fd` (none when negative) or the stop until `deadline`; the stop's own descriptor
    // wakes the wait at once.
    bool wait(int fd, std::chrono::steady_clock::time_point deadline) const;

    std::atomic<bool> asked_{false};
    int wake_ = -1;  // an eventfd written once by ask(); none when it could not be made
};

}  // namespace glimra::capture::detail
