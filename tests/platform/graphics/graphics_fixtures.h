#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/graphics/color_space.h"
#include "platform/graphics/frame.h"

namespace glimra::graphics::fixtures {

inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
inline int alphaOf(uint32_t p) {
    return p >> 24;
}
inline int redOf(uint32_t p) {
    return (p >> 16) & 0xFF;
}
inline int greenOf(uint32_t p) {
    return (p >> 8) & 0xFF;
}
inline int blueOf(uint32_t p) {
    return p & 0xFF;
}

inline Frame solid(int width, int height, uint32_t pixel) {
    Frame frame = Frame::allocate(width, height);
    frame.fill(pixel);
    return frame;
}

// Opaque colours sweeping every code on the red and blue axes, with green varying by row, plus one
// row of partly transparent pixels: covers both decode paths.
inline Frame ramp() {
    Frame frame = Frame::allocate(256, 4);
    for (int x = 0; x < 256; ++x) {
        frame.row(0)[x] = argb(255, x, 0, 255 - x);
        frame.row(1)[x] = argb(255, 255 - x, x / 2, x);
        frame.row(2)[x] = argb(255, x, x, x);
        const uint32_t a = x;
        frame.row(3)[x] = argb(a, a / 2, a, a / 3);
    }
    return frame;
}

// The largest per-channel difference between two frames of the same size.
inline int maxDifference(const Frame& a, const Frame& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = std::abs(static_cast<int>((a.pixel(x, y) >> shift) & 0xFF) -
                                       static_cast<int>((b.pixel(x, y) >> shift) & 0xFF));
                worst = d > worst ? d : worst;
            }
    return worst;
}

// Every colour channel at or below alpha: the pixels are valid premultiplied values.
inline bool isValidPremultiplied(const Frame& frame) {
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const uint32_t p = frame.pixel(x, y);
            const int a = alphaOf(p);
            if (redOf(p) > a || greenOf(p) > a || blueOf(p) > a)
                return false;
        }
    return true;
}

// Linear light of an 8-bit code.
inline float linearOf(int code) {
    return srgbToLinear(code / 255.0f);
}
// The 8-bit code for linear light.
inline int codeOf(float linear) {
    return static_cast<int>(linearToSrgb(linear) * 255.0f + 0.5f);
}

}  // namespace glimra::graphics::fixtures
