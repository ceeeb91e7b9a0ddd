#pragma once

// The layer instructions of one layout transition: both panels move by transform ramps from their
// places in the from state to their places in the to state, along a path that the style picks.
// Morph, circle reveal and squeeze take one instruction over the transition; slide up, card flip,
// cube rotation and depth push take two, meeting half-way. Every picture is placed into its
// rectangles with the aspect-fill transform, so a narrow rectangle moves and shrinks a picture but
// never squashes it; a track that a fullscreen state hides sits on a one-pixel rectangle far off
// the canvas. No style uses opacity.
//
// Thread: any (pure functions of their arguments).

#include <vector>

#include "Glimra/export/export_panel_rects.h"
#include "Glimra/model/geometry.h"
#include "Glimra/model/layout_transition.h"
#include "Glimra/model/timeline_project.h"
#include "platform/composition/composition.h"
#include "platform/composition/video_composition.h"

namespace glimra::exporter {

// The camera and screen tracks of a layout-transition plan (the composition's first and second
// video tracks).
struct TransitionTracks {
    const composition::CompositionTrack& camera;
    const composition::CompositionTrack& screen;
};

// One transition as the plan lays it on the timeline.
struct TransitionSpan {
    MediaTime start;
    MediaTime end;
    model::LayoutState from;
    model::LayoutState to;
    model::LayoutTransitionStyle style = model::LayoutTransitionStyle::morph;
};

// Where each track is placed in one layout state.
struct LayerRects {
    model::Rect camera;
    model::Rect screen;

    bool operator==(const LayerRects&) const = default;
};

// (-2W, -2H, 1, 1): where a track that a fullscreen state does not show is drawn.
model::Rect offCanvasRect(model::Size renderSize);

// The panels of a state as layers place them: unchanged in the two-panel layouts and with a
// picture-in-picture inset; in a plain fullscreen state the shown track takes its panel (the whole
// canvas when that is empty) and the hidden one the off-canvas rect.
LayerRects transitionLayerRects(const model::LayoutState& state, model::Size renderSize, const PanelRects& panels);

// The layer rects of a state on the export canvas, from the panels without the background inset
// and at the project's own side-by-side ratio.
LayerRects layerRectsForState(const model::TimelineProject& project, const TransitionTracks& tracks,
                              const model::LayoutState& state, model::Size renderSize);

// True when the state shows the screen as an inset over the full-frame camera, whose layer must then
// be listed after the screen's so that the inset stays visible.
bool screenInsetOverCamera(const model::LayoutState& state);

// The instructions of one transition, by style; they cover [start, end) in order. A half that comes
// out empty (a transition one tick long) is left out.
std::vector<composition::VideoInstruction> buildLayoutTransitionInstructions(const model::TimelineProject& project,
                                                                             const TransitionTracks& tracks,
                                                                             const TransitionSpan& span,
                                                                             model::Size renderSize);

// The two-phase styles; each returns [start, middle) and [middle, end).
std::vector<composition::VideoInstruction> buildSlideUpInstructions(const model::TimelineProject& project,
                                                                    const TransitionTracks& tracks,
                                                                    const TransitionSpan& span, model::Size renderSize);
std::vector<composition::VideoInstruction> buildCardFlipInstructions(const model::TimelineProject& project,
                                                                     const TransitionTracks& tracks,
                                                                     const TransitionSpan& span,
                                                                     model::Size renderSize);
std::vector<composition::VideoInstruction> buildCubeRotationInstructions(const model::TimelineProject& project,
                                                                         const TransitionTracks& tracks,
                                                                         const TransitionSpan& span,
                                                                         model::Size renderSize);
std::vector<composition::VideoInstruction> buildDepthPushInstructions(const model::TimelineProject& project,
                                                                      const TransitionTracks& tracks,
                                                                      const TransitionSpan& span,
                                                                      model::Size renderSize);

}  // namespace glimra::exporter
