/*
 * Converts between packed 8-bit pixels and two float forms: single colours, and images with four
 * floats per pixel. The image constructors and the frame decoder all go through one constructor
 * that sets size and storage together without filling it, so each caller must write every value
 * itself. Whole frames are converted in parallel bands of rows.
 */
#include "platform/graphics/pixel_types.h"

#include <cstring>

#include "platform/graphics/color_space.h"
#include "platform/graphics/parallel.h"

namespace glimra::graphics {

namespace {
constexpr int kRowsPerBand = 16;
}

// Only unpacks and scales to [0, 1], with no transfer curve or unpremultiplying: 0x80FF0000 gives
// r = 1 and a = 128 / 255, about 0.502.
Color Color::fromArgb(uint32_t argb) {
    return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
}

uint32_t Color::toPixel() const {
    return encodePixel(srgbToLinear(r), srgbToLinear(g), srgbToLinear(b), a);
}

FloatImage::FloatImage(int width, int height, Uninitialized) {
    if (width <= 0 || height <= 0)
        return;
    width_ = width;
    height_ = height;
    // The cast comes first so the product is formed in size_t; 40000 x 20000 x 4 would overflow an
    // int.
    data_ = ScratchBuffer(static_cast<size_t>(width) * height * 4);
}

FloatImage::FloatImage(int width, int height) : FloatImage(width, height, Uninitialized{}) {
    if (!empty())
        std::memset(data_.data(), 0, data_.size() * sizeof(float));
}

FloatImage::FloatImage(const FloatImage& other) : FloatImage(other.width_, other.height_, Uninitialized{}) {
    if (!empty())
        std::memcpy(data_.data(), other.data_.data(), data_.size() * sizeof(float));
}

FloatImage& FloatImage::operator=(const FloatImage& other) {
    // The copy is complete before anything here changes, so an exception while making it leaves
    // this image as it was.
    if (this != &other)
        *this = FloatImage(other);
    return *this;
}

FloatImage FloatImage::fromFrame(const Frame& frame) {
    FloatImage image(frame.width(), frame.height(), Uninitialized{});
    if (image.empty())
        return image;
    parallelFor(image.height_, kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            decodePremultiplied(frame.row(y), image.row(y), image.width_);
    });
    return image;
}

void FloatImage::toFrame(Frame& frame) const {
    // A frame of another size is left untouched, never resized; this also covers a null frame,
    // whose size is 0 x 0.
    if (empty() || frame.width() != width_ || frame.height() != height_)
        return;
    frame.makeWritable();
    parallelFor(height_, kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            encodePremultiplied(row(y), frame.row(y), width_);
    });
}

Frame FloatImage::toFrame() const {
    // The image holds no presentation time, so a caller that needs one must set it on the result.
    Frame frame = Frame::allocate(width_, height_);
    toFrame(frame);
    return frame;
}

}  // namespace glimra::graphics
