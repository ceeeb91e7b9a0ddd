#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/model/timeline_project.h"
#include "platform/media/media_types.h"

// The texts of the export's diagnostic lines: numbers in their shortest exact form with ".0" on
// whole ones, sizes "(w, h)", rectangles "(x, y, w, h)", Booleans "true"/"false", enumerations by
// their case names, and the summary lines an export starts with.
//
// Thread: any (pure functions).
namespace glimra::exporter {

std::string decimal(double value);
std::string flagText(bool value);
std::string sizeText(model::Size size);
std::string rectText(const model::Rect& rect);
// "AffineTransform(a: 1.0, b: 0.0, c: 0.0, d: 1.0, tx: 0.0, ty: 0.0)".
std::string transformText(const media::AffineTransform& transform);

// "none", "solid", "gradient", "meshGradient", "wallpaper", "animatedGradient", "frostedGlass".
std::string_view styleCaseName(model::VideoBackground::BackgroundStyle style);

// The "📦 EXPORT START: " lines: the layout, the start layout, the layout transitions (one indented
// line each), the tracks and the background with the filters.
std::vector<std::string> exportStartLines(const model::TimelineProject& project);

}  // namespace glimra::exporter
