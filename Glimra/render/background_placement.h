#pragma once

// The video inset on a background, as every renderer of the project's pictures places it: where it
// goes (a margin of the canvas's shorter side times the inset on every side, rounded by the
// background's corner radius when there is an inset), the instruction that draws one source there
// with the background, its corners and its shadow, and the same for a whole drawn frame (the
// picture-in-picture spans of a composition, drawn by layers, that must look like the compositor's
// frames around them).
//
// Thread: any; the frame handler reads only what it captured and may run for several frames at
// once.

#include "Glimra/model/geometry.h"
#include "Glimra/model/video_background.h"
#include "Glimra/render/multi_track_instruction.h"
#include "platform/composition/composition.h"
#include "platform/composition/video_composition.h"
#include "platform/graphics/frame.h"

namespace glimra::render {

// Where the video goes on a background of any style. Nothing is clamped: an inset of 0.5 or more
// leaves an empty or negative rectangle. The corner radius is the background's, a length of a 1080p
// canvas (shadow_style.h), in pixels of this canvas; 0 without an inset.
struct BackgroundInset {
    double bgPad = 0;
    double bgCR = 0;
    model::Rect videoRect;

    bool operator==(const BackgroundInset&) const = default;
};
BackgroundInset backgroundInset(const model::VideoBackground& background, model::Size canvas);

// The part of the canvas a fullscreen layout shows its video in: the inset video rectangle, with
// the inset's corner radius held to it; the whole canvas with no corners when the background has no
// style or no inset, or when the inset leaves a side of 1 pixel or less.
struct BackgroundContent {
    model::Rect rect;
    double cornerRadius = 0;

    bool operator==(const BackgroundContent&) const = default;
};
BackgroundContent backgroundContent(const model::VideoBackground& background, model::Size canvas);

// Sets the background on the instruction and, when the background casts one, its shadow under the
// layers.
void setBackground(GlimraMultiTrackInstruction& instruction, const model::VideoBackground& background,
                   model::Size canvas);

// One instruction over `range` that draws `source` alone, filling the inset rectangle (an inset that
// leaves no room draws nothing), on the background with its corners and shadow, and lists `other`
// (when given) with an empty rectangle so that it is not drawn. The source takes the film look; the
// caller sets the look, the effects and the frosted still.
GlimraMultiTrackInstruction insetOnBackground(MediaTimeRange range, const composition::CompositionTrack& source,
                                              const composition::CompositionTrack* other,
                                              const model::VideoBackground& background, model::Size canvas);

// A frame handler that puts a whole drawn frame on the background as insetOnBackground puts a
// source there. `frosted` is the frosted-glass still (null when there is none). A frame that cannot
// be drawn comes back as it was.
composition::FrameFilterHandler placedOnBackground(const model::VideoBackground& background, graphics::Frame frosted,
                                                   model::Size renderSize);

}  // namespace glimra::render
