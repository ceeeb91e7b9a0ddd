/*
 * Decides which controls an effect type shows and passes their values to the editor.
 * effectSettingsBody gives the kind of panel; effectParameterSliders or effectSettingsNote then
 * supplies its content. Each slider row holds both the function that reads its value and the
 * editor's setter, which setEffectParameter calls. The switch and the table must agree: a type
 * that gets the sliders body but has no row would show no controls.
 */
#include "Glimra/inspectors/core/effect_settings.h"

#include <map>

#include "Glimra/inspectors/core/value_texts.h"
#include "platform/foundation/enum_strings.h"

namespace glimra::inspectors {
namespace {

using model::EffectSegment;
using model::EffectType;
using Editor = editor::TimelineEditor;

// Built on first use and never freed, so the references effectParameterSliders hands out stay
// valid until the process ends. A row lists label, minimum, maximum, reader and setter, in the
// order of the struct's members.
const std::map<EffectType, std::vector<EffectParameterSlider>>& sliderTable() {
    static const auto* table = new std::map<EffectType, std::vector<EffectParameterSlider>>{
        {EffectType::blur,
         {{"Intensity", 0, 100, [](const EffectSegment& s) { return s.blurIntensity; }, &Editor::setBlurIntensity}}},
        {EffectType::shake,
         {{"Intensity", 1, 50, [](const EffectSegment& s) { return s.shakeIntensity; }, &Editor::setShakeIntensity},
          {"Frequency", 1, 30, [](const EffectSegment& s) { return s.shakeFrequency; }, &Editor::setShakeFrequency}}},
        {EffectType::glitch,
         {{"Intensity", 0, 1, [](const EffectSegment& s) { return s.glitchIntensity; }, &Editor::setGlitchIntensity},
          {"Frequency", 1, 20, [](const EffectSegment& s) { return s.glitchFrequency; }, &Editor::setGlitchFrequency}}},
        {EffectType::speedRamp,
         {{"Speed", 0.25f, 4.0f, [](const EffectSegment& s) { return s.speedMultiplier; },
           &Editor::setSpeedMultiplier}}},
        {EffectType::vignette,
         {{"Intensity", 0, 2, [](const EffectSegment& s) { return s.vignetteIntensity; },
           &Editor::setVignetteIntensity},
          {"Radius", 0, 2, [](const EffectSegment& s) { return s.vignetteRadius; }, &Editor::setVignetteRadius}}},
        {EffectType::grain,
         {{"Intensity", 0, 1, [](const EffectSegment& s) { return s.grainIntensity; }, &Editor::setGrainIntensity}}},
        {EffectType::chromaticAberration,
         {{"Offset", 1, 20, [](const EffectSegment& s) { return s.chromaticOffset; }, &Editor::setChromaticOffset}}},
        {EffectType::lightLeak,
         {{"Intensity", 0, 1, [](const EffectSegment& s) { return s.lightLeakIntensity; },
           &Editor::setLightLeakIntensity}}},
        {EffectType::lensFlare,
         {{"Intensity", 0, 1, [](const EffectSegment& s) { return s.flareIntensity; }, &Editor::setFlareIntensity}}},
        {EffectType::flash,
         {{"Intensity", 0, 1, [](const EffectSegment& s) { return s.flashIntensity; }, &Editor::setFlashIntensity}}},
    };
    return *table;
}

}  // namespace

EffectSettingsBody effectSettingsBody(EffectType type) {
    switch (type) {
        case EffectType::filter:
            return EffectSettingsBody::nothing;
        case EffectType::zoomPan:
            return EffectSettingsBody::zoomPresets;
        // Its own body because of the style buttons; the "Intensity" slider still comes from
        // sliderTable.
        case EffectType::lightLeak:
            return EffectSettingsBody::lightLeak;
        case EffectType::fadeToBlack:
        case EffectType::colorFlash:
            return EffectSettingsBody::note;
        // A newly added type falls through to here, so it needs a row in sliderTable or a case
        // above.
        default:
            return EffectSettingsBody::sliders;
    }
}

const std::vector<EffectParameterSlider>& effectParameterSliders(EffectType type) {
    // Shared by all types without a row, so that the returned reference always has a living vector
    // behind it.
    static const std::vector<EffectParameterSlider> kNone;
    const auto found = sliderTable().find(type);
    return found == sliderTable().end() ? kNone : found->second;
}

// Has a text for exactly the two types whose body is the note; the two functions must change
// together.
std::string_view effectSettingsNote(EffectType type) {
    if (type == EffectType::fadeToBlack)
        return "Fades to black over segment duration";
    if (type == EffectType::colorFlash)
        return "Color flash over segment duration";
    return {};
}

std::string effectSettingsTitle(EffectType type) {
    return std::string(enumToString(type)) + " Settings";
}

std::string effectParameterText(float value) {
    return fixedValueText(double(value), 1);
}

// The value is passed on as given; the slider's minimum and maximum are not applied here. The
// slider must come with a setter, since a default-constructed one holds a null member pointer.
void setEffectParameter(Editor& editor, Uuid segmentId, const EffectParameterSlider& slider, float value) {
    (editor.*slider.write)(segmentId, editor::PreviewRebuildReason::visualStyle, true, value);
}

// Separate from the slider table because the style is an int, while the table's setters take a
// float.
void setLightLeakStyle(Editor& editor, Uuid segmentId, int style) {
    editor.setLightLeakStyle(segmentId, editor::PreviewRebuildReason::visualStyle, true, style);
}

void duplicateEffectPressed(Editor& editor, Uuid segmentId) {
    editor.duplicateEffectSegment(segmentId);
    // The outcome of the call above is not looked at, so these three selections are cleared in any
    // case.
    editor.selectedClipId().set(std::nullopt);
    editor.selectedPiPSegmentId().set(std::nullopt);
    editor.selectedLayoutTransitionId().set(std::nullopt);
}

}  // namespace glimra::inspectors
