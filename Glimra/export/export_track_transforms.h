#pragma once

// How a composition track's picture is laid onto the export canvas by a layer instruction: its
// display size, and the transforms that fill the whole canvas, fit inside a rect or cover a rect.
// A transform maps the track's stored pixels (origin top left, y down) to render pixels; it starts
// with the track's preferred transform, so a rotated recording is drawn upright. No transform made
// here holds a value that is not finite.
//
// Thread: any (pure functions).

#include "Glimra/model/geometry.h"
#include "platform/composition/composition.h"
#include "platform/media/media_types.h"

namespace glimra::exporter {

// The natural size mapped through the preferred transform, both sides made positive; the natural
// size itself when a mapped side is 0 or not a number.
model::Size displaySize(const composition::CompositionTrack& track);

// The upright picture covering the whole render size, centred, the overflow cut equally on both
// sides; the preferred transform alone when the mapped size has a side of 0 or not a number.
media::AffineTransform renderFillTransform(const composition::CompositionTrack& track, model::Size renderSize);

// The whole upright picture inside the rect, centred; the preferred transform alone for an empty
// display size or a rect 1 pixel or less on a side.
media::AffineTransform aspectFitTransform(const composition::CompositionTrack& track, const model::Rect& rect);

// The upright picture covering the rect, centred on it (what overflows is not clipped); the
// preferred transform alone for an empty display size. A 1 x 1 rect draws the picture about a pixel
// large.
media::AffineTransform aspectFillTransform(const composition::CompositionTrack& track, const model::Rect& rect);

}  // namespace glimra::exporter
