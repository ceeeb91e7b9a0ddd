#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"

// PNG files to frames and back, on libpng.
//
// Thread: any; the functions keep no state.
namespace glimra::graphics {

// Checked against a PNG's header before any pixel is decoded, so that a small file cannot ask for
// gigabytes of memory.
struct PngLimits {
    int maxSide = 16384;
    int64_t maxPixels = 100'000'000;
};

struct PngSize {
    int width = 0;
    int height = 0;

    bool operator==(const PngSize&) const = default;
};

// The size a PNG's header declares; nothing for bytes that do not start like a PNG.
std::optional<PngSize> readPngSize(std::string_view bytes);

// Decodes a PNG of any colour type, bit depth and interlacing into a new frame (8-bit sRGB codes,
// premultiplied). Errors: std::errc::file_too_large when the header declares more than the limits
// allow (nothing is decoded then), std::errc::illegal_byte_sequence for bytes that are not a PNG or
// are damaged, std::errc::not_enough_memory when the frame cannot be allocated.
Result<Frame> decodePng(std::string_view bytes, const PngLimits& limits = {});

// Makes pixels decoded with straight alpha premultiplied, in place (8-bit codes, rounded to nearest);
// the PNG decoder does it, and so do the decoders of other picture formats.
void premultiplyAlpha(Frame& frame);

// The frame as the bytes of an 8-bit RGBA PNG (straight alpha, as PNG stores it). Fails for a null
// frame or when libpng reports an error.
Result<std::string> encodePng(const Frame& frame);

}  // namespace glimra::graphics
