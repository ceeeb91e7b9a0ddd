/*
 * Computes the preview's layout from plain values: how large the canvas and its content are, which
 * kind of content is shown, and where placeholder tiles and particles go. Sizes run from the
 * offered area through canvasSize to contentSize, while contentShape scales the corner radius and
 * shadow to the canvas. playerPanelsAt relies on activePiPSegment to drop the panels during a
 * segment. Nothing is stored between calls, but activePiPSegment returns a pointer into the
 * project passed in, which stops being valid once its segment list changes.
 */
#include "Glimra/editor_window/core/preview_geometry.h"

#include <algorithm>
#include <cmath>

#include "Glimra/render/shadow_style.h"

namespace glimra::editor_window {
namespace {

using model::TrackType;

std::optional<std::string> firstClipFilename(const model::TimelineTrack* track) {
    // A missing track and a track without clips look the same to the caller: the tile is still
    // made, only without a file name.
    if (!track || track->clips.empty())
        return std::nullopt;
    return track->clips.front().sourceURL.lastPathComponent();
}

// The predicate is a plain function pointer, so callers can pass only lambdas without captures.
// Null means no track matched.
const model::TimelineTrack* firstTrack(const model::TimelineProject& project, bool (*matches)(TrackType)) {
    for (const model::TimelineTrack& track : project.tracks) {
        if (matches(track.type))
            return &track;
    }
    return nullptr;
}

PlaceholderTile cameraTile(const model::TimelineProject& project, model::Rect rect) {
    const auto* track = firstTrack(project, [](TrackType type) { return type == TrackType::primary; });
    return {"Camera", "video", firstClipFilename(track), rect};
}

PlaceholderTile screenTile(const model::TimelineProject& project, model::Rect rect) {
    // Secondary and screen tracks rank equally here: whichever comes first in project order names
    // the tile.
    const auto* track =
        firstTrack(project, [](TrackType type) { return type == TrackType::secondary || type == TrackType::screen; });
    return {"Screen", "rectangle.on.rectangle", firstClipFilename(track), rect};
}

}  // namespace

model::Size canvasSize(double width, double height, model::Size renderSize, model::CanvasOrientation format) {
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // lands here.
    if (!(width > 0) || !(height > 0))
        return {1, 1};
    double ratio = 0;
    if (renderSize.width > 0 && renderSize.height > 0)
        ratio = renderSize.width / renderSize.height;
    else
        ratio = format == model::CanvasOrientation::vertical ? 0.5625 : 16.0 / 9.0;
    // An area wider than the ratio is limited by its height, otherwise by its width. A vertical
    // 0.5625 canvas in 1000 x 500 becomes 281.25 x 500; a 16:9 canvas in 800 x 800 becomes 800 x
    // 450.
    if (ratio < width / height)
        return {height * ratio, height};
    return {width, width / ratio};
}

model::Size contentSize(model::Size canvas, bool hasPanelLayout, const model::VideoBackground& background) {
    if (hasPanelLayout || background.style == model::VideoBackground::BackgroundStyle::none)
        return canvas;
    // insetPercent is used as a fraction, not as a number out of 100. With 0.05 on a 1600 x 900
    // canvas the inset is 45 on each side, leaving 1510 x 810.
    const double inset = std::min(canvas.width, canvas.height) * background.insetPercent;
    const double width = canvas.width - 2 * inset, height = canvas.height - 2 * inset;
    // A NaN inset leaves the canvas whole rather than a size that is not a number.
    return {std::isnan(width) ? canvas.width : std::max(width, 1.0),
            std::isnan(height) ? canvas.height : std::max(height, 1.0)};
}

ContentShape contentShape(const model::VideoBackground& background, model::Size canvas) {
    if (background.style == model::VideoBackground::BackgroundStyle::none)
        return {};
    ContentShape shape;
    shape.cornerRadius = background.cornerRadius * render::canvasLengthScale(canvas);
    if (const std::optional<render::ShadowStyle> shadow = render::backgroundShadowStyle(background, canvas)) {
        shape.shadow = true;
        shape.shadowOpacity = shadow->opacity;
        shape.shadowRadius = shadow->blur;
        shape.shadowOffsetY = shadow->drop;
    }
    return shape;
}

const model::PiPSegment* activePiPSegment(const model::TimelineProject& project, double time) {
    // Where two segments touch, both hold the shared moment and the earlier one in the list wins:
    // with 0 to 5 followed by 5 to 8, time 5 gives the first.
    for (const model::PiPSegment& segment : project.pipSegments) {
        if (segment.startTime <= time && time <= segment.endTime)
            return &segment;
    }
    return nullptr;
}

std::optional<model::PanelLayout> playerPanelsAt(const model::TimelineProject& project,
                                                 const std::optional<model::PanelLayout>& layout, double time) {
    if (!project.pipOverlayEnabled || project.pipSegments.empty())
        return layout;
    if (activePiPSegment(project, time) != nullptr)
        return std::nullopt;
    return layout;
}

PreviewContent previewContent(bool hasPlayer, const std::optional<model::PanelLayout>& panelLayout,
                              model::Arrangement arrangement, bool pictureIsCanvas) {
    // Tested before the panels, because these frames already have the panels drawn in and must not
    // be masked to them again.
    if (hasPlayer && pictureIsCanvas)
        return PreviewContent::canvasPlayer;
    const bool panels = panelLayout && !panelLayout->panels.empty();
    if (!panels)
        return hasPlayer ? PreviewContent::player : PreviewContent::noPreviewPlaceholder;
    if (hasPlayer)
        return PreviewContent::panelPlayer;
    // Reached only without a player and with at least one panel. Fullscreen has no tile
    // arrangement and falls through to the general placeholder.
    switch (arrangement) {
        case model::Arrangement::sideBySide:
            return PreviewContent::sideBySidePlaceholders;
        case model::Arrangement::stacked:
            return PreviewContent::stackedPlaceholders;
        case model::Arrangement::fullscreen:
            break;
    }
    return PreviewContent::noPreviewPlaceholder;
}

std::vector<PlaceholderTile> stackedTiles(const model::TimelineProject& project, double width, double height) {
    // The ratio is the upper tile's share, whichever source is on top. At height 900 and ratio 0.6
    // the upper tile is 540 high and the lower one starts at y 540 with 360.
    const double ratio = project.layout.stackRatio;
    const double upper = height * ratio, lower = height * (1 - ratio);
    const bool cameraOnTop = project.layout.stackOrder == model::VideoLayout::StackOrder::cameraOnTop;
    const model::Rect top{{0, 0}, {width, upper}}, bottom{{0, upper}, {width, lower}};
    if (cameraOnTop)
        return {cameraTile(project, top), screenTile(project, bottom)};
    return {screenTile(project, top), cameraTile(project, bottom)};
}

std::vector<PlaceholderTile> sideBySideTiles(const model::TimelineProject& project, double ratio, double width,
                                             double height) {
    // Unlike the stacked ratio, this one stays with the camera when the order flips. At width 1000
    // and ratio 0.3 the camera is 300 wide, starting at x 0 when it comes first and at x 700 when
    // it comes second.
    const double camera = width * ratio, screen = width * (1 - ratio);
    if (project.layout.stackOrder == model::VideoLayout::StackOrder::cameraOnTop)
        return {cameraTile(project, {{0, 0}, {camera, height}}), screenTile(project, {{camera, 0}, {screen, height}})};
    return {screenTile(project, {{0, 0}, {screen, height}}), cameraTile(project, {{screen, 0}, {camera, height}})};
}

std::vector<Particle> particles(model::VideoBackground::ParticleOverlayStyle style, double opacity, double width,
                                double height) {
    using Style = model::VideoBackground::ParticleOverlayStyle;
    const int count = style == Style::bokeh ? 8 : style == Style::dust ? 20 : 12;
    const double base = style == Style::bokeh ? 20 : style == Style::dust ? 3 : 6;
    std::vector<Particle> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Everything about a particle follows from its index, so equal arguments give the same
        // picture on every call. The sines are shifted to keep centres inside the area, diameters
        // within 0 to base and opacities within 0 to 0.6 of the overlay's. Particle 0 sits at half
        // the width on the bottom edge, with half the base diameter and 0.3 of the opacity.
        const double a = i * 137.508;
        result.push_back({{width * (std::sin(a) * 0.5 + 0.5), height * (std::cos(1.3 * a) * 0.5 + 0.5)},
                          base * (std::sin(0.7 * a) * 0.5 + 0.5),
                          opacity * (std::sin(2.1 * a) * 0.3 + 0.3)});
    }
    return result;
}

double gradientSweepSeconds(model::VideoBackground::AnimatedGradientSpeed speed) {
    switch (speed) {
        case model::VideoBackground::AnimatedGradientSpeed::slow:
            return 12;
        case model::VideoBackground::AnimatedGradientSpeed::medium:
            return 8;
        case model::VideoBackground::AnimatedGradientSpeed::fast:
            return 5;
    }
    return 8;
}

}  // namespace glimra::editor_window
