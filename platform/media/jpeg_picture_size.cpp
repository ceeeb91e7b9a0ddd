#include "platform/media/jpeg_picture_size.h"

#include <cstddef>

namespace glimra::media {
namespace {

constexpr uint8_t kMarker = 0xFF;
// A frame header: its marker, its length (2 bytes), the sample precision (1), then the height and
// the width (2 bytes each).
constexpr size_t kHeightAt = 5;
constexpr size_t kWidthAt = 7;
constexpr size_t kFrameHeaderBytes = 9;

// The start-of-frame markers of every coding process (0xC0 to 0xCF, but for the Huffman and
// arithmetic table markers and the reserved one among them) and JPEG-LS's.
bool isFrameHeader(uint8_t marker) {
    if (marker == 0xF7)
        return true;
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Application segments and comments: decoders skip them by their length, unread.
bool isSkippedWhole(uint8_t marker) {
    return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

int bigEndian16(std::span<const uint8_t> bytes, size_t at) {
    return (bytes[at] << 8) | bytes[at + 1];
}

}  // namespace

std::optional<PixelSize> jpegSizeBeyond(std::span<const uint8_t> picture, const PictureSizeLimit& limit) {
    for (size_t at = 0; at + 1 < picture.size();) {
        const uint8_t marker = picture[at + 1];
        if (picture[at] != kMarker) {
            ++at;
            continue;
        }
        if (isFrameHeader(marker) && at + kFrameHeaderBytes <= picture.size()) {
            const PixelSize stated{bigEndian16(picture, at + kWidthAt), bigEndian16(picture, at + kHeightAt)};
            if (!stated.isEmpty() && !limit.allows(stated))
                return stated;
        }
        const size_t length = at + 4 <= picture.size() ? size_t(bigEndian16(picture, at + 2)) : 0;
        // Everything else is looked through byte by byte, as a decoder looks for its next marker.
        at += isSkippedWhole(marker) && length >= 2 ? 2 + length : 1;
    }
    return std::nullopt;
}

}  // namespace glimra::media
