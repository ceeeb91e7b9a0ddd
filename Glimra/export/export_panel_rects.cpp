/*
 * Places the camera and screen panels on the export canvas and gives each a corner radius. Split
 * layouts are handed to the preview's own calculation and returned as they come. For fullscreen,
 * one source becomes the main panel and the other an optional small panel at the bottom right, and
 * both are then cut to the canvas.
 */
#include "Glimra/export/export_panel_rects.h"

#include <algorithm>
#include <cmath>

#include "Glimra/preview/panel_rects.h"
#include "Glimra/render/background_placement.h"
#include "Glimra/render/multi_track_instruction.h"
#include "Glimra/render/panel_geometry.h"
#include "Glimra/render/shadow_style.h"

namespace glimra::exporter {

namespace {

using model::Rect;
using model::Size;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

void fullscreenRects(PanelRects& r, const PanelRequest& q, const render::BackgroundContent& content) {
    // The stack order picks the main source here. A main camera takes the whole content area,
    // while a main screen is fitted inside it with its proportions kept.
    const bool cameraMain = q.layout.stackOrder == Order::cameraOnTop;
    const Rect main = cameraMain ? content.rect : render::aspectFitRect(q.screenSize, content.rect);
    (cameraMain ? r.cameraRect : r.screenRect) = main;
    (cameraMain ? r.cameraCornerRadius : r.screenCornerRadius) = content.cornerRadius;
    if (!q.layout.showPiP)
        return;
    const Size source = cameraMain ? q.screenSize : q.cameraSize;
    const Rect& c = content.rect;
    const double margin = q.canvas.width * 0.03;
    // With a content area of 1920 by 1080 filling the canvas, the margin is 57.6 and a 16:9 source
    // gives a panel of 576 by 324 at (1286.4, 698.4). A source of 500 by 2000 would be 2304 high,
    // over the limit of 964.8, so the height becomes 964.8 and the width 241.2. The lower bound of
    // 1 on the divisors avoids dividing by zero.
    double width = 0.3 * c.size.width;
    double height = width * source.height / std::max(source.width, 1.0);
    const double maxHeight = std::max(c.size.height - 2 * margin, 1.0);
    if (height > maxHeight) {
        height = maxHeight;
        width = source.width / std::max(source.height, 1.0) * height;
    }
    (cameraMain ? r.screenRect : r.cameraRect) = {{c.maxX() - width - margin, c.maxY() - height - margin},
                                                  {width, height}};
    (cameraMain ? r.screenCornerRadius : r.cameraCornerRadius) =
        kInsetPanelCornerRadius * render::canvasLengthScale(q.canvas);
}

// Keeps a panel inside the canvas and its radius inside the panel.
void settle(Rect& rect, double& radius, const Rect& bounds) {
    // The rectangle is cut first because the radius is then limited by what is left of it.
    rect = render::validIntersectionRect(rect, bounds);
    radius = render::isEmptyRect(rect) ? 0 : render::clampedCornerRadius(radius, rect);
}

}  // namespace

PanelRects panelRects(const model::TimelineProject& project, const PanelRequest& request) {
    PanelRects r;
    const Size canvas = request.canvas;
    // Written as a negation so that a side that is not a number is turned away along with zero and
    // negative ones.
    if (!(canvas.width > 0) || !(canvas.height > 0))
        return r;
    if (request.layout.mode != Mode::fullscreen) {
        // The split layouts lie on the whole canvas exactly as the preview lays them out.
        const preview::PanelRects split = preview::panelRects(
            request.layout, canvas, request.cameraSize, request.screenSize, request.sideBySideRatio, project.layout);
        // Filled by position: both rectangles, then both radii, camera before screen.
        return {split.cameraRect, split.screenRect, split.cameraCornerRadius, split.screenCornerRadius};
    }
    // Without the background inset the content is the whole canvas with square corners.
    fullscreenRects(r, request,
                    request.applyBackgroundInset ? render::backgroundContent(project.background, canvas)
                                                 : render::BackgroundContent{{{0, 0}, canvas}, 0});
    const Rect bounds{{0, 0}, canvas};
    settle(r.cameraRect, r.cameraCornerRadius, bounds);
    settle(r.screenRect, r.screenCornerRadius, bounds);
    return r;
}

}  // namespace glimra::exporter
