#pragma once

#include <optional>

// The horizontal zoom of the timeline as the editor window's keys and buttons change it. The
// factor is PlaybackState::zoomLevel; the timeline draws 60 points per second at 1.0.
//
// Thread: any (pure functions).
namespace glimra::editor_window {

inline constexpr double kMinZoomLevel = 0.05;
inline constexpr double kMaxZoomLevel = 3.0;
inline constexpr double kZoomInFactor = 1.4;
inline constexpr double kZoomOutFactor = 0.7;
inline constexpr double kResetZoomLevel = 1.0;
inline constexpr double kFitShareOfWindow = 0.7;
inline constexpr double kFitWidthWithoutWindow = 840;
inline constexpr double kPointsPerSecondAtZoom1 = 60;

// Each clamps only at its own end: zooming in stops at 3.0, zooming out at 0.05.
double zoomedIn(double level);
double zoomedOut(double level);
// The level at which the project spans 0.7 of the main window's width, or 840 points without a
// main window, held to 0.05 ... 3.0. Nothing (the zoom stays) for a project that is not longer than
// 0 or a width that is not a positive number.
std::optional<double> zoomToFitLevel(double projectDuration, std::optional<double> mainWindowWidth);

}  // namespace glimra::editor_window
