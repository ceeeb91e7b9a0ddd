/*
 * Builds the layer instructions that move the camera and screen pictures from one layout state to
 * another. Each state is resolved to a pair of rects, one per track; a style picks the rects to
 * start from and end at, and these become transform ramps over the span, in one phase or in two
 * that meet half way. Both tracks are in each instruction, so a panel that a state hides is ramped
 * to or from a tiny rect off the canvas.
 */
#include "Glimra/export/layout_transition_styles.h"

#include <utility>

#include "Glimra/export/export_track_transforms.h"
#include "Glimra/export/instruction_tiling.h"
#include "Glimra/render/multi_track_instruction.h"

namespace glimra::exporter {

namespace {

using composition::VideoInstruction;
using model::Rect;
using model::Size;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;
using Style = model::LayoutTransitionStyle;

Rect squeezeStrip(const Rect& r) {
    return {{r.minX(), r.minY() + r.size.height * 0.5}, {r.size.width, 1}};
}

Rect flipStrip(const Rect& r) {
    return {{r.minX() + r.size.width * 0.5 - 0.5, r.minY()}, {1, r.size.height}};
}

// A rect scaled by `factor` about its own centre and moved sideways by `dx`.
Rect shrunkAndMoved(const Rect& r, double factor, double dx) {
    const double w = r.size.width * factor, h = r.size.height * factor;
    return {{r.minX() + (r.size.width - w) * 0.5 + dx, r.minY() + (r.size.height - h) * 0.5}, {w, h}};
}

// Half as wide and 95% as high, resting against the rect's left edge: a rect from x 200, 400 wide
// and 1000 high, gives x 0 to 200, 950 high with its top 25 lower.
Rect cubeExit(const Rect& r) {
    const double h = r.size.height * 0.95;
    return {{r.minX() - r.size.width * 0.5, r.minY() + (r.size.height - h) * 0.5}, {r.size.width * 0.5, h}};
}

Rect cubeEntry(const Rect& r) {
    const double h = r.size.height * 0.95;
    return {{r.maxX(), r.minY() + (r.size.height - h) * 0.5}, {r.size.width * 0.5, h}};
}

Rect slideEntry(const Rect& r, Size render) {
    return {{r.minX(), render.height + r.minY()}, r.size};
}

Rect middle(const Rect& p, const Rect& q) {
    return {{(p.minX() + q.minX()) * 0.5, (p.minY() + q.minY()) * 0.5},
            {(p.size.width + q.size.width) * 0.5, (p.size.height + q.size.height) * 0.5}};
}

// The camera's and the screen's ramps of one instruction, as pairs of rects.
struct Ramps {
    std::pair<Rect, Rect> camera;
    std::pair<Rect, Rect> screen;
};

// Both ends are aspect fills, so the picture keeps its proportions and covers the rect even where
// that is a thin strip; what reaches beyond is not clipped.
composition::LayerInstruction rampLayer(const composition::CompositionTrack& track, const std::pair<Rect, Rect>& ramp,
                                        const MediaTimeRange& range) {
    composition::LayerInstruction layer(track.id);
    layer.setTransformRamp(aspectFillTransform(track, ramp.first), aspectFillTransform(track, ramp.second), range);
    return layer;
}

VideoInstruction rampInstruction(const TransitionTracks& tracks, const MediaTime& start, const MediaTime& end,
                                 const Ramps& ramps, bool screenFirst) {
    VideoInstruction instruction = spanInstruction(start, end);
    composition::LayerInstruction camera = rampLayer(tracks.camera, ramps.camera, instruction.timeRange);
    composition::LayerInstruction screen = rampLayer(tracks.screen, ramps.screen, instruction.timeRange);
    if (screenFirst)
        instruction.layers = {std::move(screen), std::move(camera)};
    else
        instruction.layers = {std::move(camera), std::move(screen)};
    return instruction;
}

// Both states' layer rects, and the layer order of the transition.
struct Endpoints {
    LayerRects from;
    LayerRects to;
    bool screenFirst = false;
};

// The layer order comes from the target state for the whole span, so it may switch when the
// transition starts but not when it ends.
Endpoints endpoints(const model::TimelineProject& project, const TransitionTracks& tracks, const TransitionSpan& span,
                    Size render) {
    return {layerRectsForState(project, tracks, span.from, render),
            layerRectsForState(project, tracks, span.to, render), screenInsetOverCamera(span.to)};
}

// The half-way time: half the length in whole ticks after the start, the odd tick to the second half.
MediaTime halfWay(const TransitionSpan& span) {
    const MediaTime length = (span.end - span.start).convertedTo(kExportTimescale);
    return span.start + MediaTime{length.value / 2, kExportTimescale};
}

// A span of 7 ticks gives phases of 3 and 4. A span of a single tick has its half-way time at the
// start, so only the second phase is made, and an empty span gives no instruction.
std::vector<VideoInstruction> twoPhase(const TransitionTracks& tracks, const TransitionSpan& span, const Endpoints& e,
                                       const Ramps& first, const Ramps& second) {
    const MediaTime middleTime = halfWay(span);
    std::vector<VideoInstruction> instructions;
    if (span.start < middleTime)
        instructions.push_back(rampInstruction(tracks, span.start, middleTime, first, e.screenFirst));
    if (middleTime < span.end)
        instructions.push_back(rampInstruction(tracks, middleTime, span.end, second, e.screenFirst));
    return instructions;
}

// A two-phase style whose panels leave through their exit rects and come back through their
// target's entry rects.
template <typename Exit, typename Entry>
std::vector<VideoInstruction> exitAndEnter(const model::TimelineProject& project, const TransitionTracks& tracks,
                                           const TransitionSpan& span, Size render, Exit exit, Entry entry) {
    // The exit rects come from the old state and the entry rects from the new one, so at the
    // half-way time each picture jumps from one to the other.
    const Endpoints e = endpoints(project, tracks, span, render);
    const Ramps first{{e.from.camera, exit(e.from.camera)}, {e.from.screen, exit(e.from.screen)}};
    const Ramps second{{entry(e.to.camera), e.to.camera}, {entry(e.to.screen), e.to.screen}};
    return twoPhase(tracks, span, e, first, second);
}

}  // namespace

// For a 1080 x 1920 canvas this is a 1 x 1 rect at (-2160, -3840). It has a size, so the fill
// transform shrinks the picture to about a pixel there, well clear of the canvas.
Rect offCanvasRect(Size render) {
    return {{-2 * render.width, -2 * render.height}, {1, 1}};
}

// Only a fullscreen state without picture in picture hides a panel. The visible one takes the
// whole canvas when its panel rect is empty, so that the fill has an area to cover.
LayerRects transitionLayerRects(const model::LayoutState& state, Size render, const PanelRects& panels) {
    if (state.mode != Mode::fullscreen || state.showPiP)
        return {panels.cameraRect, panels.screenRect};
    const Rect whole{{0, 0}, render};
    if (state.stackOrder == Order::cameraOnTop)
        return {render::isEmptyRect(panels.cameraRect) ? whole : panels.cameraRect, offCanvasRect(render)};
    return {offCanvasRect(render), render::isEmptyRect(panels.screenRect) ? whole : panels.screenRect};
}

LayerRects layerRectsForState(const model::TimelineProject& project, const TransitionTracks& tracks,
                              const model::LayoutState& state, Size render) {
    const PanelRects panels = panelRects(
        project, {state, render, false, std::nullopt, displaySize(tracks.camera), displaySize(tracks.screen)});
    return transitionLayerRects(state, render, panels);
}

// Here the camera fills the canvas and the screen is the inset above it, so the callers list the
// screen's layer first.
bool screenInsetOverCamera(const model::LayoutState& state) {
    return state.mode == Mode::fullscreen && state.showPiP && state.stackOrder == Order::cameraOnTop;
}

std::vector<VideoInstruction> buildLayoutTransitionInstructions(const model::TimelineProject& project,
                                                                const TransitionTracks& tracks,
                                                                const TransitionSpan& span, Size render) {
    switch (span.style) {
        case Style::slideUp:
            return buildSlideUpInstructions(project, tracks, span, render);
        case Style::cardFlip:
            return buildCardFlipInstructions(project, tracks, span, render);
        case Style::cubeRotation:
            return buildCubeRotationInstructions(project, tracks, span, render);
        case Style::depthPush:
            return buildDepthPushInstructions(project, tracks, span, render);
        // These three share the single ramp below: morph and circleReveal get the same
        // instructions, and squeeze differs only in the camera's start rect.
        case Style::morph:
        case Style::circleReveal:
        case Style::squeeze:
            break;
    }
    const Endpoints e = endpoints(project, tracks, span, render);
    const Rect cameraFrom = span.style == Style::squeeze ? squeezeStrip(e.to.camera) : e.from.camera;
    const Ramps ramps{{cameraFrom, e.to.camera}, {e.from.screen, e.to.screen}};
    if (!(span.start < span.end))
        return {};
    return {rampInstruction(tracks, span.start, span.end, ramps, e.screenFirst)};
}

std::vector<VideoInstruction> buildSlideUpInstructions(const model::TimelineProject& project,
                                                       const TransitionTracks& tracks, const TransitionSpan& span,
                                                       Size render) {
    const Endpoints e = endpoints(project, tracks, span, render);
    // The screen passes through the average of its two rects, so its movement runs on across both
    // phases, while the camera holds its old rect for the first and rises from below in the
    // second.
    const Rect screenMiddle = middle(e.from.screen, e.to.screen);
    const Ramps first{{e.from.camera, e.from.camera}, {e.from.screen, screenMiddle}};
    const Ramps second{{slideEntry(e.to.camera, render), e.to.camera}, {screenMiddle, e.to.screen}};
    return twoPhase(tracks, span, e, first, second);
}

std::vector<VideoInstruction> buildCardFlipInstructions(const model::TimelineProject& project,
                                                        const TransitionTracks& tracks, const TransitionSpan& span,
                                                        Size render) {
    return exitAndEnter(project, tracks, span, render, flipStrip, flipStrip);
}

std::vector<VideoInstruction> buildCubeRotationInstructions(const model::TimelineProject& project,
                                                            const TransitionTracks& tracks, const TransitionSpan& span,
                                                            Size render) {
    return exitAndEnter(project, tracks, span, render, cubeExit, cubeEntry);
}

std::vector<VideoInstruction> buildDepthPushInstructions(const model::TimelineProject& project,
                                                         const TransitionTracks& tracks, const TransitionSpan& span,
                                                         Size render) {
    // With a canvas 1000 wide the push is 300: a full-width panel shrinks to 850 and leaves
    // towards x = 75 - 300 = -225, and the new one comes in from x = 375.
    const double push = render.width * 0.3;
    return exitAndEnter(
        project, tracks, span, render, [push](const Rect& r) { return shrunkAndMoved(r, 0.85, -push); },
        [push](const Rect& r) { return shrunkAndMoved(r, 0.85, push); });
}

}  // namespace glimra::exporter
