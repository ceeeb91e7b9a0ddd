/*
 * Builds previews in which one source fills the frame and the other lies over it as a small
 * overlay. pipSegmentSpans turns the project's segments into ordered, disjoint instructions.
 * buildPiPPreviewComposition fills the time between them with the first track, while
 * buildPiPOverLayoutSegments lets them replace the layout's picture wherever they run, with
 * pipOverLayoutSpans choosing the source of each stretch and pipSpanFinish supplying the filter
 * for the mixed composition. With fewer than two video tracks the second builder hands over to the
 * first.
 */
#include "Glimra/preview/pip_preview_composition.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Glimra/model/color.h"
#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/multi_segment_preview.h"
#include "Glimra/preview/track_placement.h"
#include "Glimra/render/background_placement.h"

namespace glimra::preview {

namespace {

using composition::CompositionTrack;
using composition::LayerInstruction;
using composition::VideoInstruction;
using media::AffineTransform;
using model::PiPTransition;

// Infinity and NaN become zero. A segment with an infinite end therefore stops at 0 and is dropped
// by pipSegmentSpans.
MediaTime at600(double seconds) {
    return MediaTime::fromSeconds(std::isfinite(seconds) ? seconds : 0, kPreviewTimescale);
}

VideoInstruction fullFrame(const CompositionTrack& track, model::Size render, MediaTime start, MediaTime end) {
    return {
        MediaTimeRange::fromStartEnd(start, end), {placedLayer(track.id, trackTransform(track, render), start)}, {}};
}

AffineTransform translation(double x, double y) {
    return {1, 0, 0, 1, x, y};
}

// The overlay's three placements: in place, shrunk to a hundredth towards the frame's origin, and
// shifted right by the canvas width in the track's own pixels.
struct OverlayPlacements {
    AffineTransform inPlace;
    AffineTransform scaled;
    AffineTransform slid;
};

OverlayPlacements overlayPlacements(const CompositionTrack& overlay, const model::Rect& rect, double canvasWidth) {
    const AffineTransform inPlace = trackTransform(overlay, rect.size).then(translation(rect.minX(), rect.minY()));
    // The left transform acts first. Shrinking after placement scales the position too, so an
    // overlay at x 1400 heads for x 14. The slide comes before placement and is scaled by it: with
    // a 1920 canvas and an upright track fitted at a quarter of its size, the shift is 480 canvas
    // pixels.
    return {inPlace, inPlace.then({0.01, 0, 0, 0.01, 0, 0}), translation(canvasWidth, 0).then(inPlace)};
}

// The overlay ramping between its place and the transition's other placement: in from it when
// `entering`, else out to it; nothing for a cut.
void applyRamp(LayerInstruction& layer, PiPTransition transition, const OverlayPlacements& p, bool entering,
               const MediaTimeRange& ramp) {
    // The same two placements serve both directions, with only their order swapped: an entrance
    // ends in place, an exit starts there.
    const auto between = [&](const AffineTransform& away) {
        layer.setTransformRamp(entering ? away : p.inPlace, entering ? p.inPlace : away, ramp);
    };
    switch (transition) {
        case PiPTransition::cut:
            break;
        case PiPTransition::fade:
            // Only the opacity moves; the overlay keeps the resting transform set before the
            // ramps.
            layer.setOpacityRamp(entering ? 0 : 1, entering ? 1 : 0, ramp);
            break;
        case PiPTransition::scale:
            between(p.scaled);
            break;
        case PiPTransition::slideIn:
            between(p.slid);
            break;
    }
}

// Where the entrance ends and the exit starts on a segment. Each ramp keeps its own length where
// both fit; on a segment shorter than the two together, both are shortened by the same factor so
// that the entrance ends just where the exit starts, and the overlay is seen whole for that instant.
// Only the segment's own length counts, so a segment ramps alike anywhere on the timeline.
struct RampSplit {
    MediaTime entranceEnd;
    MediaTime exitStart;
};

// Two fades need 0.6 s. On a 2 s segment starting at 0 the entrance ends at 0.3 and the exit
// starts at 1.7; on a 0.4 s segment both shrink to 0.2 and meet at 0.2. With two cuts the sum is 0
// and never exceeds the length, so the division is not reached.
RampSplit splitRamps(PiPTransition in, PiPTransition out, const MediaTimeRange& segment) {
    const double entrance = pipTransitionDuration(in), exit = pipTransitionDuration(out);
    const double length = segment.duration.seconds();
    const double share = entrance + exit > length ? length / (entrance + exit) : 1.0;
    // The limits absorb rounding to the timescale: the entrance cannot outlast the segment, nor
    // the exit begin before the entrance has ended.
    const MediaTime entranceEnd = minTime(segment.start + at600(entrance * share), segment.end());
    return {entranceEnd, maxTime(segment.end() - at600(exit * share), entranceEnd)};
}

}  // namespace

// The full ramp lengths in seconds; splitRamps shortens them on segments too short for both.
double pipTransitionDuration(PiPTransition transition) {
    switch (transition) {
        case PiPTransition::cut:
            return 0;
        case PiPTransition::fade:
            return 0.3;
        case PiPTransition::scale:
            return 0.25;
        case PiPTransition::slideIn:
            return 0.3;
    }
    return 0;
}

// Goes by width alone: 1 at 1920 wide, 2 at 3840, 0.5625 at 1080. A canvas without a usable size
// gives 1, so that dividing by the scale stays valid.
double pipLookScale(model::Size canvas) {
    constexpr double kReferenceWidth = 1920;
    return canvas.width > 0 && canvas.height > 0 && std::isfinite(canvas.width) ? canvas.width / kReferenceWidth : 1;
}

model::Rect pipOverlayRect(const model::PiPConfig& config, model::Size canvas) {
    model::Rect rect;
    if (!(canvas.width > 0) || !(canvas.height > 0)) {
        rect = config.overlayRect(canvas);
    } else {
        // The overlay is laid out on a canvas 1920 wide and the result scaled back, so fixed
        // lengths in the config keep their share of the picture. For 3840x2160 it is laid out on
        // 1920x1080 and every coordinate doubled.
        const double scale = pipLookScale(canvas);
        const model::Rect r = config.overlayRect({canvas.width / scale, canvas.height / scale});
        rect = {{r.origin.x * scale, r.origin.y * scale}, {r.size.width * scale, r.size.height * scale}};
    }
    // An origin that is not finite would spoil the transforms built from the rect, so the overlay
    // goes flush against the right or bottom edge instead.
    if (!std::isfinite(rect.origin.x))
        rect.origin.x = canvas.width - rect.size.width;
    if (!std::isfinite(rect.origin.y))
        rect.origin.y = canvas.height - rect.size.height;
    return rect;
}

std::optional<composition::LayerFrame> pipOverlayFrame(const model::PiPConfig& config, const model::Rect& overlay,
                                                       const media::AffineTransform& placed, model::Size canvas) {
    const model::Color border = model::renderColorFromHex(config.borderColor);
    const graphics::Color color{float(border.red), float(border.green), float(border.blue), float(border.alpha)};
    // Only the radius and the border width are scaled here; the rect from pipOverlayRect is
    // already in canvas pixels.
    const double scale = pipLookScale(canvas);
    return composition::LayerFrame::inRenderPixels(overlay.minX(), overlay.minY(), overlay.size.width,
                                                   overlay.size.height, config.cornerRadius * scale,
                                                   config.borderWidth * scale, color, placed);
}

// Where segments overlap, the one that starts first keeps its time and the later one is trimmed: 0
// to 5 and 3 to 8 become 0 to 5 and 5 to 8, and one from 1 to 4 would vanish. The result is in
// time order without overlaps, which the gap filling in buildPiPPreviewComposition depends on.
std::vector<VideoInstruction> pipSegmentSpans(const model::TimelineProject& project, const CompositionTrack& camera,
                                              const CompositionTrack& screen, const MediaTime& end,
                                              model::Size canvas) {
    std::vector<model::PiPSegment> segments = project.pipSegments;
    // A start that is not a number sorts as 0, as it is placed.
    const auto startKey = [](const model::PiPSegment& s) { return std::isnan(s.startTime) ? 0.0 : s.startTime; };
    // NaN compares false with everything and would break the strict ordering the sort requires,
    // hence the key. Being stable, the sort lets the project's order decide between equal starts.
    std::stable_sort(
        segments.begin(), segments.end(),
        [&startKey](const model::PiPSegment& a, const model::PiPSegment& b) { return startKey(a) < startKey(b); });
    std::vector<VideoInstruction> spans;
    MediaTime cursor = MediaTime::zero();
    for (const model::PiPSegment& segment : segments) {
        // Besides trimming overlaps, the cursor raises a negative start to zero.
        const MediaTime start = maxTime(at600(segment.startTime), cursor);
        const MediaTime stop = minTime(at600(segment.endTime), end);
        if (!(start < stop))
            continue;
        // The segment's main source fills the frame; the other one is the overlay.
        const bool cameraMain = segment.mainTrack == model::TrackType::primary;
        const CompositionTrack& main = cameraMain ? camera : screen;
        const CompositionTrack& inset = cameraMain ? screen : camera;
        const model::Rect rect = pipOverlayRect(segment.config, canvas);
        const OverlayPlacements placements = overlayPlacements(inset, rect, canvas.width);
        LayerInstruction overlay(inset.id);
        overlay.setFrame(pipOverlayFrame(segment.config, rect, placements.inPlace, canvas));
        // The ramps are split over the trimmed range, so a segment that lost its beginning to an
        // earlier one still enters and leaves in full within what remains.
        const RampSplit split =
            splitRamps(segment.transitionIn, segment.transitionOut, MediaTimeRange::fromStartEnd(start, stop));
        overlay.setTransform(placements.inPlace, start);
        applyRamp(overlay, segment.transitionIn, placements, true,
                  MediaTimeRange::fromStartEnd(start, split.entranceEnd));
        applyRamp(overlay, segment.transitionOut, placements, false,
                  MediaTimeRange::fromStartEnd(split.exitStart, stop));
        // The overlay comes first because the first layer is the front one; the main source fills
        // the frame and would hide it if the two were swapped.
        spans.push_back({MediaTimeRange::fromStartEnd(start, stop),
                         {std::move(overlay), placedLayer(main.id, trackTransform(main, canvas), start)},
                         {}});
        // Moves only for a span that was added, so a dropped segment takes no time from those
        // after it.
        cursor = stop;
    }
    return spans;
}

namespace {

// The span of `spans` that holds the time, or none.
std::optional<size_t> spanAt(const std::vector<VideoInstruction>& spans, const MediaTime& time) {
    for (size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].timeRange.start <= time && time < spans[i].timeRange.end())
            return i;
    }
    return std::nullopt;
}

}  // namespace

// Cuts the timeline at every start and end, so that one source holds throughout each piece, then
// gives each piece to its picture-in-picture span if there is one, else to the layout. A layout
// from 0 to 10 with a span from 3 to 5 gives layout 0 to 3, the span 3 to 5, and layout 5 to 10.
std::vector<render::MixedSpan> pipOverLayoutSpans(const std::vector<render::GlimraMultiTrackInstruction>& layout,
                                                  const std::vector<VideoInstruction>& pip) {
    // Bare time ranges in the shape of instructions, so that spanAt can search the layout and the
    // overlay spans alike.
    std::vector<VideoInstruction> layoutRanges;
    std::vector<MediaTime> joins;
    for (const render::GlimraMultiTrackInstruction& instruction : layout) {
        layoutRanges.push_back({instruction.timeRange, {}, {}});
        joins.push_back(instruction.timeRange.start);
        joins.push_back(instruction.timeRange.end());
    }
    if (joins.empty())
        return {};
    // Taken before the overlay spans add their joins, so that the layout alone sets the end and a
    // span running past it is cut there.
    const MediaTime end = *std::max_element(joins.begin(), joins.end());
    for (const VideoInstruction& span : pip) {
        joins.push_back(span.timeRange.start);
        joins.push_back(span.timeRange.end());
    }
    std::sort(joins.begin(), joins.end());
    joins.erase(std::unique(joins.begin(), joins.end()), joins.end());
    std::vector<render::MixedSpan> spans;
    std::optional<size_t> open;  // the pip span (or the layout instruction) the last span shows
    bool openIsPiP = false;
    for (size_t i = 0; i + 1 < joins.size() && joins[i] < end; ++i) {
        const MediaTime from = joins[i], to = minTime(joins[i + 1], end);
        const std::optional<size_t> inPiP = spanAt(pip, from);
        const std::optional<size_t> drawn = inPiP ? inPiP : spanAt(layoutRanges, from);
        // A piece that neither list covers stays a gap in the result.
        if (!drawn)
            continue;
        // Joins a piece to the previous one when both show the same source without a gap. Layouts
        // 0 to 4 and 3 to 8 are cut at 3, yet the first is drawn on both sides, so its pieces
        // become one span again. Both lists count from 0, so an equal index is not enough and the
        // kind must match too.
        if (!spans.empty() && open == drawn && openIsPiP == inPiP.has_value() &&
            spans.back().instruction.timeRange.end() == from) {
            spans.back().instruction.timeRange =
                MediaTimeRange::fromStartEnd(spans.back().instruction.timeRange.start, to);
            continue;
        }
        // A layout piece holds only its index into `layout`, so that same list, in the same order,
        // must accompany the spans into the mixed composition.
        render::MixedSpan span;
        if (inPiP)
            span.instruction = pip[*inPiP];
        else
            span.multiTrack = drawn;
        span.instruction.timeRange = MediaTimeRange::fromStartEnd(from, to);
        spans.push_back(std::move(span));
        open = drawn;
        openIsPiP = inPiP.has_value();
    }
    return spans;
}

// The order of the stages matters: the look and filter segments run before the picture is placed
// on the background and so leave the background uncoloured, while the other effects run after it
// and act on the whole frame. Without a filter factory only the background stage can remain, and
// with no stage the handler is empty.
composition::FrameFilterHandler pipSpanFinish(const model::TimelineProject& project, model::Size canvas,
                                              graphics::Frame frosted, render::FilterRenderQuality quality,
                                              const FilterHandlerFactory& makeFilter) {
    std::vector<model::EffectSegment> looks, wholeFrame;
    for (const model::EffectSegment& segment : project.effectSegments)
        (segment.effectType == model::EffectType::filter ? looks : wholeFrame).push_back(segment);
    std::optional<render::CinematicFilter> look;
    if (project.cinematicFilterId)
        look = render::cinematicFilterById(*project.cinematicFilterId);
    std::vector<composition::FrameFilterHandler> stages;
    if (makeFilter && (look || !looks.empty()))
        stages.push_back(makeFilter(look, project.filterIntensity, std::move(looks), quality));
    if (project.background.style != model::VideoBackground::BackgroundStyle::none)
        stages.push_back(render::placedOnBackground(project.background, std::move(frosted), canvas));
    // No look and full intensity are passed here, because the first stage has already applied the
    // project's look.
    if (makeFilter && !wholeFrame.empty())
        stages.push_back(makeFilter(std::nullopt, 1.0f, std::move(wholeFrame), quality));
    if (stages.empty())
        return {};
    return [stages = std::move(stages)](graphics::Frame frame, const MediaTime& time) {
        for (const composition::FrameFilterHandler& stage : stages) {
            // A stage that returns an empty frame is passed over and the frame before it goes on,
            // so the picture is not lost.
            if (graphics::Frame next = stage(frame, time))
                frame = std::move(next);
        }
        return frame;
    };
}

// The first track sets the canvas and fills the time no segment covers. In a 10 s project with one
// segment from 3 to 5, the instructions run 0 to 3 full frame, 3 to 5 with the overlay, and 5 to
// 10 full frame.
PreviewVideoBuild buildPiPPreviewComposition(const PreviewBuildInput& input) {
    PreviewVideoBuild build;
    build.videoComposition.frameDuration = previewFrameDuration();
    const auto tracks = videoTracks(input.composition);
    if (tracks.size() < 2) {
        build.videoComposition.renderSize = {1920, 1080};
        return build;
    }
    const CompositionTrack& first = *tracks[0];
    const CompositionTrack& second = *tracks[1];
    const model::Size oriented = orientedSize(first);
    const model::Size render = oriented.width > 0 && oriented.height > 0 ? oriented : model::Size{1920, 1080};
    build.videoComposition.renderSize = pixelSize(render);

    const MediaTime projectEnd = wholeProjectRange(input.project).end();
    auto& instructions = build.videoComposition.instructions;
    MediaTime cursor{0, kPreviewTimescale};
    for (VideoInstruction& segment : pipSegmentSpans(input.project, first, second, projectEnd, render)) {
        const MediaTime start = segment.timeRange.start;
        if (start > cursor)
            instructions.push_back(fullFrame(first, render, cursor, start));
        cursor = segment.timeRange.end();
        instructions.push_back(std::move(segment));
    }
    if (cursor < projectEnd)
        instructions.push_back(fullFrame(first, render, cursor, projectEnd));
    // Reached only when the project's end is not above zero, since otherwise the step before has
    // added an instruction. It keeps the list from being empty.
    if (instructions.empty())
        instructions.push_back(fullFrame(first, render, MediaTime{0, kPreviewTimescale}, projectEnd));
    if (input.verbose)
        printLine("✅ Built video composition with " + std::to_string(instructions.size()) +
                  " instructions for PiP preview");
    return build;
}

PreviewVideoBuild buildPiPOverLayoutSegments(const PreviewBuildInput& input) {
    const auto tracks = videoTracks(input.composition);
    if (tracks.size() < 2)
        return buildPiPPreviewComposition(input);
    // The layout is built first because its canvas, not the first track's size, is what the
    // overlays are placed on.
    PreviewVideoBuild build = buildMultiSegmentPreview(input);
    const media::PixelSize canvas = build.videoComposition.renderSize;
    const model::Size render{double(canvas.width), double(canvas.height)};
    std::vector<render::MixedSpan> spans = pipOverLayoutSpans(
        build.multiTrackInstructions,
        pipSegmentSpans(input.project, *tracks[0], *tracks[1], wholeProjectRange(input.project).end(), render));
    // With no layout stretch to draw there is nothing to mix, and the multi-segment build is
    // returned as it is.
    if (spans.empty())
        return build;
    composition::FrameFilterHandler filter = pipSpanFinish(
        input.project, render, {}, render::FilterRenderQuality::realtimePreview, input.filterHandlerFactory);
    auto compositor = input.compositor ? input.compositor : std::make_shared<render::GlimraVideoCompositor>();
    build.videoComposition =
        render::makeMixedVideoComposition(std::move(build.multiTrackInstructions), std::move(spans), canvas,
                                          previewFrameDuration(), std::move(compositor), std::move(filter));
    // The diagnostics pair compositor instructions with platform ones by place, which a mixed
    // composition does not keep.
    build.multiTrackInstructions.clear();
    build.drawsCanvas = true;
    if (input.verbose)
        printLine("✅ Built video composition with " + std::to_string(build.videoComposition.instructions.size()) +
                  " instructions for PiP over layout segments");
    return build;
}

}  // namespace glimra::preview
