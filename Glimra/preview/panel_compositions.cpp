#include "Glimra/preview/panel_compositions.h"

#include <algorithm>
#include <cmath>

#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/panel_rects.h"
#include "Glimra/preview/track_placement.h"

namespace glimra::preview {

namespace {

using composition::CompositionTrack;
using model::Rect;
using model::Size;
using Order = model::VideoLayout::StackOrder;
using TrackLayer = render::GlimraMultiTrackInstruction::TrackLayer;

// The camera and screen tracks with their oriented sizes and panel rects.
struct Panels {
    const CompositionTrack* camera = nullptr;
    const CompositionTrack* screen = nullptr;
    Size cameraSize, screenSize;
    Rect cameraRect, screenRect;
};

// The two canvases: the long side down for stacked, across for side by side.
Size canvasOf(const PreviewBuildInput& input, bool portrait) {
    const Size base = input.queries.previewBaseRenderSize();
    const double small = std::min(base.width, base.height), large = std::max(base.width, base.height);
    return portrait ? Size{small, large} : Size{large, small};
}

double cornerOf(const model::VideoLayout& layout) {
    return std::isfinite(layout.panelCornerRadius) ? layout.panelCornerRadius : 0;
}

void stackedPanelRects(Panels& p, Size canvas, double ratio, Order order) {
    const double pad = 0.04 * canvas.width, gap = 0.02 * canvas.height;
    const double width = canvas.width - 2 * pad, height = canvas.height - 2 * pad - gap;
    const double topShare = order == Order::screenOnTop ? ratio : 1 - ratio;
    const double topSlot = height * topShare, bottomSlot = height * (1 - topShare);
    auto place = [&](Size source, double slot, double slotY) {
        const double a = source.width / std::max(source.height, 1.0);
        const double panelWidth = std::min(width, slot * a);
        const double panelHeight = panelWidth / std::max(a, 0.1);
        return Rect{{pad + (width - panelWidth) / 2, slotY + (slot - panelHeight) / 2}, {panelWidth, panelHeight}};
    };
    const bool screenOnTop = order == Order::screenOnTop;
    p.screenRect = place(p.screenSize, screenOnTop ? topSlot : bottomSlot, screenOnTop ? pad : pad + topSlot + gap);
    p.cameraRect = place(p.cameraSize, screenOnTop ? bottomSlot : topSlot, screenOnTop ? pad + topSlot + gap : pad);
}

void sideBySidePanelRects(Panels& p, Size canvas, double share, Order order) {
    const double pad = 0.06 * canvas.height;
    const double gap = share > 0.001 && share < 0.999 ? 0.03 * canvas.width : 0;
    const double width = canvas.width - 2 * pad - gap, height = canvas.height - 2 * pad;
    const double cameraSlot = share * width, screenSlot = (1 - share) * width;
    const bool cameraLeft = order == Order::cameraOnTop;
    const double leftSlot = cameraLeft ? cameraSlot : screenSlot;
    auto place = [&](Size source, double slot, double slotX) {
        const double a = std::max(source.width / std::max(source.height, 1.0), 0.1);
        const double panelHeight = std::min(height, slot / a);
        const double panelWidth = std::min(slot, panelHeight * a);
        return Rect{{slotX + (slot - panelWidth) / 2, pad + (height - panelHeight) / 2}, {panelWidth, panelHeight}};
    };
    const double rightX = pad + leftSlot + gap;
    p.cameraRect = place(p.cameraSize, cameraSlot, cameraLeft ? pad : rightX);
    p.screenRect = place(p.screenSize, screenSlot, cameraLeft ? rightX : pad);
}

model::PanelLayout::Panel screenPanel(const Rect& rect, bool phone, double corner) {
    return {rect, phone ? kPhoneScreenCornerRadius : corner, phone, phone ? kDeviceBezelWidth : 0,
            phone ? kDeviceBezelCornerRadius : corner};
}

// The compositor form with one multi-track instruction over the whole project.
void setPanelCompositorForm(PreviewVideoBuild& build, const PreviewBuildInput& input, const Panels& p, Size canvas,
                            const std::optional<render::CinematicFilter>& filter,
                            std::vector<model::EffectSegment> effects) {
    const double corner = cornerOf(input.project.layout);
    const TrackLayer camera{p.camera->id, p.cameraRect, p.camera->preferredTransform, true, corner, 1.0, true};
    const TrackLayer screen{p.screen->id, p.screenRect, p.screen->preferredTransform, false, corner, 1.0, true};
    render::GlimraMultiTrackInstruction instruction(wholeProjectRange(input.project), {camera, screen}, canvas);
    if (filter) {
        instruction.cinematicFilter = filter;
        instruction.filterIntensity = input.project.filterIntensity;
    }
    instruction.renderQuality = render::FilterRenderQuality::realtimePreview;
    instruction.activeEffects = std::move(effects);
    instruction.panelShadow = input.project.layout.panelShadow;
    setCompositorForm(build, input, {std::move(instruction)}, canvas);
}

// The plain form: one instruction with the given layers.
composition::VideoComposition plainForm(const PreviewBuildInput& input, Size canvas,
                                        std::vector<composition::LayerInstruction> layers) {
    composition::VideoComposition video;
    video.renderSize = pixelSize(canvas);
    video.frameDuration = previewFrameDuration();
    video.instructions.push_back({wholeProjectRange(input.project), std::move(layers), {}});
    return video;
}

// The compositor form when a film look is found or the effective effects are not empty; false for
// the plain form.
bool setCompositorFormIfNeeded(PreviewVideoBuild& build, const PreviewBuildInput& input, const Panels& p, Size canvas) {
    std::optional<render::CinematicFilter> filter;
    if (input.project.cinematicFilterId)
        filter = render::cinematicFilterById(*input.project.cinematicFilterId);
    std::vector<model::EffectSegment> effects = input.queries.effectiveEffectSegments();
    if (!filter && effects.empty())
        return false;
    setPanelCompositorForm(build, input, p, canvas, filter, std::move(effects));
    return true;
}

const char* flag(bool value) {
    return value ? "true" : "false";
}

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

PreviewVideoBuild buildVerticalComposition(const PreviewBuildInput& input) {
    std::optional<Panels> found = panelsOf(input);
    if (!found)
        return buildSimpleVideoComposition(input);
    Panels& p = *found;
    const Size canvas = canvasOf(input, true);
    const model::VideoLayout& layout = input.project.layout;
    const double ratio = clampedRatio(layout.stackRatio, 0.2, 0.8);
    stackedPanelRects(p, canvas, ratio, layout.stackOrder);
    const bool screenOnTop = layout.stackOrder == Order::screenOnTop;

    PreviewVideoBuild build;
    if (!setCompositorFormIfNeeded(build, input, p, canvas)) {
        const MediaTime zero = MediaTime::zero();
        auto screen =
            placedLayer(p.screen->id, fitTransform(p.screen->preferredTransform, p.screenSize, p.screenRect), zero);
        auto camera =
            placedLayer(p.camera->id, fitTransform(p.camera->preferredTransform, p.cameraSize, p.cameraRect), zero);
        build.videoComposition = screenOnTop ? plainForm(input, canvas, {std::move(camera), std::move(screen)})
                                             : plainForm(input, canvas, {std::move(screen), std::move(camera)});
    }
    const double corner = cornerOf(layout);
    const bool phone = isPhoneShapedScreen(p.screenSize);
    build.panelLayout = PanelLayoutChange::set(
        {{screenPanel(p.screenRect, phone, corner), {p.cameraRect, corner, false, 0, 0}}, canvas});
    if (input.verbose) {
        printLine("✅ Built vertical: screen=" + formatRect(p.screenRect) + " camera=" + formatRect(p.cameraRect) +
                  " phone=" + flag(phone) + " screenOnTop=" + flag(screenOnTop) +
                  " ratio=" + formatNumber(screenOnTop ? ratio : 1 - ratio));
    }
    return build;
}

PreviewVideoBuild buildSideBySideComposition(const PreviewBuildInput& input) {
    std::optional<Panels> found = panelsOf(input);
    if (!found)
        return buildSimpleVideoComposition(input);
    Panels& p = *found;
    const Size canvas = canvasOf(input, false);
    const model::VideoLayout& layout = input.project.layout;
    const double share = clampedRatio(input.queries.sideBySideRatio(input.playheadTime), 0.1, 1.0);
    sideBySidePanelRects(p, canvas, share, layout.stackOrder);

    PreviewVideoBuild build;
    if (!setCompositorFormIfNeeded(build, input, p, canvas)) {
        const MediaTime zero = MediaTime::zero();
        auto layerFor = [&](const CompositionTrack& track, Size oriented, const Rect& rect) {
            if (rect.size.width > 1 && rect.size.height > 1)
                return placedLayer(track.id, fitTransform(track.preferredTransform, oriented, rect), zero, 1.0f);
            return placedLayer(track.id, track.preferredTransform, zero, 0.0f);
        };
        build.videoComposition = plainForm(
            input, canvas,
            {layerFor(*p.screen, p.screenSize, p.screenRect), layerFor(*p.camera, p.cameraSize, p.cameraRect)});
    }
    const double corner = cornerOf(layout);
    const bool phone = isPhoneShapedScreen(p.screenSize);
    build.panelLayout = PanelLayoutChange::set(
        {{{p.cameraRect, corner, false, 0, corner}, screenPanel(p.screenRect, phone, corner)}, canvas});
    if (input.verbose) {
        printLine("✅ Built side-by-side: camera=" + formatRect(p.cameraRect) + " screen=" + formatRect(p.screenRect) +
                  " phone=" + flag(phone) + " cameraOnLeft=" + flag(layout.stackOrder == Order::cameraOnTop));
    }
    return build;
}

}  // namespace glimra::preview
