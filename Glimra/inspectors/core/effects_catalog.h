#pragma once

#include <optional>
#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/effect_segment.h"

// The rules of the effects panel: the effect types its cards offer per tab, and the addition of an
// effect at the playhead.
//
// Thread: main (the editor's thread); the lists are constants.
namespace glimra::inspectors {

inline constexpr model::EffectCategory kEffectCategories[] = {model::EffectCategory::all, model::EffectCategory::motion,
                                                              model::EffectCategory::visual,
                                                              model::EffectCategory::transition};

// The effect types of a tab in declaration order, never the filter (filters have their own panel).
std::vector<model::EffectType> filteredEffectTypes(model::EffectCategory category);

// The playhead's effect length, seconds.
inline constexpr double kEffectLengthAtPlayhead = 5.0;

// Adds an effect of the type from the playhead, 5 s long or to the project's end (fitted to the
// editor's shortest effect), as one undo step, and selects it. A zoom-and-pan segment holds the
// keyframes of the first preset its settings panel shows ("Zoom In" at 2x). Nothing when the playhead is at or
// after the end or the project has no duration. The new segment's identifier, or none.
std::optional<Uuid> addEffectAtPlayhead(editor::TimelineEditor& editor, model::EffectType type);

}  // namespace glimra::inspectors
