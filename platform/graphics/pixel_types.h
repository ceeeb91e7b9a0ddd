#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/frame.h"
#include "platform/graphics/scratch_buffer.h"

namespace glimra::graphics {

// A colour as people and files specify it: sRGB-encoded components and straight (not premultiplied)
// alpha, all in [0, 1].
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    static Color fromArgb(uint32_t argb);  // straight 0xAARRGGBB
    static constexpr Color transparent() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    // The premultiplied frame pixel for this colour.
    uint32_t toPixel() const;
};

struct PointF {
    double x = 0.0;
    double y = 0.0;
};

struct RectF {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// What spatial operations see beyond the frame's edges.
enum class EdgeMode {
    kClamp,        // the nearest edge pixel repeats
    kTransparent,  // transparent black
};

// An image in the float working space: linear light, premultiplied, 4 floats per pixel in R, G, B,
// A order, rows packed without padding. Used between spatial passes so that chained operations do
// not round to 8 bits in between.
class FloatImage {
public:
    FloatImage() = default;
    FloatImage(int width, int height);  // zero-filled; empty when the size is not positive
    FloatImage(const FloatImage& other);
    FloatImage& operator=(const FloatImage& other);
    FloatImage(FloatImage&&) noexcept = default;
    FloatImage& operator=(FloatImage&&) noexcept = default;

    static FloatImage fromFrame(const Frame& frame);
    // Writes into frame, which must have the same size (otherwise nothing happens).
    void toFrame(Frame& frame) const;
    Frame toFrame() const;

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0; }
    float* row(int y) { return data_.data() + static_cast<size_t>(y) * width_ * 4; }
    const float* row(int y) const { return data_.data() + static_cast<size_t>(y) * width_ * 4; }
    const float* pixel(int x, int y) const { return row(y) + 4 * x; }

private:
    struct Uninitialized {};
    FloatImage(int width, int height, Uninitialized);

    int width_ = 0;
    int height_ = 0;
    ScratchBuffer data_;  // pooled: large images come and go with every frame
};

}  // namespace glimra::graphics
