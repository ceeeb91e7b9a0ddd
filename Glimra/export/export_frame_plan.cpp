/*
 * Works out the size of the exported picture from the clips of the first primary track and the
 * first secondary or screen track. The first primary clip must be measurable or there is no plan,
 * while other clips that cannot be measured are passed over. The file reader is a parameter, so
 * the same planning serves any caller; plannedExportFrame runs it with the preview's shared cache.
 */
#include "Glimra/export/export_frame_plan.h"

#include <vector>

#include "Glimra/editor/track_queries.h"
#include "Glimra/export/export_plan_rules.h"
#include "Glimra/preview/preview_asset_cache.h"

namespace glimra::exporter {

namespace {

// Returns a copy of the clip, so callers can pass a temporary track and keep the result.
std::optional<model::TimelineClip> firstClipOf(const std::optional<model::TimelineTrack>& track) {
    if (!track || track->clips.empty())
        return std::nullopt;
    return track->clips.front();
}

// The display size of the file's first picture track; none when it cannot be read or has none.
std::optional<model::Size> pictureSize(const model::TimelineClip& clip, const AssetProbe& probe) {
    const media::MediaResult<media::AssetInfo> asset = probe(clip.sourceURL.path());
    // A failed probe and a file without a picture track both end as null here. `asset` stays in a
    // local because `video` was obtained from it.
    const media::TrackInfo* video = asset ? asset->firstTrack(media::TrackKind::Video) : nullptr;
    if (!video)
        return std::nullopt;
    return displaySize(video->naturalSize, video->preferredTransform);
}

}  // namespace

std::optional<model::TimelineClip> primarySourceClip(const model::TimelineProject& project) {
    return firstClipOf(editor::firstPrimary(project.tracks));
}

std::optional<ExportFramePlan> planExportFrame(const model::TimelineProject& project, const AssetProbe& probe) {
    const std::optional<model::TimelineClip> primary = primarySourceClip(project);
    // The probe is not called at all when there is no primary clip.
    const std::optional<model::Size> primarySize = primary ? pictureSize(*primary, probe) : std::nullopt;
    if (!primarySize)
        return std::nullopt;
    ExportFramePlan plan{*primarySize};
    if (const auto screen = firstClipOf(editor::firstSecondaryOrScreen(project.tracks)))
        plan.screenDisplaySize = pictureSize(*screen, probe);
    // Every clip the export shows counts, each at its own size: a later clip larger than the first
    // makes the movie larger.
    std::vector<model::Size> sources{plan.primaryDisplaySize};
    if (plan.screenDisplaySize)
        sources.push_back(*plan.screenDisplaySize);
    // Index 0 of each track was measured above, so this starts at 1. Three primary clips and one
    // screen clip give four sizes if all can be read: the two first clips, then primary clips 1
    // and 2. A file used by several clips is probed for each of them.
    for (const auto& track : {editor::firstPrimary(project.tracks), editor::firstSecondaryOrScreen(project.tracks)}) {
        for (size_t i = 1; track && i < track->clips.size(); ++i) {
            if (const std::optional<model::Size> size = pictureSize(track->clips[i], probe))
                sources.push_back(*size);
        }
    }
    // The list holds at least the primary size at this point, so the rule has a size to work from.
    plan.renderSize = plannedRenderSize(sources, project.quality, project.layout.canvasFormat);
    return plan;
}

std::optional<model::Size> plannedExportFrame(const model::TimelineProject& project) {
    const std::optional<ExportFramePlan> plan = planExportFrame(
        project, [](const std::string& path) { return preview::PreviewAssetCache::shared().describe(path); });
    if (!plan)
        return std::nullopt;
    return plan->renderSize;
}

}  // namespace glimra::exporter
