#include "Glimra/export/export_panel_rects.h"

#include <algorithm>
#include <cmath>

#include "Glimra/preview/panel_rects.h"
#include "Glimra/preview/preview_video_build.h"
#include "Glimra/render/multi_track_instruction.h"
#include "Glimra/render/panel_geometry.h"

namespace glimra::exporter {

namespace {

using model::Rect;
using model::Size;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;
using Style = model::VideoBackground::BackgroundStyle;

// The part of the canvas a fullscreen layout uses, and the corner radius its main panel takes.
struct Content {
    Rect rect;
    double cornerRadius = 0;
};

Content contentArea(const model::VideoBackground& background, Size canvas, bool applyInset) {
    const Rect whole{{0, 0}, canvas};
    const double inset = background.insetPercent;
    const double fraction = applyInset && background.style != Style::none && inset > 0 ? inset : 0;
    if (!(fraction > 0))
        return {whole, 0};
    const double margin = std::min(canvas.width, canvas.height) * fraction;
    Rect content{{margin, margin}, {canvas.width - 2 * margin, canvas.height - 2 * margin}};
    if (!(content.size.width > 1) || !(content.size.height > 1))
        content = whole;
    return {content, render::clampedCornerRadius(background.cornerRadius, content)};
}

void fullscreenRects(PanelRects& r, const PanelRequest& q, const Content& content) {
    const bool cameraMain = q.layout.stackOrder == Order::cameraOnTop;
    const Rect main = cameraMain ? content.rect : render::aspectFitRect(q.screenSize, content.rect);
    (cameraMain ? r.cameraRect : r.screenRect) = main;
    (cameraMain ? r.cameraCornerRadius : r.screenCornerRadius) = content.cornerRadius;
    if (!q.layout.showPiP)
        return;
    const Size source = cameraMain ? q.screenSize : q.cameraSize;
    const Rect& c = content.rect;
    const double margin = q.canvas.width * 0.03;
    double width = 0.3 * c.size.width;
    double height = width * source.height / std::max(source.width, 1.0);
    const double maxHeight = std::max(c.size.height - 2 * margin, 1.0);
    if (height > maxHeight) {
        height = maxHeight;
        width = source.width / std::max(source.height, 1.0) * height;
    }
    (cameraMain ? r.screenRect : r.cameraRect) = {{c.maxX() - width - margin, c.maxY() - height - margin},
                                                  {width, height}};
    (cameraMain ? r.screenCornerRadius : r.cameraCornerRadius) = kInsetPanelCornerRadius;
}

void sideBySideRects(PanelRects& r, const PanelRequest& q, double requestedShare) {
    const double margin = q.canvas.height * 0.06;
    // The gap goes once the camera asks for (nearly) the whole width, judged before limiting.
    const double gap = requestedShare >= 0.999 ? 0 : q.canvas.width * 0.03;
    const double share = preview::clampedRatio(requestedShare, 0.1, 1.0);
    const double height = std::max(q.canvas.height - 2 * margin, 1.0);
    const double width = std::max(q.canvas.width - 2 * margin - gap, 1.0);
    const double cameraColumn = share * width, screenColumn = width - cameraColumn;
    const bool cameraLeft = q.layout.stackOrder == Order::cameraOnTop;
    const double leftWidth = cameraLeft ? cameraColumn : screenColumn;
    const Rect left{{margin, margin}, {leftWidth, height}};
    const Rect right{{margin + leftWidth + gap, margin}, {cameraLeft ? screenColumn : cameraColumn, height}};
    r.cameraRect = render::aspectFitRect(q.cameraSize, cameraLeft ? left : right);
    r.screenRect = render::aspectFitRect(q.screenSize, cameraLeft ? right : left);
}

void stackedRects(PanelRects& r, const PanelRequest& q) {
    const double ratio = preview::clampedRatio(q.layout.stackRatio, 0.2, 0.8);
    const double margin = q.canvas.width * 0.04, gap = q.canvas.height * 0.02;
    const double width = std::max(q.canvas.width - 2 * margin, 1.0);
    const double available = std::max(q.canvas.height - 2 * margin - gap, 1.0);
    const bool screenOnTop = q.layout.stackOrder == Order::screenOnTop;
    const Rect top{{margin, margin}, {width, std::max((screenOnTop ? ratio : 1 - ratio) * available, 1.0)}};
    const double bottomY = top.maxY() + gap;
    const Rect bottom{{margin, bottomY}, {width, std::max(margin + available - bottomY, 1.0)}};
    r.screenRect = render::aspectFitRect(q.screenSize, screenOnTop ? top : bottom);
    r.cameraRect = render::aspectFitRect(q.cameraSize, screenOnTop ? bottom : top);
}

// Keeps a panel inside the canvas and its radius inside the panel.
void settle(Rect& rect, double& radius, const Rect& bounds) {
    rect = render::validIntersectionRect(rect, bounds);
    radius = render::isEmptyRect(rect) ? 0 : render::clampedCornerRadius(radius, rect);
}

}  // namespace

PanelRects panelRects(const model::TimelineProject& project, const PanelRequest& request) {
    PanelRects r;
    const Size canvas = request.canvas;
    if (!(canvas.width > 0) || !(canvas.height > 0))
        return r;
    const model::VideoLayout& layout = project.layout;
    switch (request.layout.mode) {
        case Mode::fullscreen:
            fullscreenRects(r, request, contentArea(project.background, canvas, request.applyBackgroundInset));
            break;
        case Mode::sideBySide:
            sideBySideRects(r, request, request.sideBySideRatio.value_or(layout.sideBySideRatio));
            break;
        case Mode::vertical:
            stackedRects(r, request);
            break;
    }
    if (request.layout.mode != Mode::fullscreen) {
        const double panel = std::max(layout.panelCornerRadius, 0.0);
        r.cameraCornerRadius = panel;
        r.screenCornerRadius = preview::isPhoneShapedScreen(request.screenSize) ? kTallScreenCornerRadius : panel;
    }
    const Rect bounds{{0, 0}, canvas};
    settle(r.cameraRect, r.cameraCornerRadius, bounds);
    settle(r.screenRect, r.screenCornerRadius, bounds);
    return r;
}

}  // namespace glimra::exporter
