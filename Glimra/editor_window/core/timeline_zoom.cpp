/*
 * Steps the timeline zoom by fixed factors and computes the level that fits a whole project into
 * the window.
 */
#include "Glimra/editor_window/core/timeline_zoom.h"

#include <algorithm>
#include <cmath>

namespace glimra::editor_window {

double zoomedIn(double level) {
    return std::min(level * kZoomInFactor, kMaxZoomLevel);
}

double zoomedOut(double level) {
    return std::max(level * kZoomOutFactor, kMinZoomLevel);
}

std::optional<double> zoomToFitLevel(double projectDuration, std::optional<double> mainWindowWidth) {
    if (!(projectDuration > 0) || !std::isfinite(projectDuration))
        return std::nullopt;
    const double width = mainWindowWidth ? *mainWindowWidth * kFitShareOfWindow : kFitWidthWithoutWindow;
    if (!(width > 0) || !std::isfinite(width))
        return std::nullopt;
    // A 100 s project in a 1000 point window gives 700 / 6000, about 0.117; a 1 s project would
    // give 11.7 and is held to 3.0.
    return std::max(std::min(width / (projectDuration * kPointsPerSecondAtZoom1), kMaxZoomLevel), kMinZoomLevel);
}

}  // namespace glimra::editor_window
