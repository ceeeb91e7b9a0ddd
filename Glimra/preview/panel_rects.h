#pragma once

// The panel geometry of a layout state on a canvas, and the panel layout the preview overlay draws
// from it: side by side (camera share, left and right by stack order), stacked (the screen's share
// of the height), and fullscreen with or without an inset in the bottom-right corner. Rects that
// end up outside the canvas or thinner than half a pixel become zero rects. The two split layouts
// are laid out here alone: the preview's builds, its overlay and every export path take their
// panels from panelRects, so that a panel lies at the same share of the canvas in all of them.
//
// Thread: any (pure functions).

#include <optional>

#include "Glimra/model/geometry.h"
#include "Glimra/model/panel_layout.h"
#include "Glimra/model/video_background.h"
#include "Glimra/model/video_layout.h"
#include "Glimra/preview/preview_video_build.h"

namespace glimra::preview {

struct PanelRects {
    model::Rect cameraRect;  // the zero rect when the camera is not shown
    model::Rect screenRect;  // the zero rect when the screen is not shown
    double cameraCornerRadius = 0;
    double screenCornerRadius = 0;
    bool screenIsDeviceFrame = false;  // the screen source is phone-shaped

    bool operator==(const PanelRects&) const = default;
};

// A screen source narrower than tall with a width below 0.6 of its height.
bool isPhoneShapedScreen(model::Size screen);

// The panels of `state` on a canvas; `share` is the camera's side-by-side share (none: the layout's
// own ratio). Reads the layout's corner radius and side-by-side ratio; a fullscreen state shows its
// video in the background's inset (render::backgroundContent) with the inset's corners, as the
// export does. Corner radii are lengths of a 1080p canvas, scaled to this one. A canvas with a side
// not above 0 gives all zero.
PanelRects panelRects(const model::LayoutState& state, model::Size canvas, model::Size camera, model::Size screen,
                      std::optional<double> share, const model::VideoLayout& layout,
                      const model::VideoBackground& background = {});

// The overlay's panels for a state from the sizes of the last multi-segment build and the share at
// the playhead: the two-panel layouts publish their non-empty panels (cleared when none is left), a
// fullscreen screen of phone shape without inset publishes its device frame, every other fullscreen
// state clears. Kept when no multi-segment build has recorded a canvas yet.
PanelLayoutChange panelLayoutFor(const model::LayoutState& state, const PreviewSourceSizes& sizes, double share,
                                 const model::VideoLayout& layout, const model::VideoBackground& background = {});

// The device frame's bezel width and bezel corner radius (drawn by the preview area alone).
inline constexpr double kDeviceBezelWidth = 10;
inline constexpr double kDeviceBezelCornerRadius = 40;
// The corner radius of a phone-shaped screen panel (on a 1080p canvas).
inline constexpr double kPhoneScreenCornerRadius = 32;

}  // namespace glimra::preview
