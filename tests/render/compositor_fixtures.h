/*
 * Takes packed pixels apart by shift and mask, and builds the frames and layers that tests feed
 * in. Channels come back as signed ints, so a test can subtract them without wrapping below zero.
 * The functions are inline, which lets several test sources include them without clashing at link
 * time.
 */
#pragma once

// Helpers of the compositor tests: channels of 0xAARRGGBB values, solid frames, closeness checks
// and track layers.

#include <cstdint>
#include <cstdlib>

#include "Glimra/render/multi_track_instruction.h"
#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"

namespace glimra::render::testpixels {

// Alpha is the top byte and the shift fills with zeros, so no mask is needed. 0xFF204060 splits
// into alpha 255, red 32, green 64 and blue 96.
inline int alphaOf(uint32_t p) {
    return static_cast<int>(p >> 24);
}
inline int redOf(uint32_t p) {
    return static_cast<int>((p >> 16) & 0xFF);
}
inline int greenOf(uint32_t p) {
    return static_cast<int>((p >> 8) & 0xFF);
}
inline int blueOf(uint32_t p) {
    return static_cast<int>(p & 0xFF);
}

// The largest difference of any channel, alpha included.
inline int distance(uint32_t a, uint32_t b) {
    int worst = 0;
    // Both bytes become ints before the subtraction, or a smaller first value would wrap.
    // 0xFF102030 against 0xFF142028 differs by 4, 0 and 8, which gives 8.
    for (int shift = 0; shift < 32; shift += 8)
        worst =
            std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

// Same size and every pixel the same.
inline bool samePixels(const graphics::Frame& a, const graphics::Frame& b) {
    // Sizes come first, so the loops never ask b for a pixel it does not have.
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

inline graphics::Frame solid(int width, int height, uint32_t argb) {
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    frame.fill(argb);
    return frame;
}

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

inline MediaTime at(double seconds) {
    return MediaTime::fromSeconds(seconds);
}

// Sets only these four fields and leaves the others at their defaults. Without the last two
// arguments the layer has square corners and is fully opaque.
inline GlimraMultiTrackInstruction::TrackLayer layer(composition::TrackId id, model::Rect rect, double radius = 0,
                                                     double opacity = 1) {
    GlimraMultiTrackInstruction::TrackLayer l;
    l.trackID = id;
    l.targetRect = rect;
    l.cornerRadius = radius;
    l.opacity = opacity;
    return l;
}

}  // namespace glimra::render::testpixels
