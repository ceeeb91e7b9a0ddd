#include "Glimra/preview/pip_preview_composition.h"

#include <algorithm>
#include <cmath>

#include "Glimra/editor/sort_orders.h"
#include "Glimra/preview/fill_compositions.h"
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
    const model::Rect r = config.overlayRect(render);
    const media::AffineTransform placed = trackTransform(overlay, r.size).then({1, 0, 0, 1, r.origin.x, r.origin.y});
    composition::LayerInstruction top(overlay.id);
    top.setTransform(placed, start);
    top.setOpacity(0.0f, start);
    top.setOpacityRamp(0.0f, 1.0f, {start, kFade});
    if (end - start > kFadeOutAfter)
        top.setOpacityRamp(1.0f, 0.0f, {end - kFade, kFade});
    return {
        MediaTimeRange::fromStartEnd(start, end), {top, placedLayer(main.id, trackTransform(main, render), start)}, {}};
}

}  // namespace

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

    std::vector<model::PiPSegment> segments = input.project.pipSegments;
    editor::sortByStartTime(segments);
    const MediaTime projectEnd = wholeProjectRange(input.project).end();
    auto& instructions = build.videoComposition.instructions;
    MediaTime cursor{0, kPreviewTimescale};
    for (const model::PiPSegment& segment : segments) {
        const MediaTime start = maxTime(at600(segment.startTime), cursor);
        const MediaTime end = minTime(at600(segment.endTime), projectEnd);
        if (!start.isValid() || !end.isValid() || end <= start)
            continue;
        if (start > cursor)
            instructions.push_back(fullFrame(first, render, cursor, start));
        const bool primaryMain = segment.mainTrack == model::TrackType::primary;
        instructions.push_back(segmentInstruction(primaryMain ? first : second, primaryMain ? second : first, render,
                                                  segment.config, start, end));
        cursor = end;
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

}  // namespace glimra::preview
