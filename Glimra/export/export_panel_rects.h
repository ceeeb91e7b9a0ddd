#pragma once

// Where the camera and the screen panels of a layout state lie on the export canvas: fullscreen
// (optionally inside the background's inset, with a picture-in-picture inset of the other source),
// side by side (the camera's share of the width, a gap unless the camera takes it all) and stacked
// (the screen's share of the height). The multi-segment plan and the layout-transition plans place
// their layers with it. Rects that end outside the canvas or half a pixel thin or less are zero
// rects, and their corner radius is 0.
//
// Thread: any (pure functions).

#include <optional>

#include "Glimra/model/geometry.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/model/video_layout.h"

namespace glimra::exporter {

struct PanelRects {
    model::Rect cameraRect;  // the zero rect when the camera is not shown
    model::Rect screenRect;  // the zero rect when the screen is not shown
    double cameraCornerRadius = 0;
    double screenCornerRadius = 0;

    bool operator==(const PanelRects&) const = default;
};

// What a panel layout is computed from besides the project.
struct PanelRequest {
    model::LayoutState layout;
    model::Size canvas;  // the render size
    bool applyBackgroundInset = false;
    std::optional<double> sideBySideRatio;  // the camera's share; none: the project's own ratio
    model::Size cameraSize;                 // display sizes of the two tracks
    model::Size screenSize;
};

// The panels of a layout state. Reads the project's background (style, inset, corner radius) and
// layout (side-by-side ratio, panel corner radius). Corner radii are lengths of a 1080p canvas,
// scaled to this one (render::canvasLengthScale). A canvas with a side not above 0 gives all zero.
PanelRects panelRects(const model::TimelineProject& project, const PanelRequest& request);

// The corner radius of a panel showing a screen of phone shape, whatever the layout's radius (on a
// 1080p canvas).
inline constexpr double kTallScreenCornerRadius = 32;
// The corner radius of the picture-in-picture inset (on a 1080p canvas).
inline constexpr double kInsetPanelCornerRadius = 16;

}  // namespace glimra::exporter
