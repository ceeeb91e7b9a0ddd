#pragma once

// The compositor plan of an export with a camera and a screen track: the timeline is cut into
// layout segments (one layout in force, or one layout transition running), side-by-side stretches
// are cut further at the camera-size keyframes, and each segment becomes one compositor
// instruction placing both panels (with the background inset). A segment with a transition carries
// the layers of the layout it ends in, and a side-by-side segment whose camera share changes the
// layers at its end share; the compositor moves the panels between the two. Every transition style
// is drawn as that movement. Prints a description of the plan on standard output.
//
// Thread: any (pure functions of their arguments, apart from the printed lines).

#include <optional>
#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/model/layout_transition.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/render/multi_track_instruction.h"
#include "platform/composition/composition.h"

namespace glimra::exporter {

// One stretch of constant layout. With a transition, `layout` is the layout in force before it.
struct ExportLayoutSegment {
    model::LayoutState layout;
    double start = 0;
    double end = 0;
    std::optional<model::LayoutTransitionSegment> transition;

    bool operator==(const ExportLayoutSegment&) const = default;
};

// The layout before the first transition, the preview's (preview::multiSegmentStartLayout) for
// the transitions that remain.
model::LayoutState multiSegmentBaseLayout(const model::TimelineProject& project,
                                          const std::vector<model::LayoutTransitionSegment>& transitions);

// The segments over 0 ... duration (never empty: 0 ... 0.001 at the least), cut at the camera-size
// keyframes when their automation is on with two or more keyframes; equal keyframe times leave a
// segment of zero length.
std::vector<ExportLayoutSegment> exportLayoutSegments(const model::TimelineProject& project, double durationSeconds);

// One instruction per segment, in order; segments of 0.0001 s or less get none, and each instruction
// starts where the one before ended so that the list tiles the timeline.
std::vector<render::GlimraMultiTrackInstruction> buildMultiSegmentExport(const model::TimelineProject& project,
                                                                         const composition::CompositionTrack& camera,
                                                                         const composition::CompositionTrack& screen,
                                                                         model::Size renderSize,
                                                                         double durationSeconds);

}  // namespace glimra::exporter
