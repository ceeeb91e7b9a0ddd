#pragma once

// A whole drawn frame put on a background: the background fills the canvas and the frame covers
// the inset rectangle (aspect fill, centred), clipped to its corner radius, as the compositor puts
// a single full-frame source there. For frames drawn by layers (the picture-in-picture segments of
// an export) that must look like the compositor's frames around them.
//
// Thread: any; the handler reads only what it captured and may run for several frames at once.

#include "Glimra/model/geometry.h"
#include "Glimra/model/video_background.h"
#include "platform/composition/video_composition.h"
#include "platform/graphics/frame.h"

namespace glimra::render {

// `frosted` is the frosted-glass still (null when there is none). A frame that cannot be drawn
// comes back as it was.
composition::FrameFilterHandler placedOnBackground(const model::VideoBackground& background, const model::Rect& inset,
                                                   double cornerRadius, graphics::Frame frosted,
                                                   model::Size renderSize);

}  // namespace glimra::render
