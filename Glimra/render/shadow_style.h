#pragma once

// How a panel's drop shadow looks on one canvas, and the rules every renderer of the project's
// pictures takes it from: the layout's panel shadow and the background's shadow under the inset
// video. Lengths the project stores in pixels (corner radii, a shadow's blur) are pixels of a
// 1080p canvas: on another canvas they are the same share of its shorter side, as the background's
// inset is, so that a 1280-wide preview, a 1080p export and a 4K one show the same picture.
//
// Thread: any (values and pure functions).

#include <optional>

#include "Glimra/model/geometry.h"
#include "Glimra/model/video_background.h"
#include "Glimra/model/video_layout.h"

namespace glimra::render {

struct ShadowStyle {
    double blur = 30;      // a Gaussian blur of half this standard deviation, canvas pixels
    double opacity = 0.5;  // of black, times the panel's own opacity
    double drop = 8;       // downwards, canvas pixels

    bool operator==(const ShadowStyle&) const = default;
};

// The factor from pixels of a 1080p canvas to pixels of `canvas`: its shorter side over 1080; 1
// for a canvas with a side that is not above 0 or not finite.
double canvasLengthScale(model::Size canvas);

// The shadow under the panels of a split layout (and of a picture-in-picture panel): a blur of 30,
// half black, 8 down, on a 1080p canvas.
ShadowStyle panelShadowStyle(model::Size canvas);

// The shadow of the video inset on a background: the background's blur and opacity, 8 down; none
// when the background has no style or its shadow is off.
std::optional<ShadowStyle> backgroundShadowStyle(const model::VideoBackground& background, model::Size canvas);

// The shadow under the panels of a layout state: a fullscreen state puts its video inset on the
// background and takes the background's shadow, or, without one, the panel shadow under a picture-
// in-picture panel; the split states take the panel shadow. None where the setting is off.
std::optional<ShadowStyle> layoutShadowStyle(const model::LayoutState& state, const model::VideoLayout& layout,
                                             const model::VideoBackground& background, model::Size canvas);

}  // namespace glimra::render
