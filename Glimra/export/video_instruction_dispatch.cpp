/*
 * Chooses the layer-instruction plan for a project. Layout transitions come first, then
 * picture-in-picture segments, then the plain arrangement; the first two need a screen track, and
 * without one the arrangement decides alone. When transitions and segments are both present, two
 * plans over the whole duration are built and merged, the segment plan winning inside the
 * segments' spans.
 */
#include "Glimra/export/video_instruction_dispatch.h"

#include <algorithm>

#include "Glimra/export/arrangement_instructions.h"
#include "Glimra/export/instruction_tiling.h"
#include "Glimra/export/layout_transition_instructions.h"
#include "Glimra/export/pip_segment_instructions.h"
#include "Glimra/export/side_by_side_instructions.h"

namespace glimra::exporter {

namespace {

std::vector<composition::VideoInstruction> arrangementInstructions(const model::TimelineProject& project,
                                                                   const composition::CompositionTrack& camera,
                                                                   const composition::CompositionTrack* screen,
                                                                   const MediaTime& duration, model::Size render) {
    // Fullscreen, and side by side without a screen track, leave the switch and end in one camera
    // instruction over the whole duration. Stacked has its own single-track plan for a missing
    // screen, so it always returns from inside.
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

// The instruction of a plan that holds the time, or null.
const composition::VideoInstruction* instructionAt(const std::vector<composition::VideoInstruction>& plan,
                                                   const MediaTime& time) {
    // Ranges are half-open, so a time on a join belongs to the later instruction: with 0 to 4 and
    // 4 to 9, time 4 finds the second. The result points into the plan, which must outlive it and
    // stay unmodified.
    for (const composition::VideoInstruction& instruction : plan) {
        if (instruction.timeRange.start <= time && time < instruction.timeRange.end())
            return &instruction;
    }
    return nullptr;
}

// The picture-in-picture plan over the segments' spans, the layout plan everywhere else. Both plans
// tile the whole duration, so each stretch between any two of their joins comes from one of them;
// stretches of the same instruction stay one instruction.
std::vector<composition::VideoInstruction> withPiPSegments(const std::vector<composition::VideoInstruction>& layout,
                                                           const std::vector<composition::VideoInstruction>& pip,
                                                           const std::vector<model::PiPSegment>& segments,
                                                           const MediaTime& duration) {
    std::vector<MediaTimeRange> spans;
    for (const model::PiPSegment& segment : segments) {
        // Segments running past the duration are cut to it, and those left empty or reversed are
        // dropped. Spans may overlap, which does no harm because they are only asked whether any
        // of them holds a time.
        const MediaTime start = exportTime(segment.startTime), end = minTime(exportTime(segment.endTime), duration);
        if (start < end)
            spans.push_back(MediaTimeRange::fromStartEnd(start, end));
    }
    const auto inPiP = [&spans](const MediaTime& time) {
        return std::any_of(spans.begin(), spans.end(),
                           [&time](const MediaTimeRange& s) { return s.start <= time && time < s.end(); });
    };
    // Starts are enough for the plans' own joins, since in a plan without gaps one instruction
    // ends where the next begins. The spans add both of their ends, because there the choice of
    // plan can change in the middle of an instruction.
    std::vector<MediaTime> joins{MediaTime::zero(), duration};
    for (const auto* plan : {&layout, &pip}) {
        for (const composition::VideoInstruction& instruction : *plan)
            joins.push_back(instruction.timeRange.start);
    }
    for (const MediaTimeRange& span : spans) {
        joins.push_back(span.start);
        joins.push_back(span.end());
    }
    // std::unique removes equal neighbours only, so the sort has to come first. Without
    // duplicates, no stretch between two joins is empty.
    std::sort(joins.begin(), joins.end());
    joins.erase(std::unique(joins.begin(), joins.end()), joins.end());

    InstructionTiling tiling(duration);
    const composition::VideoInstruction* open = nullptr;
    MediaTime openStart = MediaTime::zero();
    // Take a layout of one instruction over 0 to 10 and a segment from 4 to 6. The joins are 0, 4,
    // 6 and 10; the layout is opened at 0, closed at 4 for the segment's instruction, and opened
    // again at 6. It is thus laid in twice, as 0 to 4 and 6 to 10.
    for (size_t i = 0; i + 1 < joins.size(); ++i) {
        const MediaTime& start = joins[i];
        // A segment with a negative start puts a join before zero; no stretch may open there.
        if (!(start < duration) || start < MediaTime::zero())
            continue;
        const composition::VideoInstruction* from = instructionAt(inPiP(start) ? pip : layout, start);
        // Instructions are compared by address, so a join that does not change the source extends
        // the open stretch instead of splitting it. This works because both plans stay in place
        // during the loop.
        if (from == open)
            continue;
        // A stretch is laid in once its end is known, which is when another source takes over. The
        // instruction is copied, as it may be needed again later.
        if (open)
            tiling.append(openStart, start, *open);
        open = from;
        openStart = start;
    }
    // The last stretch has no later join to close it, so it is closed at the duration.
    if (open)
        tiling.append(openStart, duration, *open);
    tiling.fillToEnd();
    return tiling.take();
}

}  // namespace

std::vector<composition::VideoInstruction> buildVideoInstructions(const model::TimelineProject& project,
                                                                  const composition::CompositionTrack& camera,
                                                                  const composition::CompositionTrack* screen,
                                                                  const MediaTime& duration, model::Size render) {
    // Tested before the segments because this branch handles both: with the overlay off or no
    // segments the transition plan is returned as it is, otherwise the segment plan is merged into
    // it.
    if (!project.layoutTransitions.empty() && screen) {
        std::vector<composition::VideoInstruction> layout =
            buildTransitionTimelineInstructions(project, {camera, *screen}, duration, render);
        if (!project.pipOverlayEnabled || project.pipSegments.empty())
            return layout;
        return withPiPSegments(layout, buildPiPSegmentInstructions(project, camera, *screen, duration, render),
                               project.pipSegments, duration);
    }
    // Reached when there are no transitions or no screen, so the segment plan needs no merging
    // here and covers the whole duration by itself, the camera filling the time between segments.
    if (project.pipOverlayEnabled && !project.pipSegments.empty() && screen)
        return buildPiPSegmentInstructions(project, camera, *screen, duration, render);
    return arrangementInstructions(project, camera, screen, duration, render);
}

}  // namespace glimra::exporter
