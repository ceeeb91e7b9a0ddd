#pragma once

#include <string>
#include <string_view>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/auto_zoom_config.h"

// The rules of the auto-zoom inspector. Every change is written into the project as one undo step
// (a slider's drag one in all); the editor then regenerates the zoom keyframes at once, and a visual rebuild is
// requested from a main-queue task.
//
// Thread: main (the editor's thread).
namespace glimra::inspectors {

// The ranges of the two fine controls.
inline constexpr double kClickZoomScaleMinimum = 1.1;
inline constexpr double kClickZoomScaleMaximum = 3.0;
inline constexpr double kZoomInDurationMinimum = 0.1;
inline constexpr double kZoomInDurationMaximum = 1.0;

// The tooltip of a preset's button.
std::string_view autoZoomPresetDescription(model::AutoZoomConfig::AutoZoomPreset preset);

void autoZoomToggled(editor::TimelineEditor& editor, bool enabled);
// Writes the preset's whole configuration (also when it is the current one).
void autoZoomPresetChosen(editor::TimelineEditor& editor, model::AutoZoomConfig::AutoZoomPreset preset);
// The fine controls change one field; the preset keeps its case. Nothing when the value is the
// stored one.
void clickZoomScaleChanged(editor::TimelineEditor& editor, double scale);
void zoomInDurationChanged(editor::TimelineEditor& editor, double seconds);
// Regenerates with the settings as they are.
void regenerateAutoZoom(editor::TimelineEditor& editor);

// "1.8x", "0.6s", "42 events", "7 keyframes".
std::string zoomScaleText(double scale);
std::string zoomSpeedText(double seconds);
std::string cursorEventCountText(size_t count);
std::string zoomKeyframeCountText(size_t count);

}  // namespace glimra::inspectors
