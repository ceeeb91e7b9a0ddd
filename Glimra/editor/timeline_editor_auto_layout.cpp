// The set-up of a freshly loaded project: the layout chosen from its sources, the automatic zoom
// generated from its cursor events, and the effect segments the preview draws.
#include <algorithm>
#include <string>

#include "Glimra/editor/auto_zoom_span.h"
#include "Glimra/editor/decimal_text.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/render/auto_zoom_generator.h"
#include "platform/foundation/log.h"

namespace glimra::editor {

namespace {

using model::Arrangement;
using model::AspectRatio;
using model::CanvasOrientation;
using model::SourceClassification;
using model::SourceInfo;
using model::TimelineProject;

// The stacked split of a phone screen above a camera follows their heights within these bounds.
constexpr double kSmallestPhoneStack = 0.5;
constexpr double kLargestPhoneStack = 0.7;
// The stacked split of a portrait tablet above a camera.
constexpr double kTabletStack = 0.6;
// These bounds apply to the camera's share in the side-by-side layout. For two positive aspect
// ratios the share stays below 1, so in practice it is the lower bound that takes effect, for
// instance raising a share of 0.05 to 0.1.
constexpr double kSmallestSideBySide = 0.1;
constexpr double kLargestSideBySide = 1.0;

// The background preset named "Dark Blue", when the list has one.
void applyDefaultBackground(TimelineProject& project) {
    // The presets are matched by name. When none has it, the loop ends without a change and the
    // project keeps its background.
    for (const auto& [name, background] : model::VideoBackground::presets()) {
        if (name == "Dark Blue") {
            project.background = background;
            return;
        }
    }
}

// Requiring the style none keeps a background that the project already has from being replaced.
bool isDesktopOnNoBackground(const SourceInfo& screen, const TimelineProject& project) {
    return screen.classification == SourceClassification::desktopScreen &&
           project.background.style == model::VideoBackground::BackgroundStyle::none;
}

// At least one of the two pointers must be set, because the camera is read whenever the screen is
// null; autoLayoutForSources returns earlier when both are. A landscape source leaves the canvas
// format and aspect ratio as they were.
std::string layoutSingleSource(TimelineProject& project, const SourceInfo* screen, const SourceInfo* camera) {
    project.layout.arrangement = Arrangement::fullscreen;
    if (screen ? screen->isPortrait : camera->isPortrait) {
        project.layout.canvasFormat = CanvasOrientation::vertical;
        project.aspectRatio = AspectRatio::vertical;
    }
    if (screen && isDesktopOnNoBackground(*screen, project))
        applyDefaultBackground(project);
    return "📐 Auto-layout: fullscreen (single source)";
}

// The canvas format and the project's aspect ratio are set together so that the two agree. The
// ratio is stored as given, so the caller has to bring it within bounds first.
void placeStacked(TimelineProject& project, double stackRatio) {
    project.layout.canvasFormat = CanvasOrientation::vertical;
    project.layout.arrangement = Arrangement::stacked;
    project.layout.stackOrder = model::VideoLayout::StackOrder::screenOnTop;
    project.layout.stackRatio = stackRatio;
    project.aspectRatio = AspectRatio::vertical;
}

void placeSideBySide(TimelineProject& project, double cameraShare) {
    project.layout.canvasFormat = CanvasOrientation::horizontal;
    project.layout.arrangement = Arrangement::sideBySide;
    project.layout.stackOrder = model::VideoLayout::StackOrder::screenOnTop;
    project.layout.sideBySideRatio = std::min(std::max(cameraShare, kSmallestSideBySide), kLargestSideBySide);
    project.aspectRatio = AspectRatio::horizontal;
}

std::string layoutTwoSources(TimelineProject& project, const SourceInfo& screen, const SourceInfo& camera) {
    // Beside a landscape screen the camera takes its part of the two pictures' combined width.
    const double cameraShare = camera.aspectRatio / (screen.aspectRatio + camera.aspectRatio);
    // The screen's classification alone picks the branch; the camera adds only its height or its
    // aspect ratio.
    switch (screen.classification) {
        case SourceClassification::camera:
        // An unrecognised screen source is laid out as a second camera, with two equal halves
        // whatever the pictures' shapes. The stack order is left alone here, unlike in
        // placeSideBySide.
        case SourceClassification::unknown:
            project.layout.canvasFormat = CanvasOrientation::horizontal;
            project.layout.arrangement = Arrangement::sideBySide;
            project.layout.sideBySideRatio = 0.5;
            project.aspectRatio = AspectRatio::horizontal;
            return "📐 Auto-layout: side-by-side 50/50 (two cameras)";
        case SourceClassification::phoneScreen: {
            const double screenHeight = screen.naturalSize.height;
            // The phone takes its part of the combined height. Heights of 1920 and 1080 give 1920
            // / 3000 = 0.64, which stands, while 3000 and 1000 give 0.75, which the next line
            // lowers to 0.7.
            const double share = screenHeight / (screenHeight + camera.naturalSize.height);
            placeStacked(project, std::min(std::max(share, kSmallestPhoneStack), kLargestPhoneStack));
            return "📐 Auto-layout: vertical stacked (phone screen + camera), ratio: " +
                   decimalText(project.layout.stackRatio);
        }
        case SourceClassification::tabletScreen:
            if (screen.isPortrait) {
                placeStacked(project, kTabletStack);
                return "📐 Auto-layout: vertical stacked (tablet portrait + camera)";
            }
            // A screen with aspect ratio 1.6 beside a camera with 0.4 gives the camera 0.4 / 2.0 =
            // 0.2 of the width.
            placeSideBySide(project, cameraShare);
            return "📐 Auto-layout: side-by-side (tablet landscape + camera), ratio: " + decimalText(cameraShare);
        case SourceClassification::desktopScreen:
            placeSideBySide(project, cameraShare);
            if (isDesktopOnNoBackground(screen, project))
                applyDefaultBackground(project);
            return "📐 Auto-layout: side-by-side (desktop screen + camera), ratio: " + decimalText(cameraShare);
    }
    // Only a value that no case names gets here; the project is then unchanged and the line is
    // empty.
    return {};
}

}  // namespace

void TimelineEditor::autoLayoutForSources() {
    // A project already side by side or stacked keeps its layout, whoever chose it.
    if (currentProject().layout.arrangement != Arrangement::fullscreen)
        return;
    // The pointer leads into sourceInfos_ itself, so that map must not change until the layout has
    // been applied. A track type without an entry gives null.
    const auto source = [this](model::TrackType type) -> const SourceInfo* {
        const auto found = sourceInfos_.find(type);
        return found == sourceInfos_.end() ? nullptr : &found->second;
    };
    // The screen track is preferred and the secondary track stands in for it; the primary track is
    // taken as the camera.
    const SourceInfo* screen = source(model::TrackType::screen);
    if (!screen)
        screen = source(model::TrackType::secondary);
    const SourceInfo* camera = source(model::TrackType::primary);
    if (!screen && !camera)
        return;

    std::string line;
    // The whole layout is applied in one change of the project. The helpers hand back their log
    // text through the captured line, which is why it is declared outside and logged afterwards.
    changeProject([&](TimelineProject& project) {
        line = screen && camera ? layoutTwoSources(project, *screen, *camera)
                                : layoutSingleSource(project, screen, camera);
    });
    logPlainLine(line);
}

// Replaces the project's whole list of zoom keyframes, so keyframes from an earlier run never mix
// with the new ones.
void TimelineEditor::generateAutoZoom() {
    const TimelineProject& project = currentProject();
    if (!project.autoZoomEnabled || project.cursorEvents.empty()) {
        // Clearing matters here: without it, keyframes generated earlier would stay in the project
        // after automatic zoom is turned off or the cursor events are gone.
        changeProject([](TimelineProject& p) { p.zoomKeyframes.clear(); });
        return;
    }
    // This is a copy, since the preset is read again for the log after the project has been
    // changed.
    const model::AutoZoomConfig config = project.autoZoomConfig;
    const double span = autoZoomSpan(project);
    std::vector<model::ZoomPanKeyframe> keyframes =
        config.enableSmoothFollow
            ? render::AutoZoomGenerator::generateSmoothFollowKeyframes(project.cursorEvents, config, span)
            : render::AutoZoomGenerator::generateKeyframes(project.cursorEvents, config, span);
    changeProject([&keyframes](TimelineProject& p) { p.zoomKeyframes = std::move(keyframes); });
    // The count comes from the project because the local vector has been moved from by now.
    logPlainLine("🔍 Auto-zoom: generated " + std::to_string(currentProject().zoomKeyframes.size()) +
                 " keyframes (preset: " + std::string(enumToString(config.preset)) + ")");
}

}  // namespace glimra::editor
