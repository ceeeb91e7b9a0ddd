/*
 * Turns a project's layout transitions and camera-size keyframes into a list of compositor
 * instructions that follow one another in time. The timeline is first walked in seconds,
 * alternating between still layouts and running transitions, and then cut again at keyframes. Each
 * remaining segment is placed by computing panel rectangles at its start and, if anything moves,
 * at its end. Only the last step converts to media time, carrying a cursor from one instruction to
 * the next. Inputs that all instructions share are gathered once and passed along by reference.
 */
#include "Glimra/export/multi_segment_export.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Glimra/export/camera_share_curve.h"
#include "Glimra/export/export_panel_rects.h"
#include "Glimra/export/export_track_transforms.h"
#include "Glimra/export/instruction_tiling.h"
#include "Glimra/export/side_by_side_ratio.h"
#include "Glimra/preview/multi_segment_preview.h"
#include "Glimra/preview/preview_video_build.h"
#include "Glimra/preview/track_placement.h"
#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/shadow_style.h"

namespace glimra::exporter {

namespace {

using model::LayoutState;
using render::GlimraMultiTrackInstruction;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

// Serves two quantities: a length in seconds, below which a stretch is dropped, and a difference
// in camera share, below which a side-by-side segment is drawn as standing still.
constexpr double kShortest = 0.0001;
// Keyframes on or next to a segment's edge make no cut, so they cannot split off a sliver there.
// Two keyframes close to each other still can.
constexpr double kKeyframeMargin = 0.001;
const std::string kTag = "📦 buildMultiSegmentExport: ";

// NaN, infinite and negative lengths all become 0, which keeps the clamping in
// exportLayoutSegments on finite numbers.
double finiteDuration(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

// Segments without a transition cut at every keyframe time more than a millisecond inside them.
std::vector<ExportLayoutSegment> cutAtKeyframes(const std::vector<ExportLayoutSegment>& segments,
                                                const std::vector<double>& times) {
    std::vector<ExportLayoutSegment> pieces;
    for (const ExportLayoutSegment& s : segments) {
        double start = s.start;
        // A transition stays in one piece, since it already moves the panels between two sets of
        // layers and a cut would restart that movement.
        if (!s.transition) {
            // The times must be ascending, because each cut starts the next piece. A segment 2–6
            // with times 2, 4, 4 and 5.9995 becomes 2–4, 4–4 and 4–6: the first and last lie
            // within the margin, and the repeated 4 leaves an empty piece that
            // buildMultiSegmentExport skips.
            for (const double k : times) {
                if (s.start + kKeyframeMargin < k && k < s.end - kKeyframeMargin) {
                    pieces.push_back({s.layout, start, k, std::nullopt});
                    start = k;
                }
            }
        }
        pieces.push_back({s.layout, start, s.end, s.transition});
    }
    return pieces;
}

std::string_view modeName(Mode mode) {
    switch (mode) {
        case Mode::fullscreen:
            return "fullscreen";
        case Mode::sideBySide:
            return "sideBySide";
        case Mode::vertical:
            return "vertical";
    }
    // Reached only by a value outside the enumeration; the log then shows an empty mode.
    return "";
}

std::string_view orderName(Order order) {
    return order == Order::cameraOnTop ? "cameraOnTop" : "screenOnTop";
}

// An empty result means that the panels cast no shadow; instructionFor splits it into a flag and a
// style.
std::optional<render::ShadowStyle> shadowOf(const model::TimelineProject& project, const LayoutState& layout,
                                            model::Size canvas) {
    return render::layoutShadowStyle(layout, project.layout, project.background, canvas);
}

void printPlan(const std::vector<ExportLayoutSegment>& segments) {
    preview::printLine(kTag + std::to_string(segments.size()) + " segments:");
    for (size_t i = 0; i < segments.size(); ++i) {
        const ExportLayoutSegment& s = segments[i];
        std::string line = "📦   [" + std::to_string(i) + "] " + preview::formatSeconds(s.start) + "–" +
                           preview::formatSeconds(s.end) + "s: " + std::string(s.layout.displayName());
        if (s.transition)
            line += " → " + std::string(s.transition->toLayout.displayName());
        preview::printLine(line);
    }
}

// What every instruction of the plan shares, read once.
struct PlanInput {
    const model::TimelineProject& project;
    const composition::CompositionTrack& camera;
    const composition::CompositionTrack& screen;
    model::Size render;
    model::Size cameraSize;
    model::Size screenSize;
    std::optional<render::CinematicFilter> filter;
    CameraShareCurve share;
};

// The camera comes first and the screen second in every list made here, so the start and end
// layers of a segment correspond by index. The share is a parameter, not read from the curve, so
// that one layout can be placed at two different shares.
std::vector<GlimraMultiTrackInstruction::TrackLayer> layersFor(const PlanInput& in, const LayoutState& layout,
                                                               double share) {
    const PanelRects r = panelRects(in.project, {layout, in.render, true, share, in.cameraSize, in.screenSize});
    return {{in.camera.id, r.cameraRect, in.camera.preferredTransform, true, r.cameraCornerRadius, 1, false},
            {in.screen.id, r.screenRect, in.screen.preferredTransform, false, r.screenCornerRadius, 1, false}};
}

GlimraMultiTrackInstruction instructionFor(const PlanInput& in, const ExportLayoutSegment& s,
                                           const MediaTimeRange& range) {
    // The shares are read at the segment's own times in seconds, not at the converted range.
    // Adjoining segments therefore read the same share at their common time, and the panels do not
    // jump there.
    const double r0 = in.share.at(s.start), r1 = in.share.at(s.end);
    GlimraMultiTrackInstruction instruction(range, layersFor(in, s.layout, r0), in.render);
    instruction.cinematicFilter = in.filter;
    instruction.filterIntensity = double(in.project.filterIntensity);
    instruction.renderQuality = render::FilterRenderQuality::realtimePreview;
    instruction.activeEffects = in.project.effectSegments;
    const std::optional<render::ShadowStyle> shadow = shadowOf(in.project, s.layout, in.render);
    instruction.panelShadow = shadow.has_value();
    instruction.shadowStyle = shadow.value_or(render::ShadowStyle{});
    // A segment that stays in its layout ends with the shadow it began with; the transition branch
    // below overwrites this.
    instruction.transitionToShadowStyle = instruction.shadowStyle;
    if (s.transition) {
        // The new layout is placed at the end share and the old one above at the start share, so a
        // camera-size change during the transition is part of the same movement.
        instruction.transitionToLayers = layersFor(in, s.transition->toLayout, r1);
        const std::optional<render::ShadowStyle> after = shadowOf(in.project, s.transition->toLayout, in.render);
        instruction.transitionToPanelShadow = after.has_value();
        instruction.transitionToShadowStyle = after.value_or(render::ShadowStyle{});
    } else if (s.layout.mode == Mode::sideBySide && std::fabs(r1 - r0) > kShortest) {
        // The layout stays and only the share moves: from 0.3 to 0.5 the difference of 0.2 exceeds
        // 0.0001, so end layers are added. With an unchanged share, or in another mode, no end
        // layers are set and the panels stand still.
        instruction.transitionToLayers = layersFor(in, s.layout, r1);
        instruction.transitionToPanelShadow = instruction.panelShadow;
    }
    // Has to follow the branches above, when both layer lists are complete.
    instruction.updateRequiredSourceTrackIDs();
    return instruction;
}

}  // namespace

LayoutState multiSegmentBaseLayout(const model::TimelineProject& project,
                                   const std::vector<model::LayoutTransitionSegment>& transitions) {
    // Whether any transition remains is judged from the list passed in, not from the project's
    // own, which may hold ones that normalizing drops.
    return preview::multiSegmentStartLayout(project, !transitions.empty());
}

// Walks the transitions with a cursor that marks how far the timeline is covered and a layout in
// force from there. Over 10 s, one transition at 3 lasting 1 gives 0–3 in the base layout, 3–4 as
// the transition and 4–10 in the layout it leads to.
std::vector<ExportLayoutSegment> exportLayoutSegments(const model::TimelineProject& project, double duration) {
    const double D = finiteDuration(duration);
    const auto transitions = model::normalizedTransitions(project.layoutTransitions, D);
    LayoutState layout = multiSegmentBaseLayout(project, transitions);
    std::vector<ExportLayoutSegment> segments;
    double cursor = 0;
    for (const model::LayoutTransitionSegment& t : transitions) {
        if (D <= cursor)
            break;
        // Both ends are held between the cursor and the duration, so segments never overlap or run
        // backwards. With the cursor at 4, a transition at 3.5 lasting 1 would run 4–4.5.
        const double s = std::max(cursor, std::min(D, t.time));
        const double e = std::max(s, std::min(D, t.time + t.duration));
        if (s - cursor > kShortest)
            segments.push_back({layout, cursor, s, std::nullopt});
        if (e - s > kShortest)
            segments.push_back({layout, s, e, t});
        // The layout changes even when the transition was too short to get a segment; the switch
        // is then a plain cut.
        layout = t.toLayout;
        cursor = e;
    }
    if (D - cursor > kShortest)
        segments.push_back({layout, cursor, D, std::nullopt});
    // A duration of 0 still gives one segment, and its 0.001 s is above the shortest length that
    // buildMultiSegmentExport accepts.
    if (segments.empty())
        segments.push_back({layout, 0, std::max(D, 0.001), std::nullopt});
    if (!project.sideBySideRatioAutomationEnabled || project.sideBySideRatioKeyframes.size() < 2)
        return segments;
    std::vector<double> times;
    for (const model::SideBySideCameraSizeKeyframe& k : normalizedSideBySideKeyframes(project))
        times.push_back(k.time);
    // cutAtKeyframes depends on this ascending order.
    std::sort(times.begin(), times.end());
    return cutAtKeyframes(segments, times);
}

std::vector<GlimraMultiTrackInstruction> buildMultiSegmentExport(const model::TimelineProject& project,
                                                                 const composition::CompositionTrack& camera,
                                                                 const composition::CompositionTrack& screen,
                                                                 model::Size render, double duration) {
    // Holds references to the project and both tracks, so it must not outlive this call. The
    // members are filled in declaration order.
    const PlanInput in{
        project,
        camera,
        screen,
        render,
        displaySize(camera),
        displaySize(screen),
        project.cinematicFilterId ? render::cinematicFilterById(*project.cinematicFilterId) : std::nullopt,
        CameraShareCurve(project)};
    preview::printLine(kTag + "cameraSize=" + preview::formatSize(in.cameraSize) + ", screenSize=" +
                       preview::formatSize(in.screenSize) + ", renderSize=" + preview::formatSize(render));
    preview::printLine(kTag + "cameraTrack.naturalSize=" + preview::formatSize(preview::sizeOf(camera.naturalSize)) +
                       ", screenTrack.naturalSize=" + preview::formatSize(preview::sizeOf(screen.naturalSize)));
    preview::printLine(kTag + "cameraTrack.trackID=" + std::to_string(camera.id) +
                       ", screenTrack.trackID=" + std::to_string(screen.id));
    // Worked out here for the log alone; exportLayoutSegments derives the same layout again for
    // the plan.
    const LayoutState base = multiSegmentBaseLayout(
        project, model::normalizedTransitions(project.layoutTransitions, finiteDuration(duration)));
    preview::printLine(kTag + "baseLayout=" + std::string(base.displayName()) +
                       " (mode=" + std::string(modeName(base.mode)) + ", showPiP=" + (base.showPiP ? "true" : "false") +
                       ", stackOrder=" + std::string(orderName(base.stackOrder)) + ")");
    const std::vector<ExportLayoutSegment> segments = exportLayoutSegments(project, duration);
    printPlan(segments);
    std::vector<GlimraMultiTrackInstruction> instructions;
    // Each range starts at the end of the previous one instead of at its segment's own start, so
    // neither rounding nor a skipped segment opens a gap between two instructions.
    MediaTime cursor = MediaTime::zero();
    for (const ExportLayoutSegment& s : segments) {
        const MediaTime end = exportTime(s.end);
        // The second test drops a segment that shrinks to nothing once its end is converted. The
        // cursor stays put, so the next instruction takes over the skipped stretch.
        if (s.end - s.start <= kShortest || !(cursor < end))
            continue;
        instructions.push_back(instructionFor(in, s, MediaTimeRange::fromStartEnd(cursor, end)));
        cursor = end;
    }
    // Counts the segments, which can be more than the instructions returned.
    preview::printLine("🎬 Built multi-segment export: " + std::to_string(segments.size()) +
                       " segments, renderSize=" + preview::formatSize(render));
    return instructions;
}

}  // namespace glimra::exporter
