#pragma once

// Paints the project's background over the whole canvas of one output frame, before the track
// layers are drawn: a solid colour, a two-colour gradient, the stored wallpaper picture (or the
// primary colour with a faint dot grid when there is none), an animated gradient that moves with
// the frame time, or the frosted-glass picture prepared with the instruction. Gradients mix the
// encoded colour values.
//
// Thread: any; several frames may be painted at once.

#include "Glimra/model/video_background.h"
#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"

typedef struct _cairo cairo_t;

namespace glimra::render {

// Paints into `frame` (width x height pixels) through `context`, a Cairo context drawing into the
// same pixels. The time is the composition time of the frame; `frosted` is the instruction's
// frosted-glass picture (null when there is none). The wallpaper picture comes from
// WallpaperCache::shared(). Style none paints nothing; nothing here fails.
void drawBackground(cairo_t* context, graphics::Frame& frame, const model::VideoBackground& background, int width,
                    int height, const MediaTime& time, const graphics::Frame& frosted);

}  // namespace glimra::render
