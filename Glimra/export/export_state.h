#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/export/export_plan_rules.h"
#include "Glimra/export/movie_export_session.h"
#include "Glimra/model/geometry.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/render/multi_track_instruction.h"
#include "platform/composition/audio_mix.h"
#include "platform/composition/composition.h"
#include "platform/composition/video_composition.h"
#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"
#include "platform/media/asset_probe.h"

// What the stages of one export share, from its first line to the written file. Each stage reads
// what the stages before it set and adds its own values; the operation releases it all when the
// export ends.
//
// Thread: the export's own thread.
namespace glimra::exporter {

struct ExportState {
    const model::TimelineProject& project;
    std::string outputPath;

    std::shared_ptr<composition::Composition> composition = std::make_shared<composition::Composition>();
    composition::VideoComposition videoComposition;

    std::optional<model::TimelineTrack> primaryTrack;
    std::optional<model::TimelineTrack> secondaryOrScreenTrack;
    model::TimelineClip firstPrimaryClip;
    std::vector<model::TimelineClip> sortedPrimaryClips;
    bool usesTransitionTrack = false;

    media::AssetInfo primaryAsset;
    media::TrackInfo primaryVideoTrack;
    composition::TrackId compositionPrimaryTrack = composition::kInvalidTrackId;
    std::optional<composition::TrackId> compositionTransitionTrack;
    std::optional<composition::TrackId> compositionSecondaryTrack;
    model::Size primaryDisplaySize;
    std::optional<model::Size> screenDisplaySize;
    model::Size renderSize;  // even whole sides of at least 2

    MediaTime projectDuration = MediaTime::zero();
    std::vector<composition::AudioMixInput> audioMixInputParameters;

    ExportFlags flags;
    // The layer path's instructions, or the compositor's (then the video composition runs them).
    std::vector<composition::VideoInstruction> instructions;
    std::vector<render::GlimraMultiTrackInstruction> multiTrackInstructions;
    bool usesCustomCompositor = false;
    graphics::Frame frostedBackgroundImage;  // null when there is none
    // True when the background is still to be drawn behind the layer instructions: the project has
    // one and the compositor does not draw it.
    bool backgroundNeedsLayerTree = false;

    // The background the overlay layers draw behind the video (none when the compositor draws it or
    // the project has none), with the inset and corners cleared for split layouts.
    std::optional<model::VideoBackground> overlayBackground;

    // The session that writes the file, its file type, and whether its video composition passed
    // the check before the run (for the log only).
    std::shared_ptr<MovieExportSession> exportSession;
    composition::ExportFileType fileType = composition::ExportFileType::Mov;
    bool isValid = false;

    MediaTime frameDuration() const { return videoComposition.frameDuration; }
    media::PixelSize renderPixels() const {
        return {static_cast<int>(renderSize.width), static_cast<int>(renderSize.height)};
    }
};

}  // namespace glimra::exporter
