/*
 * Turns the project's layout transitions into one gapless list of layer instructions. A single
 * walk over the sorted transitions carries the current layout state: the gap before a transition
 * becomes a static span in that state, the style builders supply the transition itself, and its
 * target state then holds for the next gap. A transition at 4 s lasting 1 s in a 10 s project
 * gives 0 to 4 static, 4 to 5 moving and 5 to 10 static.
 */
#include "Glimra/export/layout_transition_instructions.h"

#include <algorithm>
#include <cmath>

#include "Glimra/export/export_track_transforms.h"
#include "Glimra/export/instruction_tiling.h"
#include "Glimra/preview/fill_compositions.h"

namespace glimra::exporter {

namespace {

using composition::VideoInstruction;
using Mode = model::VideoLayout::LayoutMode;

// A duration that is negative or not finite counts as 0, so normalizedTransitions is never given
// such a number.
double secondsOf(const MediaTime& time) {
    const double seconds = time.seconds();
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

}  // namespace

model::LayoutState transitionStartState(const model::TimelineProject& project) {
    if (project.transitionStartLayout)
        return *project.transitionStartLayout;
    return {model::layoutMode(project.layout.arrangement), project.layout.stackRatio, project.layout.stackOrder, false};
}

VideoInstruction staticSpanInstruction(const model::TimelineProject& project, const TransitionTracks& tracks,
                                       const model::LayoutState& state, const MediaTime& start, const MediaTime& end,
                                       model::Size render) {
    const LayerRects rects = layerRectsForState(project, tracks, state, render);
    const auto place = state.mode == Mode::fullscreen ? aspectFillTransform : aspectFitTransform;
    VideoInstruction instruction = spanInstruction(start, end);
    composition::LayerInstruction camera =
        preview::placedLayer(tracks.camera.id, place(tracks.camera, rects.camera), start);
    composition::LayerInstruction screen =
        preview::placedLayer(tracks.screen.id, place(tracks.screen, rects.screen), start);
    if (screenInsetOverCamera(state))
        instruction.layers = {std::move(screen), std::move(camera)};
    else
        instruction.layers = {std::move(camera), std::move(screen)};
    return instruction;
}

std::vector<VideoInstruction> buildTransitionTimelineInstructions(const model::TimelineProject& project,
                                                                  const TransitionTracks& tracks,
                                                                  const MediaTime& duration, model::Size render) {
    InstructionTiling tiling(duration);
    const MediaTime end = tiling.duration();
    model::LayoutState state = transitionStartState(project);
    for (const model::LayoutTransitionSegment& t :
         model::normalizedTransitions(project.layoutTransitions, secondsOf(end))) {
        // Rounding to export ticks could put a start just before the end of the last span, so it
        // is raised to the cursor; the end is cut at both the project's and the tiling's.
        const MediaTime t0 = maxTime(exportTime(t.time), tiling.cursor());
        const MediaTime t1 = minTime(exportTime(std::min(t.time + t.duration, project.duration())), end);
        // Skipping also leaves the state alone, so the layout before a dropped transition stays on
        // screen.
        if (!(t0 < t1))
            continue;
        if (tiling.cursor() < t0)
            tiling.append(tiling.cursor(), t0,
                          staticSpanInstruction(project, tracks, state, tiling.cursor(), t0, render));
        for (VideoInstruction& instruction :
             buildLayoutTransitionInstructions(project, tracks, {t0, t1, t.fromLayout, t.toLayout, t.style}, render)) {
            // Copied first, since the instruction is moved in the same call that needs its range.
            const MediaTimeRange range = instruction.timeRange;
            tiling.append(range.start, range.end(), std::move(instruction));
        }
        state = t.toLayout;
    }
    if (tiling.cursor() < end)
        tiling.append(tiling.cursor(), end,
                      staticSpanInstruction(project, tracks, state, tiling.cursor(), end, render));
    return tiling.take();
}

}  // namespace glimra::exporter
