#pragma once

#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/model/setting_enums.h"
#include "Glimra/model/video_background.h"

// The frame an export renders the project's canvas at: the quality's size, lying for the horizontal
// canvas and standing for the vertical one, no larger than the sources can fill, in even whole
// pixels. The export plans its frame with it, and the editor window tells the user beforehand
// which frame the movie will have.
//
// Thread: any (pure functions).
namespace glimra::render {

// The longest side of any of the sources; 0 for none.
double largestSourceSide(const std::vector<model::Size>& sources);

// The long side is the quality's width (1280, 1920 or 3840), or the largest source side when that
// is smaller, so that no frame is larger than the sharpest source fills; the short side is that
// times 9/16. The horizontal canvas lies, the vertical one stands. Each side goes through
// evenRenderDimension and is at least 2 (no source, or sources of no size: 2 x 2).
model::Size plannedRenderSize(const std::vector<model::Size>& sources, model::VideoQuality quality,
                              model::CanvasOrientation canvas);

// True when the render size is smaller than the quality's own frame (the sources held it down).
bool isBelowQuality(model::Size renderSize, model::VideoQuality quality);

}  // namespace glimra::render
