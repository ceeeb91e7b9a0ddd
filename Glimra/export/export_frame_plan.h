#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Glimra/model/geometry.h"
#include "Glimra/model/timeline_project.h"
#include "platform/media/asset_probe.h"

// The frame an export of a project will have, planned from the files it shows: the primary source
// (the first clip, as stored, of the first primary track) and the secondary or screen source (the
// first clip of the first secondary or screen track), each measured by its display size, at the
// project's quality and canvas, no larger than the largest clip of those two tracks. The exporter plans its frame with
// it, and the editor window names the same frame before an export.
//
// Thread: any; the probe runs on the calling thread.
namespace glimra::exporter {

using AssetProbe = std::function<media::MediaResult<media::AssetInfo>(const std::string& path)>;

// The clip whose file is the export's primary source; none without a primary track or clip.
std::optional<model::TimelineClip> primarySourceClip(const model::TimelineProject& project);

struct ExportFramePlan {
    model::Size primaryDisplaySize;
    std::optional<model::Size> screenDisplaySize;  // none without that source or its picture
    model::Size renderSize;                        // even whole sides of at least 2

    bool operator==(const ExportFramePlan&) const = default;
};

// The plan with the files described by `probe`; none where the export stops before it plans its
// frame (no primary clip, its file unreadable or without a picture). A secondary or screen source
// that cannot be measured leaves the primary source alone to decide.
std::optional<ExportFramePlan> planExportFrame(const model::TimelineProject& project, const AssetProbe& probe);

// The frame the project's export will have, told before it runs: the plan's render size, with the
// files described as the preview describes them (preview::PreviewAssetCache, which keeps each
// version of a file it has read). Thread: any.
std::optional<model::Size> plannedExportFrame(const model::TimelineProject& project);

}  // namespace glimra::exporter
