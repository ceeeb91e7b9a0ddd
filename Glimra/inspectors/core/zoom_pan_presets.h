#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/effect_segment.h"
#include "Glimra/model/geometry.h"

// The zoom-and-pan presets of the effect settings panel. A zoom-and-pan segment is edited as one of
// four moves of a square crop at a zoom amount; the panel writes two keyframes, one at the
// segment's start and one at its end, and reads the move and the amount back from them.
//
// Thread: main for the editor's operations; the rest are pure functions.
namespace glimra::inspectors {

enum class ZoomPanPreset { zoomIn, zoomOut, panLeft, panRight };

inline constexpr ZoomPanPreset kZoomPanPresets[] = {ZoomPanPreset::zoomIn, ZoomPanPreset::zoomOut,
                                                    ZoomPanPreset::panLeft, ZoomPanPreset::panRight};
inline constexpr float kZoomAmountMinimum = 1.2f;
inline constexpr float kZoomAmountMaximum = 3.0f;

// The shown preset and amount of the panel.
struct ZoomPanState {
    ZoomPanPreset preset = ZoomPanPreset::zoomIn;
    float amount = 2.0f;

    bool operator==(const ZoomPanState&) const = default;
};

// "Zoom In", "Zoom Out", "Pan →" (panLeft) and "Pan ←" (panRight).
std::string_view zoomPanPresetTitle(ZoomPanPreset preset);

// The crop at the segment's start and at its end, in frame fractions: a square of side 1 / amount.
std::pair<model::Rect, model::Rect> zoomPanPresetRects(ZoomPanPreset preset, float amount);

// Replaces every keyframe of the segment with two new ones at its start and end, rotation 0.
void replaceZoomKeyframes(model::EffectSegment& segment, const model::Rect& start, const model::Rect& end);

// Writes the preset's keyframes into the project's segment with the id (its current times), then
// requests a visual rebuild. With `recordUndo` the undo step is taken first unless the segment's
// live edit is open. Nothing is written for a segment that is gone.
void applyZoomPreset(editor::TimelineEditor& editor, Uuid segmentId, ZoomPanState state, bool recordUndo);

// The preset and amount the segment's keyframes show: the default state with fewer than two
// keyframes; none when the first and last crops have the same width and x, or a width that is not a
// finite number above 0 (the shown state then stays). The amount is held to 1.2 ... 3.0.
std::optional<ZoomPanState> zoomStateFromKeyframes(const model::EffectSegment& segment);

}  // namespace glimra::inspectors
