/*
 * Turns auto-zoom panel edits into project changes and supplies the panel's texts. The edits share
 * changeAutoZoom, which writes the project before regenerateAutoZoom runs, so generation starts
 * from the new settings and the visual rebuild is requested last. The two numeric setters drop a
 * value that is already stored, while the toggle and the preset choice always go through.
 */
#include "Glimra/inspectors/core/auto_zoom_rules.h"

#include "Glimra/inspectors/core/panel_edits.h"
#include "Glimra/inspectors/core/value_texts.h"

namespace glimra::inspectors {
namespace {

using Preset = model::AutoZoomConfig::AutoZoomPreset;

// Writes, regenerates the keyframes and asks for the rebuild.
void changeAutoZoom(editor::TimelineEditor& editor, const std::function<void(model::TimelineProject&)>& change) {
    editProjectAsUser(editor, change);
    regenerateAutoZoom(editor);
}

}  // namespace

std::string_view autoZoomPresetDescription(Preset preset) {
    switch (preset) {
        case Preset::defaultPreset:
            return "Balanced zoom on clicks, typing, and scrolls.";
        case Preset::smoothFollow:
            return "Camera smoothly follows the cursor with gentle panning.";
        case Preset::clickFocus:
            return "Zoom only on clicks \u2014 ignores typing and scroll events.";
        case Preset::tutorial:
            return "Aggressive zoom on typing and clicks for step-by-step tutorials.";
        case Preset::cinematic:
            return "Slow, dramatic zooms with long hold durations.";
    }
    // Reached only for a value outside the listed presets, and gives an empty view. The other
    // views point at string literals, so they stay valid for the caller.
    return {};
}

void autoZoomToggled(editor::TimelineEditor& editor, bool enabled) {
    // Switching off regenerates as well, with the flag already false when generateAutoZoom is
    // called.
    changeAutoZoom(editor, [&](model::TimelineProject& project) { project.autoZoomEnabled = enabled; });
}

void autoZoomPresetChosen(editor::TimelineEditor& editor, Preset preset) {
    changeAutoZoom(editor, [&](model::TimelineProject& project) {
        // Replaces the whole configuration, so a click scale or zoom-in duration set earlier is
        // overwritten; autoZoomEnabled sits on the project itself and stays.
        project.autoZoomConfig = model::AutoZoomConfig::forPreset(preset);
    });
}

void clickZoomScaleChanged(editor::TimelineEditor& editor, double scale) {
    // The comparison is exact: repeating the stored scale causes no edit and no regeneration, but
    // the smallest difference does.
    if (editor.currentProject().autoZoomConfig.clickZoomScale == scale)
        return;
    changeAutoZoom(editor, [&](model::TimelineProject& project) { project.autoZoomConfig.clickZoomScale = scale; });
}

void zoomInDurationChanged(editor::TimelineEditor& editor, double seconds) {
    if (editor.currentProject().autoZoomConfig.zoomInDuration == seconds)
        return;
    changeAutoZoom(editor, [&](model::TimelineProject& project) { project.autoZoomConfig.zoomInDuration = seconds; });
}

// Can also be called alone, to regenerate from the current project without editing it.
void regenerateAutoZoom(editor::TimelineEditor& editor) {
    editor.generateAutoZoom();
    requestVisualRebuild(editor);
}

std::string zoomScaleText(double scale) {
    return fixedValueText(scale, 1, "x");
}

std::string zoomSpeedText(double seconds) {
    return fixedValueText(seconds, 1, "s");
}

std::string cursorEventCountText(size_t count) {
    return std::to_string(count) + " events";
}

std::string zoomKeyframeCountText(size_t count) {
    return std::to_string(count) + " keyframes";
}

}  // namespace glimra::inspectors
