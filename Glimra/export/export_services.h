#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/editor/export_error.h"
#include "Glimra/export/export_probe_cache.h"
#include "Glimra/export/export_state.h"
#include "Glimra/export/movie_export_session.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/preview/preview_video_build.h"
#include "Glimra/render/multi_track_instruction.h"
#include "platform/composition/audio_mix.h"
#include "platform/composition/composition.h"
#include "platform/composition/media_sources.h"
#include "platform/composition/video_composition.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"
#include "platform/foundation/uuid.h"
#include "platform/graphics/frame.h"

// What the export operation uses of the rest of the system, each behind a seam that tests fill with
// fakes: the media probe, the audio-track lookup, the voice chain, the instruction builders, the
// blurred still and the last stages (overlays, session, progress).
//
// Thread: every service is called on the export's own thread, one call at a time.
namespace glimra::exporter {

// The first audio track of a file, where a clip's sound is inserted from.
struct AudioSourceTrack {
    std::string path;
    int streamIndex = -1;
    MediaTime assetDuration = MediaTime::invalid();  // invalid when the duration could not be read
};

// A file's first audio track, or none (no file, no audio, known to be silent). A file written
// recently gets up to `attempts` loads, `retryDelayMs` apart.
using AudioTrackLookup =
    std::function<std::optional<AudioSourceTrack>(const std::string& path, int attempts, int retryDelayMs)>;

// The voice-chain tap of one track of the project; null when the track's chain is off.
using TrackTapFactory =
    std::function<std::shared_ptr<composition::AudioProcessingTap>(const model::TimelineProject&, const Uuid& trackId)>;

// A blurred still of the composition's picture at a time, `width` × `height`; the still of a
// frosted-glass background.
using BlurredFrameMaker =
    std::function<Result<graphics::Frame>(std::shared_ptr<const composition::Composition> composition,
                                          const MediaTime& time, double radius, int width, int height)>;

// The builders of the export's video instructions. None of them fails; each returns its list in
// time order.
class ExportInstructionBuilders {
public:
    virtual ~ExportInstructionBuilders() = default;

    // The layer instructions for the project's layout, layout transitions and picture-in-picture
    // segments over `duration`, from the primary track and the secondary one when there is one.
    virtual std::vector<composition::VideoInstruction> buildVideoInstructions(
        const model::TimelineProject& project, const composition::CompositionTrack& primary,
        const composition::CompositionTrack* secondary, const MediaTime& duration, model::Size renderSize) = 0;

    // The layer instructions that play the primary clips, laid alternately onto `first` and
    // `second` in start-time order, with their clip transitions, over `duration`.
    virtual std::vector<composition::VideoInstruction> buildClipTransitionInstructions(
        const composition::CompositionTrack& first, const composition::CompositionTrack& second,
        const std::vector<model::TimelineClip>& sortedClips, model::Size renderSize, const MediaTime& duration) = 0;

    // The custom compositor's instructions, one per layout segment, from the camera and the screen
    // track over `durationSeconds`; without background and frosted still.
    virtual std::vector<render::GlimraMultiTrackInstruction> buildMultiSegmentExport(
        const model::TimelineProject& project, const composition::CompositionTrack& camera,
        const composition::CompositionTrack& screen, model::Size renderSize, double durationSeconds) = 0;
};

// The last stages of an export: what is drawn over the video by layers, the export session with
// its file type, its run with progress, and its outcome. `progress` receives fractions 0 ... 1;
// `cancelled` turns true when the export is to stop.
class ExportFinisher {
public:
    virtual ~ExportFinisher() = default;
    virtual editor::ExportOutcome finish(ExportState& state, const std::function<void(double)>& progress,
                                         const std::atomic<bool>& cancelled) = 0;
};

struct ExportServices {
    ExportProbeCache::Probe probe;                            // empty: platform/media's probe
    ExportProbeCache::Attributes fileAttributes;              // empty: platform/media's
    AudioTrackLookup audioTrackLookup;                        // empty: the first audio track of the probed file
    TrackTapFactory makeTap;                                  // empty: the voice chain
    std::shared_ptr<ExportInstructionBuilders> builders;      // null: the full-frame builders
    BlurredFrameMaker makeBlurredFrame;                       // empty: the render library's blurred still
    std::shared_ptr<ExportFinisher> finisher;                 // null: the export session
    std::shared_ptr<composition::MediaSources> mediaSources;  // null: files opened directly
    // What the default finisher is made with (unused when a finisher is given).
    MovieExportSessionFactory makeSession;            // empty: the platform's export session
    preview::FilterHandlerFactory makeFilterHandler;  // empty: the render library's effect filter
    dispatch::Dispatcher* dispatcher = nullptr;       // the progress poll's timers; null: its own
};

}  // namespace glimra::exporter
