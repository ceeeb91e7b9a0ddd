#include "Glimra/export/export_track_transforms.h"

#include <cmath>

#include "Glimra/preview/track_placement.h"

namespace glimra::exporter {

model::Size displaySize(const composition::CompositionTrack& track) {
    return preview::orientedSize(track);
}

media::AffineTransform renderFillTransform(const composition::CompositionTrack& track, model::Size renderSize) {
    const media::AffineTransform& p = track.preferredTransform;
    const double w = track.naturalSize.width, h = track.naturalSize.height;
    const double mappedWidth = std::fabs(p.a * w + p.c * h), mappedHeight = std::fabs(p.b * w + p.d * h);
    // Unlike the display size there is no fall back to the natural size: a transform that flattens
    // the picture is left as it is.
    if (!(mappedWidth > 0) || !(mappedHeight > 0))
        return p;
    return preview::fillTransform(p, {mappedWidth, mappedHeight}, {{0, 0}, renderSize});
}

media::AffineTransform aspectFitTransform(const composition::CompositionTrack& track, const model::Rect& rect) {
    return preview::fitTransform(track.preferredTransform, displaySize(track), rect);
}

media::AffineTransform aspectFillTransform(const composition::CompositionTrack& track, const model::Rect& rect) {
    return preview::fillTransform(track.preferredTransform, displaySize(track), rect);
}

}  // namespace glimra::exporter
