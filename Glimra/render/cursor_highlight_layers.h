#pragma once

// The cursor highlight of an export: a glow that follows the recorded pointer positions and a ring
// that flashes up and grows at every click. Event positions are fractions of the captured area
// from its top-left corner; (x, y) lands at (width x, height y) of the output.
//
// Thread: any; every call builds new values.

#include <optional>
#include <vector>

#include "Glimra/model/cursor_event.h"
#include "Glimra/model/video_background.h"
#include "Glimra/render/export_layer.h"

namespace glimra::render {

// A layer of frame (0, 0, width, height) holding the glow and, when click ripples are on, one
// ripple per click or double click (key presses and scrolls make none), later ones on top. The glow
// moves linearly between the event points at their times (events ordered stably by time, key times
// held to 0 ... 1 of `duration`) and holds its first and last point outside them. Nothing when the
// highlight is off, there are no events or duration is not above 0. Events whose time or position
// is not a finite number are skipped.
std::optional<Layer> addCursorHighlightLayers(const std::vector<model::CursorEvent>& events,
                                              const model::CursorHighlightConfig& config, double width, double height,
                                              double duration);

// One ring of radius maxRadius centred on `position`, stroked 2.5 pixels wide in the colour at
// alpha 0.8. Invisible except from beginTime for 0.5 s, while it grows from a fifth of its size to
// full size (easing out) and its opacity rises to 0.8 at 0.15 s and falls back to 0.
Layer makeClickRippleLayer(graphics::Color color, graphics::PointF position, double beginTime, double maxRadius);

}  // namespace glimra::render
