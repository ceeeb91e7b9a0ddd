#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/model/panel_layout.h"
#include "Glimra/model/pip.h"
#include "Glimra/model/timeline_project.h"

// The geometry of the editor's preview area: the canvas in the space offered, the content inside
// the canvas, the picture-in-picture segment in force, the tiles that stand for the sources while
// there is no player, and the background's particles.
//
// Thread: any (pure functions).
namespace glimra::editor_window {

// The canvas, centred in the w x h area: the render size's aspect (or 9:16 for a vertical canvas,
// 16:9 otherwise, when the render size has a side not above 0), fitted inside. 1 x 1 when the area
// has a side not above 0 or not a number.
model::Size canvasSize(double width, double height, model::Size renderSize, model::CanvasOrientation format);
// The content inside the canvas: the whole canvas with a panel layout (even an empty one) or with
// no background; otherwise inset on every side by insetPercent of the shorter side, at least 1 x 1.
model::Size contentSize(model::Size canvas, bool hasPanelLayout, const model::VideoBackground& background);

// How the single-frame content is clipped and shadowed, in the canvas's own units.
struct ContentShape {
    double cornerRadius = 0;
    bool shadow = false;
    double shadowOpacity = 0;
    double shadowRadius = 0;
    double shadowOffsetY = 0;

    bool operator==(const ContentShape&) const = default;
};
// The background's corner radius and shadow (none without a style), lengths of a 1080p canvas scaled
// to `canvas` as the compositor scales them (render/shadow_style.h); unscaled for an empty canvas.
ContentShape contentShape(const model::VideoBackground& background, model::Size canvas = {});

// The first segment whose range holds the time, both ends included.
const model::PiPSegment* activePiPSegment(const model::TimelineProject& project, double time);

// The panels the player's picture is cut into at `time`: none while a picture-in-picture segment
// plays, whose picture is the main track whole with its inset, whatever the split layout's panels;
// the layout's own between the segments, where the arrangement shows.
std::optional<model::PanelLayout> playerPanelsAt(const model::TimelineProject& project,
                                                 const std::optional<model::PanelLayout>& layout, double time);

// What the canvas shows of the sources.
enum class PreviewContent {
    player,                  // the player picture, full frame
    panelPlayer,             // the player picture masked to the panels
    canvasPlayer,            // the player picture is the whole canvas, background and panels drawn in
    noPreviewPlaceholder,    // "No preview available" and "Load Preview"
    sideBySidePlaceholders,  // camera and screen tiles side by side
    stackedPlaceholders,     // camera and screen tiles one above the other
};
// `pictureIsCanvas`: the player's frames draw the whole canvas (the editor's previewDrawsCanvas).
PreviewContent previewContent(bool hasPlayer, const std::optional<model::PanelLayout>& panelLayout,
                              model::Arrangement arrangement, bool pictureIsCanvas = false);

// A tile standing for a source while there is no player.
struct PlaceholderTile {
    std::string label;  // "Camera" or "Screen"
    std::string icon;
    std::optional<std::string> filename;
    model::Rect rect;

    bool operator==(const PlaceholderTile&) const = default;
};
// The two tiles in a W x H area: stacked at the layout's stack ratio, or side by side at `ratio`
// (the camera's share), in the layout's stack order.
std::vector<PlaceholderTile> stackedTiles(const model::TimelineProject& project, double width, double height);
std::vector<PlaceholderTile> sideBySideTiles(const model::TimelineProject& project, double ratio, double width,
                                             double height);

// One still particle of the background's overlay; opacity already includes the overlay's own.
struct Particle {
    model::Point centre;
    double diameter = 0;
    double opacity = 0;
};
std::vector<Particle> particles(model::VideoBackground::ParticleOverlayStyle style, double opacity, double width,
                                double height);

// The length of one sweep of the animated gradient, seconds.
double gradientSweepSeconds(model::VideoBackground::AnimatedGradientSpeed speed);

// Whether the preview asks for a build when it is shown.
inline bool buildsOnAppear(bool hasPlayer, const model::TimelineProject& project) {
    return !hasPlayer && !project.tracks.empty();
}

}  // namespace glimra::editor_window
