#include "Glimra/export/video_instruction_dispatch.h"

#include "Glimra/export/arrangement_instructions.h"
#include "Glimra/export/layout_transition_instructions.h"
#include "Glimra/export/pip_segment_instructions.h"
#include "Glimra/export/side_by_side_instructions.h"

namespace glimra::exporter {

namespace {

std::vector<composition::VideoInstruction> arrangementInstructions(const model::TimelineProject& project,
                                                                   const composition::CompositionTrack& camera,
                                                                   const composition::CompositionTrack* screen,
                                                                   const MediaTime& duration, model::Size render) {
    switch (project.layout.arrangement) {
        case model::Arrangement::fullscreen:
            break;
        case model::Arrangement::sideBySide:
            if (screen)
                return buildSideBySideInstructions(project, camera, *screen, duration, render);
            break;
        case model::Arrangement::stacked:
            if (screen)
                return buildStackedInstructions(project, camera, *screen, duration, render);
            return buildStackedSingleTrackInstructions(project, camera, duration, render);
    }
    return {singleTrackInstruction(camera, {MediaTime::zero(), duration}, render)};
}

}  // namespace

std::vector<composition::VideoInstruction> buildVideoInstructions(const model::TimelineProject& project,
                                                                  const composition::CompositionTrack& camera,
                                                                  const composition::CompositionTrack* screen,
                                                                  const MediaTime& duration, model::Size render) {
    if (!project.layoutTransitions.empty() && screen)
        return buildTransitionTimelineInstructions(project, {camera, *screen}, duration, render);
    if (project.pipOverlayEnabled && !project.pipSegments.empty() && screen)
        return buildPiPSegmentInstructions(project, camera, *screen, duration, render);
    return arrangementInstructions(project, camera, screen, duration, render);
}

}  // namespace glimra::exporter
