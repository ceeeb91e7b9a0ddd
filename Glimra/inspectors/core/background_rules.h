#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/core/background_image_cleanup.h"
#include "Glimra/model/video_background.h"

// The rules of the background inspector: presets, the look's fine settings, the cursor highlight,
// and the import and removal of a custom PNG. Each change is one undo step (a slider's drag one in
// all); changes that shape the picture request a visual rebuild. Images the project
// lets go of are handed to the cleanup, which deletes them once nothing names them.
//
// Thread: main (the editor's thread).
namespace glimra::inspectors {

// The preset buttons' selection: the background equals the preset field by field.
bool backgroundPresetSelected(const model::VideoBackground& current, const model::VideoBackground& preset);
// Whether a preset's swatch is light enough that its caption reads in a dark colour: the mean
// luminance of the colours the swatch shows (none: black; solid: the primary colour; otherwise
// the primary and secondary colours) is above one half.
bool presetSwatchIsLight(const model::VideoBackground& preset);
// Replaces the whole background; its custom image, if any, goes to the cleanup.
void applyBackgroundPreset(editor::TimelineEditor& editor, BackgroundImageCleanup& cleanup,
                           const model::VideoBackground& preset);

// Writes one field of the background, requesting a visual rebuild when `rebuild` is set and the
// value changed.
void changeBackground(editor::TimelineEditor& editor, const std::function<void(model::VideoBackground&)>& change,
                      bool rebuild = true);
// Writes one field of the cursor highlight; never requests a rebuild.
void changeCursorHighlight(editor::TimelineEditor& editor,
                           const std::function<void(model::CursorHighlightConfig&)>& change);
// Sets the particle style and requests a rebuild, also for the style already chosen.
void selectParticleStyle(editor::TimelineEditor& editor, model::VideoBackground::ParticleOverlayStyle style);

// A chosen colour as "#" and six upper-case hexadecimal digits; each component in 0 ... 1 times 255,
// rounded (components outside that range or not finite are held to it).
std::string hexColorString(double red, double green, double blue);

// Value texts: the whole part cut toward zero, and the whole part of 100 times the value with "%"
// ("--" for a value that is not finite).
std::string backgroundIntegerText(double value);
std::string backgroundPercentText(double value);

// The canvas the import fits the image to: the editor's render size when both sides are above 0,
// else the project's quality, portrait on a vertical canvas.
model::Size backgroundCanvasSize(editor::TimelineEditor& editor);
// The canvas the label names: the frame the export will have (export/export_frame_plan.h), whatever
// size the preview renders at, so that a frame the recordings hold below the chosen quality shows
// before the export; the quality's frame, standing on a vertical canvas, while the export could not
// plan one (no primary clip, or its file cannot be read).
model::Size labelledCanvasSize(editor::TimelineEditor& editor);
// "Canvas 1920x1080".
std::string canvasSizeText(const model::Size& size);
// "Upload PNG" or "Replace PNG".
std::string imageButtonTitle(const model::VideoBackground& background);
// The custom image row's texts.
std::string customImageName(const model::VideoBackground& background);
std::string customImageSizeText(const model::VideoBackground& background);

// Imports the PNG as the project's wallpaper and hands the image it replaces to the cleanup. The
// message to show when the import failed (the project then stays as it was), else none.
std::optional<std::string> importBackgroundImage(editor::TimelineEditor& editor, BackgroundImageCleanup& cleanup,
                                                 const std::filesystem::path& picked);
// The importer's result: an error's message is shown; an empty choice changes nothing.
std::optional<std::string> handleImportResult(editor::TimelineEditor& editor, BackgroundImageCleanup& cleanup,
                                              const std::vector<std::filesystem::path>& files,
                                              const std::optional<std::string>& importerError = std::nullopt);
// Drops the custom image (style none) and hands it to the cleanup.
void removeCustomImage(editor::TimelineEditor& editor, BackgroundImageCleanup& cleanup);

}  // namespace glimra::inspectors
