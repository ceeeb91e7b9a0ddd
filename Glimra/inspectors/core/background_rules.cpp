/*
 * Turns the background panel's choices into project edits and its values into the texts and sizes
 * the panel shows. Edits go through editProjectAsUser, and those that alter the background can be
 * followed by requestVisualRebuild. The functions that let go of a custom image keep an order:
 * copy the old path, write the project, then call scheduleRemoval. The cleanup checks at once
 * whether the current project still names the path, so handing it over before the edit would only
 * leave it waiting.
 */
#include "Glimra/inspectors/core/background_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "Glimra/export/export_frame_plan.h"
#include "Glimra/inspectors/core/panel_edits.h"
#include "Glimra/inspectors/core/value_texts.h"
#include "Glimra/model/color.h"
#include "Glimra/model/setting_enums.h"

namespace glimra::inspectors {
namespace {

using model::VideoBackground;

int colorByte(double component) {
    const double held = std::isfinite(component) ? std::clamp(component, 0.0, 1.0) : 0.0;
    return int(std::lround(held * 255.0));
}

// The quality's frame, standing on a vertical canvas.
model::Size qualityCanvasSize(const model::TimelineProject& project) {
    model::Size size = model::frameSize(project.quality);
    // A size that is already portrait is left alone: 1920x1080 becomes 1080x1920, while 1080x1920
    // stays as it is instead of being laid on its side.
    if (project.layout.canvasFormat == model::CanvasOrientation::vertical && size.width >= size.height)
        std::swap(size.width, size.height);
    return size;
}

}  // namespace

bool backgroundPresetSelected(const VideoBackground& current, const VideoBackground& preset) {
    return current == preset;
}

bool presetSwatchIsLight(const model::VideoBackground& preset) {
    using Style = model::VideoBackground::BackgroundStyle;
    // Green weighs most: with components in 0 ... 1, pure green gives 0.7152 and counts as light,
    // pure red gives 0.2126 and does not.
    const auto luminance = [](const std::string& hex) {
        const model::Color c = model::colorFromHex(hex);
        return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
    };
    switch (preset.style) {
        case Style::none:
            return false;
        case Style::solid:
            return luminance(preset.primaryColor) > 0.5;
        default:
            // Every style besides none and solid lands here, wallpaper included. Pure green beside
            // black averages 0.3576, so that swatch counts as dark.
            return (luminance(preset.primaryColor) + luminance(preset.secondaryColor)) / 2 > 0.5;
    }
}

void applyBackgroundPreset(editor::TimelineEditor& editor, BackgroundImageCleanup& cleanup,
                           const VideoBackground& preset) {
    // A copy, not a reference: the edit below overwrites the background, and the old path with it.
    const std::optional<std::string> previous = editor.currentProject().background.customImageRelativePath;
    editProjectAsUser(editor, [&](model::TimelineProject& project) { project.background = preset; });
    requestVisualRebuild(editor);
    // When the preset names the same image, the cleanup finds it in the current project and keeps
    // the file.
    cleanup.scheduleRemoval(previous);
}

void changeBackground(editor::TimelineEditor& editor, const std::function<void(VideoBackground&)>& change,
                      bool rebuild) {
    // The change runs on a copy first, so that its outcome can be compared before anything is
    // written.
    VideoBackground changed = editor.currentProject().background;
    change(changed);
    // A change that leaves the background equal ends here, without an undo step or a rebuild.
    if (changed == editor.currentProject().background)
        return;
    editProjectAsUser(editor, [&](model::TimelineProject& project) { project.background = changed; });
    if (rebuild)
        requestVisualRebuild(editor);
}

void changeCursorHighlight(editor::TimelineEditor& editor,
                           const std::function<void(model::CursorHighlightConfig&)>& change) {
    // There is no comparison as in changeBackground: the edit is made even when the change leaves
    // the highlight as it was.
    editProjectAsUser(editor, [&](model::TimelineProject& project) { change(project.cursorHighlight); });
}

void selectParticleStyle(editor::TimelineEditor& editor, VideoBackground::ParticleOverlayStyle style) {
    // Written directly, since changeBackground would drop a repeated choice at its equality check
    // and request no rebuild.
    editProjectAsUser(editor, [&](model::TimelineProject& project) { project.background.particleStyle = style; });
    requestVisualRebuild(editor);
}

std::string hexColorString(double red, double green, double blue) {
    // Exactly "#", six digits and the terminating zero; colorByte holds each component to 0 ...
    // 255, so none can print more than two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colorByte(red), colorByte(green), colorByte(blue));
    return text;
}

std::string backgroundIntegerText(double value) {
    return wholeValueText(value);
}

std::string backgroundPercentText(double value) {
    return percentValueText(value);
}

model::Size backgroundCanvasSize(editor::TimelineEditor& editor) {
    const model::Size rendered = editor.actualRenderSize().value();
    if (rendered.width > 0 && rendered.height > 0)
        return rendered;
    return qualityCanvasSize(editor.currentProject());
}

model::Size labelledCanvasSize(editor::TimelineEditor& editor) {
    const model::TimelineProject& project = editor.currentProject();
    return exporter::plannedExportFrame(project).value_or(qualityCanvasSize(project));
}

std::string canvasSizeText(const model::Size& size) {
    return "Canvas " + wholeValueText(size.width) + "x" + wholeValueText(size.height);
}

std::string imageButtonTitle(const VideoBackground& background) {
    return background.hasCustomImage() ? "Replace PNG" : "Upload PNG";
}

std::string customImageName(const VideoBackground& background) {
    return background.customImageOriginalFilename.value_or("Custom PNG");
}

std::string customImageSizeText(const VideoBackground& background) {
    return std::to_string(background.customImagePixelWidth) + "x" + std::to_string(background.customImagePixelHeight);
}

std::optional<std::string> importBackgroundImage(editor::TimelineEditor& editor, BackgroundImageCleanup& cleanup,
                                                 const std::filesystem::path& picked) {
    const model::TimelineProject& project = editor.currentProject();
    const std::optional<std::string> previous = project.background.customImageRelativePath;
    const model::Size canvas = backgroundCanvasSize(editor);
    // The import comes before the edit, so a failure returns its message with no undo step taken
    // and the old image still in use.
    const Result<model::BackgroundImport> imported =
        editor.projectStore().importBackgroundPNG(picked, project.id, canvas.width, canvas.height);
    if (!imported)
        return imported.error().message;
    // Style, path, name and pixel size change in one edit, so a single undo restores them
    // together. Fields not set here, such as the secondary colour and the particle style, keep
    // their values.
    editProjectAsUser(editor, [&](model::TimelineProject& changed) {
        VideoBackground& background = changed.background;
        background.style = VideoBackground::BackgroundStyle::wallpaper;
        background.customImageRelativePath = imported->relativePath;
        background.customImageOriginalFilename = imported->originalFilename;
        background.customImagePixelWidth = imported->pixelWidth;
        background.customImagePixelHeight = imported->pixelHeight;
        background.primaryColor = "#111111";
    });
    requestVisualRebuild(editor);
    // If the import returns the path already in use, the project still needs that file, so it is
    // not marked.
    if (previous && *previous != imported->relativePath)
        cleanup.scheduleRemoval(previous);
    return std::nullopt;
}

std::optional<std::string> handleImportResult(editor::TimelineEditor& editor, BackgroundImageCleanup& cleanup,
                                              const std::vector<std::filesystem::path>& files,
                                              const std::optional<std::string>& importerError) {
    // An error wins over files that came with it; nothing is imported then.
    if (importerError)
        return importerError;
    if (files.empty())
        return std::nullopt;
    // Only the first file is imported; further ones are ignored.
    return importBackgroundImage(editor, cleanup, files.front());
}

void removeCustomImage(editor::TimelineEditor& editor, BackgroundImageCleanup& cleanup) {
    const std::optional<std::string> previous = editor.currentProject().background.customImageRelativePath;
    // The colours and the particle style stay. The edit is made even when there was no custom
    // image; the absent path is then ignored by the cleanup.
    editProjectAsUser(editor, [](model::TimelineProject& project) {
        VideoBackground& background = project.background;
        background.style = VideoBackground::BackgroundStyle::none;
        background.customImageRelativePath.reset();
        background.customImageOriginalFilename.reset();
        background.customImagePixelWidth = 0;
        background.customImagePixelHeight = 0;
    });
    requestVisualRebuild(editor);
    // As long as an undo snapshot names the image, the file stays marked rather than deleted, so
    // undo can bring it back.
    cleanup.scheduleRemoval(previous);
}

}  // namespace glimra::inspectors
