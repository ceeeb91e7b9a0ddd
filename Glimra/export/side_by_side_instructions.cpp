/*
 * The timeline is cut at the keyframe times, the camera share is sampled at both ends of each
 * stretch, and the two shares become a left and a right rect that meet at the same x. panelLayer
 * turns a panel's pair of rects into a ramp, a fade or a hidden layer. The tiling's cursor keeps
 * the stretches in sequence once their seconds have become media time.
 */
#include "Glimra/export/side_by_side_instructions.h"

#include <algorithm>
#include <cmath>

#include "Glimra/export/camera_share_curve.h"
#include "Glimra/export/export_track_transforms.h"
#include "Glimra/export/instruction_tiling.h"

namespace glimra::exporter {

namespace {

using composition::CompositionTrack;
using composition::LayerInstruction;
using model::Rect;

// A panel one unit wide or less counts as gone, so no aspect fit is computed for a rect with next
// to no area.
bool visible(const Rect& r) {
    return r.size.width > 1.0 && r.size.height > 1.0;
}

// One panel's layer over a stretch, from its rect at the start to its rect at the end.
LayerInstruction panelLayer(const CompositionTrack& track, const Rect& from, const Rect& to, bool moving,
                            const MediaTimeRange& range) {
    LayerInstruction layer(track.id);
    const MediaTime& start = range.start;
    // With a width of 1000 and the left share going from 0.5 to 1, the left panel is visible at
    // both ends and its transform ramps from 500 to 1000 wide. The right one goes from 500 to 0,
    // so it keeps its 500-wide fit and fades out. A fade holds the fit of the end that is visible,
    // since the other end has no usable one.
    if (visible(from) && visible(to)) {
        if (moving)
            layer.setTransformRamp(aspectFitTransform(track, from), aspectFitTransform(track, to), range);
        else
            layer.setTransform(aspectFitTransform(track, from), start);
        layer.setOpacity(1, start);
    } else if (visible(from)) {
        layer.setTransform(aspectFitTransform(track, from), start);
        layer.setOpacityRamp(1, 0, range);
    } else if (visible(to)) {
        layer.setTransform(aspectFitTransform(track, to), start);
        layer.setOpacityRamp(0, 1, range);
    } else {
        // The layer is still returned, at opacity 0, so an instruction has two layers in all four
        // cases.
        layer.setTransform(track.preferredTransform, start);
        layer.setOpacity(0, start);
    }
    return layer;
}

// The left panel's share of the width for a camera share.
double leftShare(const model::TimelineProject& project, double cameraShare) {
    // With the camera on the right the left panel gets the rest: a camera share of 0.3 gives the
    // left panel 0.7.
    const double camera = std::clamp(cameraShare, 0.0, 1.0);
    const bool cameraLeft = project.layout.stackOrder == model::VideoLayout::StackOrder::cameraOnTop;
    return std::clamp(cameraLeft ? camera : 1 - camera, 0.0, 1.0);
}

}  // namespace

std::vector<double> sideBySideSplitTimes(const model::TimelineProject& project, double total) {
    std::vector<double> times{0, total};
    if (project.sideBySideRatioAutomationEnabled) {
        // A NaN time is replaced before the sort: clamp would let it through, and it would break
        // the ordering std::sort relies on.
        for (const model::SideBySideCameraSizeKeyframe& keyframe : project.sideBySideRatioKeyframes)
            times.push_back(std::isnan(keyframe.time) ? 0 : std::clamp(keyframe.time, 0.0, total));
    }
    std::sort(times.begin(), times.end());
    std::vector<double> kept;
    for (const double t : times) {
        // The distance is measured from the last time kept, not from the last one seen. With 4,
        // 4.0003 and 4.0006 the second is dropped and the third stays, being 0.0006 after 4.
        if (kept.empty() || t - kept.back() >= 0.0005)
            kept.push_back(t);
    }
    // Happens when the total is under 0.0005 s: for 0.0003 the end itself was dropped as too close
    // to 0.
    if (kept.size() < 2)
        return {0, total};
    // A keyframe just before the end takes the end's place; the plan still ends at the end.
    kept.back() = total;
    return kept;
}

std::vector<composition::VideoInstruction> buildSideBySideInstructions(const model::TimelineProject& project,
                                                                       const CompositionTrack& camera,
                                                                       const CompositionTrack& screen,
                                                                       const MediaTime& duration, model::Size render) {
    const double seconds = duration.seconds();
    const double total = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    if (total <= 0.0001)
        return {};
    const std::vector<double> times = sideBySideSplitTimes(project, total);
    const bool cameraLeft = project.layout.stackOrder == model::VideoLayout::StackOrder::cameraOnTop;
    const double W = render.width, H = render.height;
    const CameraShareCurve share(project);
    InstructionTiling tiling(duration);
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        // Starting no earlier than the cursor keeps a stretch from overlapping the one before it
        // after the conversion to media time.
        const MediaTime start = maxTime(exportTime(times[i]), tiling.cursor());
        // The last stretch ends at the tiling's own duration instead of a time converted back from
        // seconds, so the conversion cannot leave a sliver at the end.
        const MediaTime end = i + 2 == times.size() ? tiling.duration() : exportTime(times[i + 1]);
        if (!(start < end))
            continue;
        const double r0 = share.at(times[i]), r1 = share.at(times[i + 1]);
        // A change of share of 0.0001 or less is treated as standing still, and a panel visible at
        // both ends gets one fixed transform instead of a ramp.
        const bool moving = std::fabs(r1 - r0) > 0.0001;
        const double a0 = leftShare(project, r0), a1 = leftShare(project, r1);
        // The right panel starts where the left one ends: a width of 1920 and a left share of 0.25
        // give 0 to 480 and 480 to 1920.
        const Rect left0{{0, 0}, {W * a0, H}}, left1{{0, 0}, {W * a1, H}};
        const Rect right0{{W * a0, 0}, {W * (1 - a0), H}}, right1{{W * a1, 0}, {W * (1 - a1), H}};
        const MediaTimeRange range = MediaTimeRange::fromStartEnd(start, end);
        composition::VideoInstruction instruction = spanInstruction(start, end);
        instruction.layers = {panelLayer(cameraLeft ? camera : screen, left0, left1, moving, range),
                              panelLayer(cameraLeft ? screen : camera, right0, right1, moving, range)};
        tiling.append(start, end, std::move(instruction));
    }
    return tiling.take();
}

}  // namespace glimra::exporter
