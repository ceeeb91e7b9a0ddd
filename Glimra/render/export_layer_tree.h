#pragma once

// The layer trees an export draws around its video: the standard tree (the background layer, its
// drop shadow, the particles and the inset video layer with rounded corners) and the frosted-glass
// tree (a blurred still of the recording behind the inset video, darkened, brightened through an
// overlay blend, tinted and grained), and their attachment to a video composition.
//
// Inset: the margin m = min(width, height) x insetPercent on every side (none for the style none in
// the standard tree); the video layer's frame is (m, m, width - 2m, height - 2m). A video that is a
// whole composed frame (several tracks laid out on the canvas) keeps the frame's shape instead: its
// layer is the largest rectangle of width : height inside that inset, centred, so the video layer's
// fill crops nothing of it.
//
// Thread: any; every call builds new values.

#include <cstdint>

#include "Glimra/model/video_background.h"
#include "Glimra/render/export_layer.h"
#include "platform/composition/video_composition.h"
#include "platform/graphics/frame.h"

namespace glimra::render {

// The standard tree, back to front: the background layer, the drop shadow (style not none and
// shadowEnabled), the particle layer (when on), the video layer. For the style none the video
// layer fills the frame with square corners and no shadow.
LayerTree makeExportLayerTree(const model::VideoBackground& background, double width, double height,
                              bool keepFrameShape = false);

// The frosted-glass tree, back to front: the still filling the frame, black at 0.3, the drop shadow
// (shadowEnabled), white at (boost - 1) x 0.3 blended as overlay (boost above 1), the tint (tint
// opacity above 0), the noise at noise amount x 3 (amount above 0), the particles, the video layer.
inline constexpr uint32_t kNoiseSeed = 0x5EED0153u;
LayerTree makeOverlayLayer(const model::VideoBackground& background, const graphics::Frame& still, double width,
                           double height, uint32_t noiseSeed = kNoiseSeed, bool keepFrameShape = false);

// Grain of min(width, 512) x min(height, 512) pixels: one seeded random byte per pixel in red, green
// and blue, alpha 30. The colour bytes stand above the alpha byte as written; the renderer lays them
// over what lies below with every 8-bit result saturated. Null when a side is below 1.
graphics::Frame makeNoiseImage(double width, double height, uint32_t seed = kNoiseSeed);

// For any style but none: the composition's render size becomes width x height and its overlay
// hook draws the frosted-glass tree (style frostedGlass with a still) or else the standard tree.
// The style none changes nothing.
void attachAnimationTool(composition::VideoComposition& composition, const model::VideoBackground& background,
                         const graphics::Frame& still, int width, int height);

}  // namespace glimra::render
