/*
 * Builds the preview for a camera and a screen in one fixed split, stacked or side by side, held
 * for the whole project. Both builders take the same path: panelsOf picks the tracks, placePanels
 * fills in the rects, and setCompositorFormIfNeeded tries the compositor form; if that declines,
 * plainForm supplies simple layer instructions. The rects must be placed before either form is
 * built, since both read them. The same rects are then published as the panel layout, whichever
 * form was used. With fewer than two video tracks both builders return the fill composition
 * instead.
 */
#include "Glimra/preview/panel_compositions.h"

#include <algorithm>
#include <cmath>

#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/panel_rects.h"
#include "Glimra/preview/track_placement.h"
#include "Glimra/render/shadow_style.h"

namespace glimra::preview {

namespace {

using composition::CompositionTrack;
using model::Rect;
using model::Size;
using Order = model::VideoLayout::StackOrder;
using TrackLayer = render::GlimraMultiTrackInstruction::TrackLayer;

// The camera and screen tracks with their oriented sizes and panel rects.
struct Panels {
    // Borrowed from the composition in the build input, so a Panels value must not outlive it.
    const CompositionTrack* camera = nullptr;
    const CompositionTrack* screen = nullptr;
    Size cameraSize, screenSize;
    Rect cameraRect, screenRect;
};

// The layout's panel corner radius on the canvas (a length of a 1080p canvas).
double cornerOf(const model::VideoLayout& layout, Size canvas) {
    // A radius that is not finite becomes 0, which gives square corners and keeps it out of the
    // layers and the published panels.
    return std::isfinite(layout.panelCornerRadius) ? layout.panelCornerRadius * render::canvasLengthScale(canvas) : 0;
}

// The panel rects of a split layout on the canvas, where the overlay and the export put them.
void placePanels(Panels& p, model::VideoLayout::LayoutMode mode, Size canvas, std::optional<double> share,
                 const model::VideoLayout& layout) {
    // The mode comes from the calling builder, not from the project's arrangement; the ratio and
    // the stack order come from the layout.
    const model::LayoutState state{mode, layout.stackRatio, layout.stackOrder, false};
    const PanelRects rects = panelRects(state, canvas, p.cameraSize, p.screenSize, share, layout);
    p.cameraRect = rects.cameraRect;
    p.screenRect = rects.screenRect;
}

// A phone-shaped screen gets the phone radius scaled to the canvas plus the bezel's width and
// corner. Another screen uses the layout's corner for both radii and a bezel width of 0.
model::PanelLayout::Panel screenPanel(const Rect& rect, bool phone, double corner, Size canvas) {
    return {rect, phone ? kPhoneScreenCornerRadius * render::canvasLengthScale(canvas) : corner, phone,
            phone ? kDeviceBezelWidth : 0, phone ? kDeviceBezelCornerRadius : corner};
}

// The compositor form with one multi-track instruction over the whole project, on the project's
// background.
void setPanelCompositorForm(PreviewVideoBuild& build, const PreviewBuildInput& input, const Panels& p, Size canvas,
                            const std::optional<render::CinematicFilter>& filter,
                            std::vector<model::EffectSegment> effects, model::VideoLayout::LayoutMode mode) {
    const double corner = cornerOf(input.project.layout, canvas);
    const TrackLayer camera{p.camera->id, p.cameraRect, p.camera->preferredTransform, true, corner, 1.0, true};
    const TrackLayer screen{p.screen->id, p.screenRect, p.screen->preferredTransform, false, corner, 1.0, true};
    render::GlimraMultiTrackInstruction instruction(wholeProjectRange(input.project), {camera, screen}, canvas);
    // The intensity is copied only along with a filter; otherwise the instruction keeps its
    // default.
    if (filter) {
        instruction.cinematicFilter = filter;
        instruction.filterIntensity = input.project.filterIntensity;
    }
    instruction.renderQuality = render::FilterRenderQuality::realtimePreview;
    instruction.activeEffects = std::move(effects);
    const model::TimelineProject& project = input.project;
    // The shadow is looked up for the mode being built, so it belongs to the same split as the
    // rects.
    const std::optional<render::ShadowStyle> shadow =
        render::layoutShadowStyle({mode, project.layout.stackRatio, project.layout.stackOrder, false}, project.layout,
                                  project.background, canvas);
    // The flag tells whether the layout has a shadow at all; without one, the style is just a
    // default value.
    instruction.panelShadow = shadow.has_value();
    instruction.shadowStyle = shadow.value_or(render::ShadowStyle{});
    if (project.background.style != model::VideoBackground::BackgroundStyle::none)
        instruction.background = project.background;
    setCompositorForm(build, input, {std::move(instruction)}, canvas);
}

// The plain form: one instruction with the given layers.
composition::VideoComposition plainForm(const PreviewBuildInput& input, Size canvas,
                                        std::vector<composition::LayerInstruction> layers) {
    composition::VideoComposition video;
    // Gives the plain form the canvas in pixels and the preview's frame duration, with one
    // instruction spanning the whole project.
    video.renderSize = pixelSize(canvas);
    video.frameDuration = previewFrameDuration();
    video.instructions.push_back({wholeProjectRange(input.project), std::move(layers), {}});
    return video;
}

// The compositor form when a film look is found, the effective effects are not empty or the project
// has a background; false for the plain form.
bool setCompositorFormIfNeeded(PreviewVideoBuild& build, const PreviewBuildInput& input, const Panels& p, Size canvas,
                               model::VideoLayout::LayoutMode mode) {
    std::optional<render::CinematicFilter> filter;
    // An id that matches no known filter leaves filter empty, so it does not bring in the
    // compositor by itself.
    if (input.project.cinematicFilterId)
        filter = render::cinematicFilterById(*input.project.cinematicFilterId);
    std::vector<model::EffectSegment> effects = input.queries.effectiveEffectSegments();
    const bool background = input.project.background.style != model::VideoBackground::BackgroundStyle::none;
    if (!filter && effects.empty() && !background)
        return false;
    // The filter and effects found for the decision are passed on, so the instruction uses exactly
    // what was tested. The effects are moved, which is fine only because the emptiness test is
    // already done.
    setPanelCompositorForm(build, input, p, canvas, filter, std::move(effects), mode);
    return true;
}

const char* flag(bool value) {
    return value ? "true" : "false";
}

// The order of the video tracks decides the roles: the first is the camera and the second the
// screen. The rects stay unset until placePanels runs.
std::optional<Panels> panelsOf(const PreviewBuildInput& input) {
    const auto tracks = videoTracks(input.composition);
    if (tracks.size() < 2)
        return std::nullopt;
    Panels p;
    p.camera = tracks[0];
    p.screen = tracks[1];
    p.cameraSize = orientedSize(*p.camera);
    p.screenSize = orientedSize(*p.screen);
    return p;
}

}  // namespace

// Places both panels without a share, because a stacked split is governed by the layout's stack
// ratio, then chooses the form and publishes the panels.
PreviewVideoBuild buildVerticalComposition(const PreviewBuildInput& input) {
    std::optional<Panels> found = panelsOf(input);
    if (!found)
        return buildSimpleVideoComposition(input);
    Panels& p = *found;
    const Size canvas = previewCanvas(input);
    const model::VideoLayout& layout = input.project.layout;
    // Used by the verbose line alone; the rects come from placePanels, which is given the layout
    // itself.
    const double ratio = clampedRatio(layout.stackRatio, 0.2, 0.8);
    placePanels(p, model::VideoLayout::LayoutMode::vertical, canvas, std::nullopt, layout);
    const bool screenOnTop = layout.stackOrder == Order::screenOnTop;

    PreviewVideoBuild build;
    // True means the build already holds its compositor form, so the plain layers are made only
    // when it returns false.
    if (!setCompositorFormIfNeeded(build, input, p, canvas, model::VideoLayout::LayoutMode::vertical)) {
        const MediaTime zero = MediaTime::zero();
        auto screen =
            placedLayer(p.screen->id, fitTransform(p.screen->preferredTransform, p.screenSize, p.screenRect), zero);
        auto camera =
            placedLayer(p.camera->id, fitTransform(p.camera->preferredTransform, p.cameraSize, p.cameraRect), zero);
        // The rects already carry the panels' positions; the stack order changes only which layer
        // is listed first here.
        build.videoComposition = screenOnTop ? plainForm(input, canvas, {std::move(camera), std::move(screen)})
                                             : plainForm(input, canvas, {std::move(screen), std::move(camera)});
    }
    const double corner = cornerOf(layout, canvas);
    const bool phone = isPhoneShapedScreen(p.screenSize);
    // The screen is listed before the camera, whatever the stack order. Only the screen can get a
    // phone frame, so the camera's bezel values are 0.
    build.panelLayout = PanelLayoutChange::set(
        {{screenPanel(p.screenRect, phone, corner, canvas), {p.cameraRect, corner, false, 0, 0}}, canvas});
    // A stack ratio of 0.9 is held to 0.8 and printed as 0.8 with the screen on top, or as 0.2
    // otherwise.
    if (input.verbose) {
        printLine("✅ Built vertical: screen=" + formatRect(p.screenRect) + " camera=" + formatRect(p.cameraRect) +
                  " phone=" + flag(phone) + " screenOnTop=" + flag(screenOnTop) +
                  " ratio=" + formatNumber(screenOnTop ? ratio : 1 - ratio));
    }
    return build;
}

// Works like the vertical builder, but the split follows the side-by-side share at the playhead. A
// single instruction covers the project, so the share stays fixed until the next build.
PreviewVideoBuild buildSideBySideComposition(const PreviewBuildInput& input) {
    std::optional<Panels> found = panelsOf(input);
    if (!found)
        return buildSimpleVideoComposition(input);
    Panels& p = *found;
    const Size canvas = previewCanvas(input);
    const model::VideoLayout& layout = input.project.layout;
    // A share of 0.05 is raised to 0.1, while one of 1.0 passes unchanged.
    const double share = clampedRatio(input.queries.sideBySideRatio(input.playheadTime), 0.1, 1.0);
    placePanels(p, model::VideoLayout::LayoutMode::sideBySide, canvas, share, layout);

    PreviewVideoBuild build;
    if (!setCompositorFormIfNeeded(build, input, p, canvas, model::VideoLayout::LayoutMode::sideBySide)) {
        const MediaTime zero = MediaTime::zero();
        auto layerFor = [&](const CompositionTrack& track, Size oriented, const Rect& rect) {
            // A rect must be larger than 1 in both directions to be fitted. A panel squeezed to 1
            // or less keeps its track's own transform and gets 0 instead of 1 as the last value,
            // so nothing is scaled into a vanishing rect.
            if (rect.size.width > 1 && rect.size.height > 1)
                return placedLayer(track.id, fitTransform(track.preferredTransform, oriented, rect), zero, 1.0f);
            return placedLayer(track.id, track.preferredTransform, zero, 0.0f);
        };
        // The screen's layer comes first regardless of the stack order, unlike in the vertical
        // plain form.
        build.videoComposition = plainForm(
            input, canvas,
            {layerFor(*p.screen, p.screenSize, p.screenRect), layerFor(*p.camera, p.cameraSize, p.cameraRect)});
    }
    const double corner = cornerOf(layout, canvas);
    const bool phone = isPhoneShapedScreen(p.screenSize);
    // The camera is published first here, the reverse of the vertical builder, so code that reads
    // these panels by position must know which split was built.
    build.panelLayout = PanelLayoutChange::set(
        {{{p.cameraRect, corner, false, 0, corner}, screenPanel(p.screenRect, phone, corner, canvas)}, canvas});
    if (input.verbose) {
        // In this split the stack order is read sideways: cameraOnTop is reported as the camera
        // being on the left.
        printLine("✅ Built side-by-side: camera=" + formatRect(p.cameraRect) + " screen=" + formatRect(p.screenRect) +
                  " phone=" + flag(phone) + " cameraOnLeft=" + flag(layout.stackOrder == Order::cameraOnTop));
    }
    return build;
}

}  // namespace glimra::preview
