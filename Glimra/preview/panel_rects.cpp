/*
 * Splits the canvas into slots by layout mode, fits each source into its slot by aspect, then
 * finishes every mode alike by clipping to the canvas and limiting the corner radii.
 * panelLayoutFor runs the same geometry on the recorded sizes and turns the result into a keep,
 * clear or set for the overlay. Nothing here holds state, so equal inputs give equal panels.
 */
#include "Glimra/preview/panel_rects.h"

#include <algorithm>
#include <cmath>

#include "Glimra/render/background_placement.h"
#include "Glimra/render/multi_track_instruction.h"
#include "Glimra/render/panel_geometry.h"
#include "Glimra/render/shadow_style.h"

namespace glimra::preview {

namespace {

using model::LayoutState;
using model::Rect;
using model::Size;
using render::isEmptyRect;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

constexpr double kInsetCornerRadius = 16;

// Padding comes from the canvas height and the gap from its width. On 1920x1080 with a share of
// 0.5, the pad is 64.8 and the gap 57.6, leaving 1732.8 for two slots of 866.4; the right one
// starts at 988.8 and ends at 1855.2, one pad from the edge.
void sideBySideRects(PanelRects& r, const LayoutState& state, Size canvas, Size camera, Size screen, double share) {
    const double pad = 0.06 * canvas.height;
    // At a share of 1 the camera has the whole width and the screen slot is zero wide, so a gap
    // would only push the camera off centre.
    const double gap = share > 0.001 && share < 0.999 ? 0.03 * canvas.width : 0;
    const double height = std::max(canvas.height - 2 * pad, 1.0);
    const double width = std::max(canvas.width - 2 * pad - gap, 1.0);
    const double cameraSlot = share * width, screenSlot = width - cameraSlot;
    const bool cameraLeft = state.stackOrder == Order::cameraOnTop;
    const double leftWidth = cameraLeft ? cameraSlot : screenSlot;
    const Rect left{{pad, pad}, {leftWidth, height}};
    const Rect right{{pad + leftWidth + gap, pad}, {cameraLeft ? screenSlot : cameraSlot, height}};
    r.cameraRect = render::aspectFitRect(camera, cameraLeft ? left : right);
    r.screenRect = render::aspectFitRect(screen, cameraLeft ? right : left);
}

// On 1080x1920 with a ratio of 0.6 and the screen on top, the pad is 43.2 and the gap 38.4,
// leaving 1795.2 to share: the top slot gets 1077.12, and the bottom one starts at 1158.72 with
// 718.08.
void stackedRects(PanelRects& r, const LayoutState& state, double ratio, Size canvas, Size camera, Size screen) {
    const double pad = 0.04 * canvas.width, gap = 0.02 * canvas.height;
    const double width = std::max(canvas.width - 2 * pad, 1.0);
    const double height = std::max(canvas.height - 2 * pad - gap, 1.0);
    const bool screenOnTop = state.stackOrder == Order::screenOnTop;
    // The ratio belongs to the screen wherever it lies, so with the camera on top a ratio of 0.6
    // gives the top slot 0.4.
    const double topShare = screenOnTop ? ratio : 1 - ratio;
    const Rect top{{pad, pad}, {width, std::max(height * topShare, 1.0)}};
    // The gap was taken out of the available height once: the bottom slot reaches down to the pad,
    // so that the two slots share the height and the margins are the same all round.
    const double bottomY = top.maxY() + gap;
    const Rect bottom{{pad, bottomY}, {width, std::max(canvas.height - pad - bottomY, 1.0)}};
    r.screenRect = render::aspectFitRect(screen, screenOnTop ? top : bottom);
    r.cameraRect = render::aspectFitRect(camera, screenOnTop ? bottom : top);
}

void fullscreenRects(PanelRects& r, const LayoutState& state, Size canvas, Size camera, Size screen,
                     const render::BackgroundContent& content) {
    const bool cameraMain = state.stackOrder == Order::cameraOnTop;
    // As the main picture the camera takes the whole content rect, while the screen is fitted
    // inside it and keeps its shape.
    const Rect main = cameraMain ? content.rect : render::aspectFitRect(screen, content.rect);
    (cameraMain ? r.cameraRect : r.screenRect) = main;
    (cameraMain ? r.cameraCornerRadius : r.screenCornerRadius) = content.cornerRadius;
    if (!state.showPiP)
        return;
    const Size overlay = cameraMain ? screen : camera;
    const Rect& c = content.rect;
    const double margin = 0.03 * canvas.width;
    double width = 0.3 * c.size.width;
    double height = width * overlay.height / std::max(overlay.width, 1.0);
    const double maxHeight = std::max(c.size.height - 2 * margin, 1.0);
    // A tall overlay is limited by height instead, and its width follows. With content filling
    // 1920x1080, a 1080x2400 screen would be 576x1280; the limit is 964.8, so it becomes about
    // 434x964.8.
    if (height > maxHeight) {
        height = maxHeight;
        width = overlay.width / std::max(overlay.height, 1.0) * maxHeight;
    }
    (cameraMain ? r.screenRect : r.cameraRect) = {{c.maxX() - width - margin, c.maxY() - height - margin},
                                                  {width, height}};
    (cameraMain ? r.screenCornerRadius : r.cameraCornerRadius) = kInsetCornerRadius * render::canvasLengthScale(canvas);
}

}  // namespace

bool isPhoneShapedScreen(Size screen) {
    // A 1080x1920 source has 0.5625 and counts as a phone; 1200x1920 has 0.625 and does not.
    return screen.width < screen.height && screen.width / std::max(screen.height, 1.0) < 0.6;
}

PanelRects panelRects(const LayoutState& state, Size canvas, Size camera, Size screen, std::optional<double> share,
                      const model::VideoLayout& layout, const model::VideoBackground& background) {
    PanelRects r;
    // The negated comparisons also catch NaN, which a plain test for values at or below zero would
    // let through.
    if (!(canvas.width > 0) || !(canvas.height > 0) || !std::isfinite(canvas.width) || !std::isfinite(canvas.height))
        return r;
    const double ratio = clampedRatio(state.stackRatio, 0.2, 0.8);
    const bool phone = isPhoneShapedScreen(screen);
    const double scale = render::canvasLengthScale(canvas);
    const double corner = std::isfinite(layout.panelCornerRadius) ? std::max(layout.panelCornerRadius, 0.0) * scale : 0;
    switch (state.mode) {
        case Mode::sideBySide:
            sideBySideRects(r, state, canvas, camera, screen,
                            clampedRatio(share.value_or(layout.sideBySideRatio), 0.1, 1.0));
            break;
        case Mode::vertical:
            stackedRects(r, state, ratio, canvas, camera, screen);
            break;
        case Mode::fullscreen:
            fullscreenRects(r, state, canvas, camera, screen, render::backgroundContent(background, canvas));
            break;
    }
    // fullscreenRects has already set its own radii, for the content and for the inset, and they
    // must not be overwritten here.
    if (state.mode != Mode::fullscreen) {
        r.cameraCornerRadius = corner;
        r.screenCornerRadius = phone ? kPhoneScreenCornerRadius * scale : corner;
    }
    const Rect bounds{{0, 0}, canvas};
    r.cameraRect = render::validIntersectionRect(r.cameraRect, bounds);
    r.screenRect = render::validIntersectionRect(r.screenRect, bounds);
    // Radii are limited after the clipping, since the limit depends on the rect that is left.
    r.cameraCornerRadius =
        isEmptyRect(r.cameraRect) ? 0 : render::clampedCornerRadius(r.cameraCornerRadius, r.cameraRect);
    r.screenCornerRadius =
        isEmptyRect(r.screenRect) ? 0 : render::clampedCornerRadius(r.screenCornerRadius, r.screenRect);
    r.screenIsDeviceFrame = phone;
    return r;
}

PanelLayoutChange panelLayoutFor(const LayoutState& state, const PreviewSourceSizes& sizes, double share,
                                 const model::VideoLayout& layout, const model::VideoBackground& background) {
    const Size canvas = sizes.renderSize;
    if (!(canvas.width > 0) || !(canvas.height > 0))
        return PanelLayoutChange::keep();
    LayoutState clamped = state;
    clamped.stackRatio = clampedRatio(state.stackRatio, 0.2, 0.8);
    const PanelRects r = panelRects(clamped, canvas, sizes.cameraSize, sizes.screenSize, share, layout, background);
    // Shared by the fullscreen and the split cases. The screen's own radius is already scaled to
    // the canvas; the bezel values are passed on as they are.
    const model::PanelLayout::Panel device{r.screenRect, r.screenCornerRadius, true, kDeviceBezelWidth,
                                           kDeviceBezelCornerRadius};
    if (state.mode == Mode::fullscreen) {
        const bool deviceOnly = !state.showPiP && state.stackOrder == Order::screenOnTop && r.screenIsDeviceFrame &&
                                !isEmptyRect(r.screenRect);
        return deviceOnly ? PanelLayoutChange::set({{device}, canvas}) : PanelLayoutChange::clear();
    }
    model::PanelLayout published{{}, canvas};
    // A panel without a device frame has a bezel width of 0 and repeats its own radius as the
    // bezel radius.
    if (!isEmptyRect(r.cameraRect))
        published.panels.push_back({r.cameraRect, r.cameraCornerRadius, false, 0, r.cameraCornerRadius});
    if (!isEmptyRect(r.screenRect)) {
        published.panels.push_back(r.screenIsDeviceFrame ? device
                                                         : model::PanelLayout::Panel{r.screenRect, r.screenCornerRadius,
                                                                                     false, 0, r.screenCornerRadius});
    }
    if (published.panels.empty())
        return PanelLayoutChange::clear();
    return PanelLayoutChange::set(std::move(published));
}

}  // namespace glimra::preview
