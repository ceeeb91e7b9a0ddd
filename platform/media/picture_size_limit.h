#pragma once

#include <cstdint>

#include "platform/media/media_types.h"

namespace glimra::media {

// The largest pictures a stream may hold: a side of at most maxSide pixels and an area of at most
// maxArea; zero leaves that measure open.
// Thread: any (a value).
struct PictureSizeLimit {
    int maxSide = 0;
    std::int64_t maxArea = 0;

    bool isOpen() const { return maxSide <= 0 && maxArea <= 0; }
    // Whether a picture shown at `size` is within the limit (an empty size never is).
    bool allows(PixelSize size) const;
    // Whether a decoder may be made for a picture coded at `size`: codecs code pictures in whole
    // blocks of up to 64 pixels a side, so a coded size may exceed the shown one by that much.
    bool allowsCoded(PixelSize size) const;
    // The bound on a picture's area (width times height) a decoder is told for this limit (0 for an
    // open limit: no bound). Decoders check each picture's width rounded up to its row alignment (up
    // to 64 pixels), so the bound allows that much more than the area: a 2160-pixel-wide picture is
    // checked as 2176 pixels wide.
    std::int64_t decoderPixels() const;
};

// The largest pictures of the movie files the program reads: 8192 pixels a side and 8192 x 4320
// in all, either way round, as the largest cameras record them. The editor shows and exports
// nothing larger; a file that states a larger picture is refused before any decoder is sized for it.
inline constexpr PictureSizeLimit kLargestMoviePicture{.maxSide = 8192, .maxArea = 8192 * 4320};

}  // namespace glimra::media
