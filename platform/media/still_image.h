#pragma once

#include <cstdint>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"

// Still pictures from the bytes of a file, whatever the file is called: PNG (through libpng) and
// JPEG, WebP, GIF, BMP, TIFF and the other single-picture formats the codec library reads. The
// format is told from the bytes alone; a file name or extension is never consulted.
//
// Thread: any; the functions keep no state.
namespace glimra::media {

// Checked before the pixels are kept: a small file must not ask for gigabytes of memory.
struct StillImageLimits {
    int maxSide = 16384;
    int64_t maxPixels = 100'000'000;
};

enum class StillImageKind {
    image,       // a still picture format that decodeStillImage reads
    otherMedia,  // a movie or sound file, or another container that is no still picture
    unknown,     // nothing recognisable, or a picture format no decoder here reads (HEIF, vector drawings)
};

// What the bytes are, from their content.
StillImageKind classifyStillImage(std::string_view bytes);

// Decodes the first picture of the bytes into a new frame (8-bit sRGB codes, premultiplied alpha),
// turned upright by the EXIF orientation its file carries (JPEG and WebP).
// Errors: std::errc::not_supported when the bytes are no still picture format;
// std::errc::illegal_byte_sequence for a damaged picture, and for one whose declared size is over
// maxPixels (refused before any pixel is decoded); std::errc::file_too_large for a decoded picture
// over the limits.
Result<graphics::Frame> decodeStillImage(std::string_view bytes, const StillImageLimits& limits = {});

}  // namespace glimra::media
