/*
 * Turns a timeline with changing layouts into compositor instructions in three passes.
 * layoutSegments lays layouts and transitions end to end, cutAt splits them at the track ends and
 * then at the share keyframes, and instructionFor makes one instruction of each piece that is long
 * enough. Times stay in plain seconds until the last pass, where an instruction starts at the
 * previous one's stop so that rounding opens no gap. The Sources value, with the camera from the
 * first video track and the screen from the second, is shared by the later steps.
 */
#include "Glimra/preview/multi_segment_preview.h"

#include <algorithm>
#include <cmath>

#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/panel_rects.h"
#include "Glimra/preview/track_placement.h"
#include "Glimra/render/shadow_style.h"

namespace glimra::preview {

namespace {

using composition::CompositionTrack;
using model::LayoutState;
using model::LayoutTransitionSegment;
using Mode = model::VideoLayout::LayoutMode;
using TrackLayer = render::GlimraMultiTrackInstruction::TrackLayer;

// All four are strict thresholds: a segment of exactly 0.0001 s is dropped. The two margins keep
// cuts away from segment edges, where they would leave slivers; the first three are in seconds,
// while kShareChange compares side-by-side shares.
constexpr double kMinimumSegment = 0.0001;
constexpr double kTrackEndMargin = 0.01;
constexpr double kKeyframeMargin = 0.001;
constexpr double kShareChange = 0.0001;

// A stretch of the timeline in seconds. During a transition, layout is the one being left, and the
// one being entered is in transition->toLayout.
struct Segment {
    LayoutState layout;
    double start = 0;
    double end = 0;
    std::optional<LayoutTransitionSegment> transition;
};

// Turns an infinite or undefined time into 0, so the comparisons and the sort that follow work on
// finite numbers.
double seconds(const MediaTime& time) {
    const double value = time.seconds();
    return std::isfinite(value) ? value : 0;
}

// The layout segments before any cut: one per stretch between transitions and one per transition.
std::vector<Segment> layoutSegments(const model::TimelineProject& project,
                                    const std::vector<LayoutTransitionSegment>& transitions, double total, double end) {
    // Example with total 10, end 12 and one transition at 3 lasting 1: the start layout holds 0–3,
    // the transition runs 3–4, and its target layout holds 4–12.
    LayoutState current = multiSegmentStartLayout(project, !transitions.empty());
    std::vector<Segment> segments;
    double cursor = 0;
    for (const LayoutTransitionSegment& t : transitions) {
        // Once the cursor reaches total, later transitions are ignored and do not change the
        // layout that fills the rest.
        if (total <= cursor)
            break;
        // The start is held between cursor and total, and the end is never before the start, so
        // overlapping transitions cannot run backwards. With the cursor at 4, a transition at 3.5
        // lasting 1 becomes 4–4.5.
        const double s = std::max(std::min(t.time, total), cursor);
        const double e = std::max(std::min(t.time + t.duration, total), s);
        if (s - cursor > kMinimumSegment)
            segments.push_back({current, cursor, s, std::nullopt});
        if (e - s > kMinimumSegment)
            segments.push_back({current, s, e, t});
        // The cursor and the layout advance even when the pieces were too short to store, so a
        // transition of no length still switches the layout at its time.
        cursor = e;
        current = t.toLayout;
    }
    if (end - cursor > kMinimumSegment)
        segments.push_back({current, cursor, end, std::nullopt});
    // Guarantees at least one segment of 0.001 s or more, even for an empty timeline;
    // buildMultiSegmentPreview reads segments.front().
    if (segments.empty())
        segments.push_back({current, 0, std::max(end, 0.001), std::nullopt});
    return segments;
}

// Each segment cut at every time that lies more than `margin` inside it; the transition stays on
// the first piece. Segments with a transition stay whole unless `cutTransitions`.
std::vector<Segment> cutAt(const std::vector<Segment>& segments, std::vector<double> times, double margin,
                           bool cutTransitions) {
    // A time that is not a number cuts nothing (and must not reach the sort).
    times.erase(std::remove_if(times.begin(), times.end(), [](double t) { return !std::isfinite(t); }), times.end());
    std::sort(times.begin(), times.end());
    std::vector<Segment> pieces;
    pieces.reserve(segments.size() + times.size());
    for (const Segment& s : segments) {
        if (s.transition && !cutTransitions) {
            pieces.push_back(s);
            continue;
        }
        // Starts at the first time beyond the margin. For a segment 0–10 with margin 0.01 and
        // times 0.005, 4 and 9.995, only 4 cuts, giving 0–4 and 4–10.
        const auto first = std::upper_bound(times.begin(), times.end(), s.start + margin);
        double start = s.start;
        for (auto it = first; it != times.end() && *it < s.end - margin; ++it) {
            // Skips a repeated time, such as two tracks ending together, which would otherwise
            // give a piece of no length.
            if (*it <= start)
                continue;
            pieces.push_back({s.layout, start, *it, start == s.start ? s.transition : std::nullopt});
            start = *it;
        }
        // The remainder is always stored, so a segment without cuts comes through whole and the
        // list never shrinks.
        pieces.push_back({s.layout, start, s.end, start == s.start ? s.transition : std::nullopt});
    }
    return pieces;
}

// The two tracks are borrowed from the input's composition and must not outlive it. Both pointers
// have to be set before layersOf, which dereferences them unchecked.
struct Sources {
    const CompositionTrack* camera = nullptr;
    const CompositionTrack* screen = nullptr;
    PreviewSourceSizes sizes;
};

// The camera comes first and the screen second, both in the starting layers and in the layers
// morphed into.
std::vector<TrackLayer> layersOf(const Sources& src, const PanelRects& rects) {
    return {
        {src.camera->id, rects.cameraRect, src.camera->preferredTransform, true, rects.cameraCornerRadius, 1.0, false},
        {src.screen->id, rects.screenRect, src.screen->preferredTransform, false, rects.screenCornerRadius, 1.0,
         false}};
}

PanelRects rectsFor(const PreviewBuildInput& input, const Sources& src, const LayoutState& state,
                    std::optional<double> share) {
    return panelRects(state, src.sizes.renderSize, src.sizes.cameraSize, src.sizes.screenSize, share,
                      input.project.layout, input.project.background);
}

void printSegment(const PreviewBuildInput& input, const Sources& src, size_t index, const Segment& s) {
    std::string line = "🎬 SEGMENT[" + std::to_string(index) + "]: " + formatSeconds(s.start) + "–" +
                       formatSeconds(s.end) + "s layout=" + std::string(s.layout.displayName());
    if (s.transition) {
        const PanelRects from = rectsFor(input, src, s.transition->fromLayout, std::nullopt);
        const PanelRects to = rectsFor(input, src, s.transition->toLayout, std::nullopt);
        line += " TRANSITION → " + std::string(s.transition->toLayout.displayName()) +
                " fromCam=" + formatRect(from.cameraRect) + " toCam=" + formatRect(to.cameraRect) +
                " fromScr=" + formatRect(from.screenRect) + " toScr=" + formatRect(to.screenRect);
    }
    printLine(line);
}

// The instruction of one segment over [start, end).
render::GlimraMultiTrackInstruction instructionFor(const PreviewBuildInput& input, const Sources& src, const Segment& s,
                                                   MediaTime start, MediaTime end) {
    const model::TimelineProject& project = input.project;
    // The share is sampled at both ends of the segment. Because the segments were cut at the
    // keyframes, the two values describe a single leg of the automation, except inside a
    // transition, which stays whole.
    const double shareStart = input.queries.sideBySideRatio(s.start);
    const double shareEnd = input.queries.sideBySideRatio(s.end);
    render::GlimraMultiTrackInstruction instruction(MediaTimeRange::fromStartEnd(start, end),
                                                    layersOf(src, rectsFor(input, src, s.layout, shareStart)),
                                                    src.sizes.renderSize);
    if (project.cinematicFilterId)
        instruction.cinematicFilter = render::cinematicFilterById(*project.cinematicFilterId);
    instruction.filterIntensity = project.filterIntensity;
    instruction.renderQuality = render::FilterRenderQuality::realtimePreview;
    instruction.activeEffects = project.effectSegments;
    const model::Size canvas = src.sizes.renderSize;
    const std::optional<render::ShadowStyle> shadow =
        render::layoutShadowStyle(s.layout, project.layout, project.background, canvas);
    instruction.panelShadow = shadow.has_value();
    instruction.shadowStyle = shadow.value_or(render::ShadowStyle{});
    // Starts equal to the segment's own shadow, so a segment where only the share moves keeps one
    // style throughout; a layout transition overwrites it below.
    instruction.transitionToShadowStyle = instruction.shadowStyle;
    if (project.background.style != model::VideoBackground::BackgroundStyle::none)
        instruction.background = project.background;
    if (s.transition) {
        // The target panels use the share at the segment's end, while the starting panels used the
        // share at its start, so a share that moves during the transition is followed too.
        instruction.transitionToLayers = layersOf(src, rectsFor(input, src, s.transition->toLayout, shareEnd));
        instruction.updateRequiredSourceTrackIDs();
        const std::optional<render::ShadowStyle> after =
            render::layoutShadowStyle(s.transition->toLayout, project.layout, project.background, canvas);
        instruction.transitionToPanelShadow = after.has_value();
        instruction.transitionToShadowStyle = after.value_or(render::ShadowStyle{});
    } else if (s.layout.mode == Mode::sideBySide && std::fabs(shareEnd - shareStart) > kShareChange) {
        instruction.transitionToLayers = layersOf(src, rectsFor(input, src, s.layout, shareEnd));
        instruction.updateRequiredSourceTrackIDs();
        instruction.transitionToPanelShadow = instruction.panelShadow;
    }
    if (instruction.requiredSourceTrackIDs) {
        // A segment after a track's end does not wait for that track's frames.
        auto& ids = *instruction.requiredSourceTrackIDs;
        // With a camera ending at 8, a segment ending at 10 drops it because 8 is less than 9.99.
        // The segment cut at 8 keeps it because 8 is not less than 7.99. This relies on the cuts
        // made at the track ends.
        ids.erase(std::remove_if(ids.begin(), ids.end(),
                                 [&](composition::TrackId id) {
                                     const CompositionTrack* track = input.composition.track(id);
                                     return !track || track->type != composition::MediaType::Video ||
                                            seconds(track->end()) < s.end - kTrackEndMargin;
                                 }),
                  ids.end());
    }
    return instruction;
}

void printSummary(const std::vector<Segment>& segments, model::Size render) {
    printLine("🎬 Built multi-segment preview: " + std::to_string(segments.size()) +
              " segments, renderSize=" + formatSize(render));
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        std::string line = "  [" + std::to_string(i) + "] " + formatSeconds(s.start) + "–" + formatSeconds(s.end) +
                           "s: " + std::string(s.layout.displayName());
        if (s.transition)
            line += "→" + std::string(s.transition->toLayout.displayName());
        printLine(line);
    }
}

}  // namespace

LayoutState multiSegmentStartLayout(const model::TimelineProject& project, bool hasTransitions) {
    const model::VideoLayout& layout = project.layout;
    LayoutState start{model::layoutMode(layout.arrangement), layout.stackRatio, layout.stackOrder, false};
    if (hasTransitions && project.transitionStartLayout)
        start = *project.transitionStartLayout;
    // Comes after the override above but applies only without transitions, so a stored transition
    // start layout keeps its own stack order.
    if (!hasTransitions && start.mode == Mode::fullscreen)
        start.stackOrder = model::VideoLayout::StackOrder::cameraOnTop;
    start.stackRatio = clampedRatio(start.stackRatio, 0.2, 0.8);
    return start;
}

bool needsMultiSegmentPreview(const composition::Composition& composition, const model::TimelineProject& project) {
    if (videoTracks(composition).size() < 2)
        return false;
    // Tested before the layout transitions, so picture-in-picture segments rule this preview out
    // even when transitions exist.
    if (project.pipOverlayEnabled && !project.pipSegments.empty())
        return false;
    if (!project.layoutTransitions.empty())
        return true;
    if (!project.sideBySideRatioAutomationEnabled || project.sideBySideRatioKeyframes.size() < 2)
        return false;
    return project.layout.arrangement == model::Arrangement::sideBySide;
}

// Runs the passes in order: bounds, layout segments, cuts, instructions, then the published
// panels. A segment's index matters, because the last one is tied to the composition's exact end.
PreviewVideoBuild buildMultiSegmentPreview(const PreviewBuildInput& input) {
    const auto tracks = videoTracks(input.composition);
    if (tracks.size() < 2)
        return buildSimpleVideoComposition(input);
    const model::TimelineProject& project = input.project;
    Sources src{
        tracks[0], tracks[1], {input.queries.previewRenderSize(), orientedSize(*tracks[0]), orientedSize(*tracks[1])}};

    const MediaTime compositionEnd = input.composition.duration();
    const double compositionDuration = std::max(seconds(compositionEnd), 0.0);
    const double projectDuration = project.duration();
    // total limits where transitions may run, and end is how far the last layout is stretched. A
    // composition of 12 s with a project of 10 s gives total 10 and end 12; an empty composition
    // falls back to the project's duration for both.
    const double total =
        compositionDuration > 0 ? std::min(compositionDuration, projectDuration) : std::max(projectDuration, 0.0);
    const double end = std::max(total, compositionDuration);
    const auto transitions = model::normalizedTransitions(project.layoutTransitions, total);

    std::vector<Segment> segments = layoutSegments(project, transitions, total, end);
    // Track ends cut even through a transition, because the tracks an instruction waits for are
    // decided per segment. The keyframe cuts below leave transitions whole.
    segments = cutAt(segments, {seconds(src.camera->end()), seconds(src.screen->end())}, kTrackEndMargin, true);
    if (project.sideBySideRatioAutomationEnabled && project.sideBySideRatioKeyframes.size() > 1) {
        std::vector<double> times;
        for (const auto& keyframe : project.sideBySideRatioKeyframes)
            times.push_back(keyframe.time);
        segments = cutAt(segments, std::move(times), kKeyframeMargin, false);
    }

    std::vector<render::GlimraMultiTrackInstruction> instructions;
    std::optional<MediaTime> previousEnd;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        if (s.end - s.start > kMinimumSegment) {
            // Taking over the previous stop, not the segment's own start, makes the instructions
            // adjoin exactly, also when a segment between them was too short and got skipped.
            const MediaTime start = previousEnd ? *previousEnd : MediaTime::fromSeconds(std::max(s.start, 0.0));
            // The last stop is the composition's own end time, not a value converted back from
            // seconds, which could miss it by a rounding step.
            const MediaTime stop = i + 1 == segments.size() ? compositionEnd : MediaTime::fromSeconds(s.end);
            instructions.push_back(instructionFor(input, src, s, start, stop));
            previousEnd = stop;
        }
        printSegment(input, src, i, s);
    }

    PreviewVideoBuild build;
    setCompositorForm(build, input, std::move(instructions), src.sizes.renderSize);
    build.previewSizes = src.sizes;
    // Pairs the first segment's layout with the share at the playhead. front() is valid because
    // layoutSegments returns at least one segment and cutAt never drops one.
    build.panelLayout =
        panelLayoutFor(segments.front().layout, src.sizes, input.queries.sideBySideRatio(input.playheadTime),
                       project.layout, project.background);
    if (input.verbose)
        printSummary(segments, src.sizes.renderSize);
    return build;
}

}  // namespace glimra::preview
