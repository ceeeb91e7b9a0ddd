#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/camera_extension/video_output_device.h"

namespace glimra::camera_extension {
namespace {

Error systemError(const std::string& what) {
    const std::error_code code(errno, std::system_category());
    return Error{what + ": " + code.message(), code};
}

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
        parameters.parm.output.timeperframe.numerator = static_cast<uint32_t>(numerator);
        parameters.parm.output.timeperframe.denominator = static_cast<uint32_t>(denominator);
        if (retryIoctl(fd_, VIDIOC_S_PARM, &parameters) < 0) {
            return systemError("The camera device refused the frame rate");
        }
        return {};
    }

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

private:
    int fd_;
};

}  // namespace

Result<std::unique_ptr<VideoOutputDevice>> openV4l2OutputDevice(const std::filesystem::path& node) {
    const int fd = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return systemError("Could not open the camera device " + node.string());
    return std::unique_ptr<VideoOutputDevice>(std::make_unique<V4l2OutputDevice>(fd));
}

}  // namespace glimra::camera_extension
