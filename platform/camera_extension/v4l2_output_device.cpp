/*
 * Drives a V4L2 output node through ioctl, write and poll. The open function hands its descriptor
 * to a V4l2OutputDevice, which closes it when destroyed. The format and frame interval are set by
 * ioctl and pictures go out through write(). Reader reports arrive as V4L2 events:
 * subscribeReaderUsage() remembers which event type the driver accepted, and waitForReaderUsage()
 * turns events of that type into a yes or no.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/camera_extension/video_output_device.h"

namespace glimra::camera_extension {
namespace {

// Reads errno, so it must be called before another system call can overwrite it.
Error systemError(const std::string& what) {
    const std::error_code code(errno, std::system_category());
    return Error{what + ": " + code.message(), code};
}

// The loopback driver's report of its readers, in its private event range: from 0.13 on, and in
// some distribution builds of 0.12 under the range's first number. Its payload starts with a count
// of the readers that stream (0 or 1 from 0.13 on).
constexpr uint32_t kReaderUsageEvent = V4L2_EVENT_PRIVATE_START + 0x08E00000 + 1;
constexpr uint32_t kEarlyReaderUsageEvent = V4L2_EVENT_PRIVATE_START;

// Repeats a request that a signal interrupted, so callers see only real failures.
int retryIoctl(int fd, unsigned long request, void* argument) {
    int answer = 0;
    do {
        answer = ::ioctl(fd, request, argument);
    } while (answer < 0 && errno == EINTR);
    return answer;
}

class V4l2OutputDevice final : public VideoOutputDevice {
public:
    explicit V4l2OutputDevice(int fd) : fd_(fd) {}
    ~V4l2OutputDevice() override { ::close(fd_); }

    // Describes progressive YUYV, which takes two bytes a pixel: an unpadded 1280 x 720 picture
    // has rows of 2560 bytes and an image size of 1,843,200.
    Status setFormat(int width, int height, int bytesPerLine) override {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        format.fmt.pix.width = static_cast<uint32_t>(width);
        format.fmt.pix.height = static_cast<uint32_t>(height);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        format.fmt.pix.bytesperline = static_cast<uint32_t>(bytesPerLine);
        format.fmt.pix.sizeimage = static_cast<uint32_t>(bytesPerLine) * static_cast<uint32_t>(height);
        format.fmt.pix.colorspace = V4L2_COLORSPACE_REC709;
        if (retryIoctl(fd_, VIDIOC_S_FMT, &format) < 0)
            return systemError("The camera device refused the format");
        return {};
    }

    Status setFrameInterval(int numerator, int denominator) override {
        v4l2_streamparm parameters{};
        parameters.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        // V4L2 takes the time per frame, not the rate: 30 frames a second is 1 / 30 here.
        parameters.parm.output.timeperframe.numerator = static_cast<uint32_t>(numerator);
        parameters.parm.output.timeperframe.denominator = static_cast<uint32_t>(denominator);
        if (retryIoctl(fd_, VIDIOC_S_PARM, &parameters) < 0) {
            return systemError("The camera device refused the frame rate");
        }
        return {};
    }

    // Goes on from where a short write stopped. An empty picture writes nothing and succeeds.
    Status writeFrame(std::span<const uint8_t> picture) override {
        const uint8_t* data = picture.data();
        size_t left = picture.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return systemError("Could not write to the camera device");
            data += n;
            left -= static_cast<size_t>(n);
        }
        return {};
    }

    Status subscribeReaderUsage() override {
        // The later number is tried first and the first one accepted ends the loop, so at most one
        // type is subscribed. If both are refused, the error gives the reason for the second.
        for (const uint32_t type : {kReaderUsageEvent, kEarlyReaderUsageEvent}) {
            v4l2_event_subscription subscription{};
            subscription.type = type;
            // Asks the driver to queue an event with the present state at once, so a reader that
            // is already streaming is not missed.
            subscription.flags = V4L2_EVENT_SUB_FL_SEND_INITIAL;
            if (retryIoctl(fd_, VIDIOC_SUBSCRIBE_EVENT, &subscription) == 0) {
                usageEvent_ = type;
                return {};
            }
        }
        return systemError("The camera device does not report its readers");
    }

    Result<std::optional<bool>> waitForReaderUsage(std::chrono::milliseconds timeout) override {
        // V4L2 signals a waiting event as POLLPRI, apart from readiness to write.
        pollfd watched{fd_, POLLPRI, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
        // A signal ends the wait early and counts as no report, which lets the caller look at its
        // stop flag.
        if (ready < 0 && errno == EINTR)
            return std::optional<bool>();
        if (ready < 0)
            return systemError("Could not watch the camera device");
        if (ready == 0)
            return std::optional<bool>();
        // An error flag counts as the device's end only when no event is waiting; a waiting event
        // is read first.
        if ((watched.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (watched.revents & POLLPRI) == 0)
            return Error{"The camera device went away", {}};
        v4l2_event event{};
        if (retryIoctl(fd_, VIDIOC_DQEVENT, &event) < 0)
            return std::optional<bool>();
        // Before a subscription usageEvent_ is 0, and then no event counts as a report.
        if (usageEvent_ == 0 || event.type != usageEvent_)
            return std::optional<bool>();
        uint32_t readers = 0;
        // The payload is a byte array, so the count is copied out rather than read through a cast
        // pointer. A count of 2 gives true, 0 gives false.
        std::memcpy(&readers, event.u.data, sizeof(readers));
        return std::optional<bool>(readers > 0);
    }

private:
    int fd_;
    uint32_t usageEvent_ = 0;  // the event subscribed to
};

}  // namespace

Result<std::unique_ptr<VideoOutputDevice>> openV4l2OutputDevice(const std::filesystem::path& node) {
    const int fd = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return systemError("Could not open the camera device " + node.string());
    return std::unique_ptr<VideoOutputDevice>(std::make_unique<V4l2OutputDevice>(fd));
}

}  // namespace glimra::camera_extension
