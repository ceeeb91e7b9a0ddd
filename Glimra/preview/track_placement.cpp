/*
 * Works out the transforms that place a video track's picture in a rect, either covering it or
 * fitting inside it. The track's preferred transform is applied first, and the scaling and
 * centring are computed from the size the picture has after that turn. Both placements return the
 * preferred transform unchanged when the picture has no area or the result is not finite.
 */
#include "Glimra/preview/track_placement.h"

#include <algorithm>
#include <cmath>

#include "Glimra/render/multi_track_instruction.h"

namespace glimra::preview {

namespace {

bool hasArea(model::Size size) {
    return size.width > 0 && size.height > 0;
}

// A placement that came out not finite (a rect of infinite or undefined numbers) leaves the
// preferred transform, so that nothing undefined reaches the renderer.
media::AffineTransform finiteOr(const media::AffineTransform& preferred, const media::AffineTransform& placed) {
    // One undefined entry rejects the whole matrix, since mixing entries of the two would give a
    // placement that is neither.
    const bool finite = std::isfinite(placed.a) && std::isfinite(placed.b) && std::isfinite(placed.c) &&
                        std::isfinite(placed.d) && std::isfinite(placed.tx) && std::isfinite(placed.ty);
    return finite ? placed : preferred;
}

}  // namespace

model::Size orientedSize(model::Size naturalSize, const media::AffineTransform& p) {
    // For a quarter turn (a = 0, b = 1, c = -1, d = 0), 1920 x 1080 gives |-1080| by |1920|, that
    // is 1080 x 1920.
    const double width = std::fabs(p.a * naturalSize.width + p.c * naturalSize.height);
    const double height = std::fabs(p.b * naturalSize.width + p.d * naturalSize.height);
    if (width > 0 && height > 0)
        return {width, height};
    return {std::fabs(naturalSize.width), std::fabs(naturalSize.height)};
}

model::Size orientedSize(const composition::CompositionTrack& track) {
    return orientedSize(sizeOf(track.naturalSize), track.preferredTransform);
}

media::AffineTransform scaledAndMoved(const media::AffineTransform& p, double k, double dx, double dy) {
    // The existing translation is scaled too, because the move comes after the scaling; dx and dy
    // are therefore in target units.
    return {p.a * k, p.b * k, p.c * k, p.d * k, p.tx * k + dx, p.ty * k + dy};
}

media::AffineTransform trackTransform(const composition::CompositionTrack& track, model::Size target) {
    const model::Size oriented = orientedSize(track);
    return fillTransform(track.preferredTransform, oriented, {{0, 0}, target});
}

media::AffineTransform fillTransform(const media::AffineTransform& preferred, model::Size oriented,
                                     const model::Rect& rect) {
    if (!hasArea(oriented))
        return preferred;
    const model::Rect r = render::standardized(rect);
    const double sx = r.size.width / oriented.width, sy = r.size.height / oriented.height;
    // The larger factor covers the rect; a ratio that is not a number leaves sx.
    const double k = sx <= sy ? sy : sx;
    // Half the leftover centres the picture. For 1600 x 900 in a 900 x 900 rect, k is 1 and the x
    // offset is -350, so both sides overhang equally.
    return finiteOr(preferred, scaledAndMoved(preferred, k, r.minX() + (r.size.width - oriented.width * k) * 0.5,
                                              r.minY() + (r.size.height - oriented.height * k) * 0.5));
}

media::AffineTransform fitTransform(const media::AffineTransform& preferred, model::Size oriented,
                                    const model::Rect& rect) {
    if (!hasArea(oriented))
        return preferred;
    const model::Rect r = render::standardized(rect);
    // Written as a negated test so that a NaN side is turned away along with sides of 1 or less.
    if (!(r.size.width > 1.0) || !(r.size.height > 1.0))
        return preferred;
    const double sx = r.size.width / oriented.width, sy = r.size.height / oriented.height;
    // The smaller factor keeps the whole picture inside: 1600 x 900 in 800 x 800 gives k = 0.5 and
    // bands of 175 above and below.
    const double k = sy < sx ? sy : sx;
    return finiteOr(preferred, scaledAndMoved(preferred, k, r.minX() + (r.size.width - oriented.width * k) * 0.5,
                                              r.minY() + (r.size.height - oriented.height * k) * 0.5));
}

bool coversWhole(model::Size picture, model::Size canvas) {
    if (!hasArea(picture) || !hasArea(canvas))
        return false;
    const double k = std::max(canvas.width / picture.width, canvas.height / picture.height);
    // Tells whether filling the canvas crops less than one pixel each way. 1280 x 720 on 1920 x
    // 1080 overhangs by 0 and passes; 1440 x 1080 grows to 1920 x 1440, 360 too tall, and does
    // not.
    return picture.width * k - canvas.width < 1 && picture.height * k - canvas.height < 1;
}

model::Size sizeOf(media::PixelSize size) {
    return {double(size.width), double(size.height)};
}

}  // namespace glimra::preview
