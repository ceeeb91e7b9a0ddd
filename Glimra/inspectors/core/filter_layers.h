#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/effect_segment.h"
#include "Glimra/render/cinematic_filter.h"

// The rules of the filter panel: the project's filter layers (effect segments of type filter that
// name a film look), the selected layer, and the panel's actions on them. Each layer spans the
// whole project when it is made; only the look, the intensity and the selection change here.
//
// Thread: main (the editor's thread).
namespace glimra::inspectors {

// The preset a new layer gets when nothing else is chosen.
inline constexpr const char* kDefaultFilterLayerPresetId = "cinema_01_master";

// The filter layers in the panel's order: start, end, layer order (absent counts as 0), then the
// identifiers' text, times compared exactly. Stable.
std::vector<model::EffectSegment> filterLayers(const model::TimelineProject& project);

// The selected effect segment when it is a filter; none for a selection of another type.
std::optional<model::EffectSegment> selectedFilterLayer(editor::TimelineEditor& editor);

// The "None" tile is chosen only while there is no layer and no project-wide look.
bool noneTileSelected(editor::TimelineEditor& editor);

// "L<n> <preset name>", the name "Filter" for a look the catalogue does not know.
std::string filterLayerChipTitle(size_t index, const model::EffectSegment& layer);

// The intensity as a whole percentage: times 100 in 32-bit arithmetic, cut toward zero ("--%" for
// a value that is not finite).
std::string filterIntensityText(float intensity);

// Adds a layer of the preset over the whole project, as one undo step, and selects it. Nothing on a
// project without duration. The new layer's identifier, or none.
std::optional<Uuid> addFilterLayer(editor::TimelineEditor& editor, const model::CinematicFilterId& presetId);

// "Add Layer": a layer with the selected layer's look, else the last layer's, else the default
// preset, else the catalogue's first; at intensity 1.0 whatever it was copied from.
std::optional<Uuid> addLayerPressed(editor::TimelineEditor& editor);

// A preset tile: replaces the look of the selected filter layer (nothing when it already has it),
// or adds a new layer of the preset when no filter layer is selected.
void presetTilePressed(editor::TimelineEditor& editor, const render::CinematicFilter& preset);

// "None": removes every layer and the project-wide look as one undo step, and clears the effect
// selection whatever it named.
void noneTilePressed(editor::TimelineEditor& editor);

// A chip: selects its layer.
void filterChipPressed(editor::TimelineEditor& editor, Uuid layerId);

// One step of the intensity slider: writes the value as it comes into the layer with the id and
// requests a visual rebuild. No undo step (the slider's gesture took it). Nothing when the layer is
// gone.
void setFilterLayerIntensity(editor::TimelineEditor& editor, Uuid layerId, float intensity);

}  // namespace glimra::inspectors
