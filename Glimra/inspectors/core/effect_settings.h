#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/effect_segment.h"

// The rules of the effect settings panel: which controls each effect type shows, with their labels,
// ranges and editor setters, and the panel's "Duplicate" action.
//
// Thread: main (the editor's thread); the tables are constants.
namespace glimra::inspectors {

// What stands below the panel's header for a type.
enum class EffectSettingsBody {
    nothing,      // filter layers are tuned in the filter panel
    sliders,      // one labelled slider per parameter
    lightLeak,    // the "Intensity" slider over the four style buttons
    zoomPresets,  // the zoom-and-pan "Style" row over the "Amount" slider
    note,         // one line of text
};

// One parameter slider: label, range, the stored value, and the editor's setter.
struct EffectParameterSlider {
    std::string_view label;
    float minimum = 0;
    float maximum = 1;
    float (*read)(const model::EffectSegment&) = nullptr;
    void (editor::TimelineEditor::*write)(Uuid, editor::PreviewRebuildReason, bool, float) = nullptr;
};

EffectSettingsBody effectSettingsBody(model::EffectType type);
// The sliders of a type, top to bottom (the light leak's "Intensity" included); empty for the
// others.
const std::vector<EffectParameterSlider>& effectParameterSliders(model::EffectType type);
// The line of a type without controls; empty for every other type.
std::string_view effectSettingsNote(model::EffectType type);
// The panel's title: the type's name and " Settings".
std::string effectSettingsTitle(model::EffectType type);
// A slider's value text: one decimal, "." as separator whatever the locale.
std::string effectParameterText(float value);

// The number of light leak styles; the buttons read "1" to "4".
inline constexpr int kLightLeakStyleCount = 4;

// Writes a slider's value through its setter, taking the undo step unless the segment's live edit
// (the slider's gesture) is open, and requesting a visual rebuild.
void setEffectParameter(editor::TimelineEditor& editor, Uuid segmentId, const EffectParameterSlider& slider,
                        float value);
void setLightLeakStyle(editor::TimelineEditor& editor, Uuid segmentId, int style);

// "Duplicate": the editor's copy, selected, with the clip, picture-in-picture and layout transition
// selections cleared.
void duplicateEffectPressed(editor::TimelineEditor& editor, Uuid segmentId);

}  // namespace glimra::inspectors
