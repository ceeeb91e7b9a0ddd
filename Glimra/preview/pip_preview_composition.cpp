#include "Glimra/preview/pip_preview_composition.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Glimra/editor/sort_orders.h"
#include "Glimra/model/color.h"
#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/multi_segment_preview.h"
#include "Glimra/preview/track_placement.h"

namespace glimra::preview {

namespace {

using composition::CompositionTrack;
using composition::VideoInstruction;

const MediaTime kFade{180, kPreviewTimescale};          // 0.3 s
const MediaTime kFadeOutAfter{540, kPreviewTimescale};  // a segment longer than three fades fades out too

MediaTime at600(double seconds) {
    return MediaTime::fromSeconds(seconds, kPreviewTimescale);
}

VideoInstruction fullFrame(const CompositionTrack& track, model::Size render, MediaTime start, MediaTime end) {
    return {
        MediaTimeRange::fromStartEnd(start, end), {placedLayer(track.id, trackTransform(track, render), start)}, {}};
}

VideoInstruction segmentInstruction(const CompositionTrack& main, const CompositionTrack& overlay, model::Size render,
                                    const model::PiPConfig& config, MediaTime start, MediaTime end) {
    const model::Rect r = pipOverlayRect(config, render);
    const media::AffineTransform placed = trackTransform(overlay, r.size).then({1, 0, 0, 1, r.origin.x, r.origin.y});
    composition::LayerInstruction top(overlay.id);
    top.setTransform(placed, start);
    top.setFrame(pipOverlayFrame(config, r, placed));
    top.setOpacity(0.0f, start);
    top.setOpacityRamp(0.0f, 1.0f, {start, kFade});
    if (end - start > kFadeOutAfter)
        top.setOpacityRamp(1.0f, 0.0f, {end - kFade, kFade});
    return {
        MediaTimeRange::fromStartEnd(start, end), {top, placedLayer(main.id, trackTransform(main, render), start)}, {}};
}

}  // namespace

model::Rect pipOverlayRect(const model::PiPConfig& config, model::Size canvas) {
    constexpr double kReferenceWidth = 1920;
    if (!(canvas.width > 0) || !(canvas.height > 0))
        return config.overlayRect(canvas);
    const double scale = canvas.width / kReferenceWidth;
    const model::Rect r = config.overlayRect({kReferenceWidth, canvas.height / scale});
    return {{r.origin.x * scale, r.origin.y * scale}, {r.size.width * scale, r.size.height * scale}};
}

std::optional<composition::LayerFrame> pipOverlayFrame(const model::PiPConfig& config, const model::Rect& overlay,
                                                       const media::AffineTransform& placed) {
    const model::Color border = model::renderColorFromHex(config.borderColor);
    const graphics::Color color{float(border.red), float(border.green), float(border.blue), float(border.alpha)};
    return composition::LayerFrame::inRenderPixels(overlay.minX(), overlay.minY(), overlay.size.width,
                                                   overlay.size.height, config.cornerRadius, config.borderWidth, color,
                                                   placed);
}

namespace {

// The segments' own instructions on a canvas, in start order, each cut to begin no earlier than
// the one before ended and to end with the project; empty ones are left out.
std::vector<VideoInstruction> segmentInstructions(const PreviewBuildInput& input, const CompositionTrack& first,
                                                  const CompositionTrack& second, model::Size render) {
    std::vector<model::PiPSegment> segments = input.project.pipSegments;
    editor::sortByStartTime(segments);
    const MediaTime projectEnd = wholeProjectRange(input.project).end();
    std::vector<VideoInstruction> instructions;
    MediaTime cursor{0, kPreviewTimescale};
    for (const model::PiPSegment& segment : segments) {
        const MediaTime start = maxTime(at600(segment.startTime), cursor);
        const MediaTime end = minTime(at600(segment.endTime), projectEnd);
        if (!start.isValid() || !end.isValid() || end <= start)
            continue;
        const bool primaryMain = segment.mainTrack == model::TrackType::primary;
        instructions.push_back(segmentInstruction(primaryMain ? first : second, primaryMain ? second : first, render,
                                                  segment.config, start, end));
        cursor = end;
    }
    return instructions;
}

// The span of `spans` that holds the time, or none.
std::optional<size_t> spanAt(const std::vector<VideoInstruction>& spans, const MediaTime& time) {
    for (size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].timeRange.start <= time && time < spans[i].timeRange.end())
            return i;
    }
    return std::nullopt;
}

}  // namespace

std::vector<render::MixedSpan> pipOverLayoutSpans(const std::vector<render::GlimraMultiTrackInstruction>& layout,
                                                  const std::vector<VideoInstruction>& pip) {
    std::vector<VideoInstruction> layoutRanges;
    std::vector<MediaTime> joins;
    for (const render::GlimraMultiTrackInstruction& instruction : layout) {
        layoutRanges.push_back({instruction.timeRange, {}, {}});
        joins.push_back(instruction.timeRange.start);
        joins.push_back(instruction.timeRange.end());
    }
    if (joins.empty())
        return {};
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
        if (!drawn)
            continue;
        if (!spans.empty() && open == drawn && openIsPiP == inPiP.has_value() &&
            spans.back().instruction.timeRange.end() == from) {
            spans.back().instruction.timeRange =
                MediaTimeRange::fromStartEnd(spans.back().instruction.timeRange.start, to);
            continue;
        }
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
    for (VideoInstruction& segment : segmentInstructions(input, first, second, render)) {
        const MediaTime start = segment.timeRange.start;
        if (start > cursor)
            instructions.push_back(fullFrame(first, render, cursor, start));
        cursor = segment.timeRange.end();
        instructions.push_back(std::move(segment));
    }
    if (cursor < projectEnd)
        instructions.push_back(fullFrame(first, render, cursor, projectEnd));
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
    PreviewVideoBuild build = buildMultiSegmentPreview(input);
    const media::PixelSize canvas = build.videoComposition.renderSize;
    const model::Size render{double(canvas.width), double(canvas.height)};
    std::vector<render::MixedSpan> spans =
        pipOverLayoutSpans(build.multiTrackInstructions, segmentInstructions(input, *tracks[0], *tracks[1], render));
    if (spans.empty())
        return build;
    const model::TimelineProject& project = input.project;
    composition::FrameFilterHandler filter;
    if (input.filterHandlerFactory && (project.cinematicFilterId || !project.effectSegments.empty())) {
        std::optional<render::CinematicFilter> look;
        if (project.cinematicFilterId)
            look = render::cinematicFilterById(*project.cinematicFilterId);
        filter = input.filterHandlerFactory(look, project.filterIntensity, project.effectSegments,
                                            render::FilterRenderQuality::realtimePreview);
    }
    auto compositor = input.compositor ? input.compositor : std::make_shared<render::GlimraVideoCompositor>();
    build.videoComposition =
        render::makeMixedVideoComposition(std::move(build.multiTrackInstructions), std::move(spans), canvas,
                                          previewFrameDuration(), std::move(compositor), std::move(filter));
    // The diagnostics pair compositor instructions with platform ones by place, which a mixed
    // composition does not keep.
    build.multiTrackInstructions.clear();
    if (input.verbose)
        printLine("✅ Built video composition with " + std::to_string(build.videoComposition.instructions.size()) +
                  " instructions for PiP over layout segments");
    return build;
}

}  // namespace glimra::preview
