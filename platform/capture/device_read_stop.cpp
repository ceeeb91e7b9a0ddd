#include "platform/capture/device_read_stop.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace glimra::capture::detail {
namespace {

constexpr std::chrono::milliseconds kStep{10};

}  // namespace

DeviceReadStop::DeviceReadStop() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DeviceReadStop::~DeviceReadStop() {
    if (wake_ >= 0)
        close(wake_);
}

void DeviceReadStop::ask() {
    if (asked_.exchange(true) || wake_ < 0)
        return;
    const uint64_t one = 1;
    // A full counter or a failed write leaves the waits to end at their next look at `asked_`.
    (void)!write(wake_, &one, sizeof(one));
}

bool DeviceReadStop::waitReadable(int fd) const {
    return wait(fd, std::chrono::steady_clock::time_point::max());
}

bool DeviceReadStop::waitUntil(std::chrono::steady_clock::time_point deadline) const {
    return !wait(-1, deadline) && !asked();
}

bool DeviceReadStop::wait(int fd, std::chrono::steady_clock::time_point deadline) const {
    pollfd watched[2] = {{wake_, POLLIN, 0}, {fd, POLLIN, 0}};
    while (!asked()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        const auto left = std::min<std::chrono::steady_clock::duration>(deadline - now, kWaitEndsWithin);
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{time_t(nanoseconds / 1'000'000'000), long(nanoseconds % 1'000'000'000)};
        const int ready = ppoll(watched, 2, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            // Without a working poll the wait goes by small steps, and a read tells what the device has.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kStep));
            if (fd >= 0)
                return !asked();
            continue;
        }
        // A hang-up or an error is for the read to find out.
        if (ready > 0 && fd >= 0 && watched[1].revents != 0)
            return !asked();
    }
    return false;
}

}  // namespace glimra::capture::detail
