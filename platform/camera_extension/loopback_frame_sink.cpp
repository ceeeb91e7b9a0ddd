/*
 * Publishes a stream's frames as YUYV pictures on a video output device. create() settles size and
 * rate with the device before a sink exists; send() then converts each fitting frame into one
 * reused buffer and writes it, all under one lock.
 */
#include "platform/camera_extension/loopback_frame_sink.h"

#include <utility>

#include "platform/foundation/log.h"

namespace glimra::camera_extension {

Result<std::unique_ptr<LoopbackFrameSink>> LoopbackFrameSink::create(std::unique_ptr<VideoOutputDevice> device,
                                                                     int width, int height, int intervalNumerator,
                                                                     int intervalDenominator) {
    // YUYV packs two pixels into four bytes with shared colour, so a row needs an even width: 1280
    // pixels take 2560 bytes.
    if (!device || width <= 0 || height <= 0 || width % 2 != 0) {
        return Error{"The camera device needs a positive picture size of even width.", {}};
    }
    if (Status format = device->setFormat(width, height, YuyvConverter::bytesPerLine(width)); !format) {
        return format.error();
    }
    if (Status rate = device->setFrameInterval(intervalNumerator, intervalDenominator); !rate)
        return rate.error();
    return std::unique_ptr<LoopbackFrameSink>(new LoopbackFrameSink(std::move(device), width, height));
}

LoopbackFrameSink::LoopbackFrameSink(std::unique_ptr<VideoOutputDevice> device, int width, int height)
    : device_(std::move(device)),
      width_(width),
      height_(height),
      picture_(static_cast<size_t>(YuyvConverter::bytesPerLine(width)) * static_cast<size_t>(height)) {}

void LoopbackFrameSink::send(const SentFrame& sent) {
    // The size is const and can be read before locking. picture_ was allocated for exactly this
    // size.
    if (!sent.frame || sent.frame.width() != width_ || sent.frame.height() != height_)
        return;
    std::lock_guard lock(mutex_);
    if (!converter_.convert(sent.frame, picture_))
        return;
    const Status written = device_->writeFrame(picture_);
    if (!written) {
        // Only the change from working to failing is logged: fail, fail, success, fail gives two
        // log lines.
        if (!failing_)
            unifiedLog("error", "Camera device write failed: " + written.error().message);
        failing_ = true;
        return;
    }
    failing_ = false;
    ++written_;
}

uint64_t LoopbackFrameSink::framesWritten() const {
    std::lock_guard lock(mutex_);
    return written_;
}

}  // namespace glimra::camera_extension
