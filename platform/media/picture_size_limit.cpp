#include "platform/media/picture_size_limit.h"

#include <climits>

namespace glimra::media {
namespace {

// The largest block a codec codes a picture in, and the row alignment a decoder rounds widths to.
constexpr std::int64_t kBlock = 64;

}  // namespace

bool PictureSizeLimit::allows(PixelSize size) const {
    if (size.isEmpty())
        return false;
    if (maxSide > 0 && (size.width > maxSide || size.height > maxSide))
        return false;
    return maxArea <= 0 || int64_t{size.width} * size.height <= maxArea;
}

bool PictureSizeLimit::allowsCoded(PixelSize size) const {
    if (size.isEmpty())
        return false;
    if (maxSide > 0 && (size.width > maxSide + kBlock || size.height > maxSide + kBlock))
        return false;
    return isOpen() || std::int64_t{size.width} * size.height <= decoderPixels();
}

std::int64_t PictureSizeLimit::decoderPixels() const {
    if (isOpen())
        return 0;
    const std::int64_t side = maxSide > 0 ? maxSide : INT_MAX / kBlock;
    const std::int64_t area = maxArea > 0 ? maxArea : side * side;
    return area + kBlock * side;
}

}  // namespace glimra::media
