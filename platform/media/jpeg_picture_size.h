#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/media/media_types.h"
#include "platform/media/picture_size_limit.h"

// What the frame headers of JPEG pictures state, read without a decoder: the sizes a decoder of a
// Motion JPEG stream would make pictures at, so that a size can be refused before anything is
// allocated for it.
//
// Thread: any (pure functions).
namespace glimra::media {

// The first picture size a frame header in `picture` (one packet of a Motion JPEG or JPEG-LS stream,
// which may hold more than one picture, as two fields) states beyond `limit`; none when every size
// it states is within it. Headers are looked for wherever a decoder would look for them: every
// marker of the packet, except inside the application and comment segments that decoders pass over
// whole. A header that states no height (one that comes later in the picture) states no size here.
std::optional<PixelSize> jpegSizeBeyond(std::span<const uint8_t> picture, const PictureSizeLimit& limit);

}  // namespace glimra::media
