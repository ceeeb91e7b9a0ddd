#pragma once

// Where a video track of the preview composition lands on the output frame: the size its picture
// shows once its preferred transform (recorded rotation or flip) is applied, and the three
// placements every layer-instruction composition uses: fill the whole frame, fill a rect, fit a
// rect. A transform maps the track's stored pixels (origin top left, y down) to render pixels; no
// value is snapped to whole pixels.
//
// Thread: any (pure functions).

#include "Glimra/model/geometry.h"
#include "platform/composition/composition.h"
#include "platform/media/media_types.h"

namespace glimra::preview {

// The stored size with the transform's linear part applied, both sides made positive; the stored
// size itself when a transformed side is 0 or not a number.
model::Size orientedSize(model::Size naturalSize, const media::AffineTransform& preferredTransform);
model::Size orientedSize(const composition::CompositionTrack& track);

// The track's picture covering `target` (aspect fill), centred, the overflow cut equally on both
// sides; the preferred transform unchanged when the oriented size has a side that is not above 0.
media::AffineTransform trackTransform(const composition::CompositionTrack& track, model::Size target);

// The oriented picture covering `rect` (aspect fill), centred on it; `preferred` unchanged for an
// oriented size with a side not above 0.
media::AffineTransform fillTransform(const media::AffineTransform& preferred, model::Size oriented,
                                     const model::Rect& rect);

// The whole oriented picture inside `rect` (aspect fit), centred; `preferred` unchanged for an
// oriented size with a side not above 0 or a rect 1 pixel or less on a side.
media::AffineTransform fitTransform(const media::AffineTransform& preferred, model::Size oriented,
                                    const model::Rect& rect);

// True when the picture, covering the canvas, loses less than one canvas pixel across and down:
// it shows whole at the canvas's shape. False when either has a side not above 0.
bool coversWhole(model::Size picture, model::Size canvas);

// `preferred`, then a uniform scale by k, then a move by (dx, dy).
media::AffineTransform scaledAndMoved(const media::AffineTransform& preferred, double k, double dx, double dy);

model::Size sizeOf(media::PixelSize size);

}  // namespace glimra::preview
