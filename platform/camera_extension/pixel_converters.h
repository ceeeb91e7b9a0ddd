#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "platform/graphics/frame.h"

// The camera's pixel work on the platform's scaler: BGRA frames to packed YUYV for video devices,
// and BGRA pictures scaled into a rectangle of another frame. Each converter keeps its scaler
// between calls while the sizes stay the same, and works on one core.
// Thread: any (each converter internally locked).
namespace glimra::camera_extension {

// BGRA to YUYV 4:2:2, BT.709 limited range. Widths must be even.
class YuyvConverter {
public:
    YuyvConverter();
    ~YuyvConverter();
    YuyvConverter(const YuyvConverter&) = delete;
    YuyvConverter& operator=(const YuyvConverter&) = delete;

    // Bytes of one YUYV row of this width.
    static int bytesPerLine(int width) { return width * 2; }
    // Writes the frame into `out`, which holds bytesPerLine(width) x height bytes. False when the
    // frame is null, its width odd, `out` too small, or the scaler fails.
    bool convert(const graphics::Frame& frame, std::span<uint8_t> out);

private:
    struct Impl;
    std::mutex mutex_;
    std::unique_ptr<Impl> impl_;
};

// Scales a BGRA picture into a rectangle of a BGRA frame (bilinear), leaving the rest untouched.
class FrameScaler {
public:
    FrameScaler();
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };
    // False when a size is not positive, the rectangle does not lie inside the target, or the scaler
    // fails; the target may then hold part of the picture.
    bool scaleInto(const graphics::Frame& source, graphics::Frame& target, Rect rect);

private:
    struct Impl;
    std::mutex mutex_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace glimra::camera_extension
