#pragma once

// The media half of the preview: the composition the editor's player plays, one audio mix input per
// audio track of it (the track's volume and its voice-chain tap), and the timeline track each of
// those audio tracks came from. It knows nothing of layouts, filters or the player: the structural
// build puts a video composition on top of the composition, the inputs into the player's audio mix,
// and keeps the track list, from which an audio hot swap re-creates the inputs when only volume,
// mute or the voice chain changed.
//
// Video: one composition track per timeline track that is not an audio track and received a clip,
// with the id "position in project.tracks + 1" (positions count every track, audio tracks too). The
// camera clips of a project that plays them with their transitions alternate over two tracks, as
// the export lays them (see ClipTransitionTracks).
// Audio: one composition track per timeline track of any type that received some clip's sound, ids
// chosen by the composition, in timeline order. A clip's sound is trimmed and placed exactly like its
// picture, also when it comes from a separate audio file. Gaps stay empty; hidden tracks are built
// like any other; a muted track keeps its audio track and tap at volume 0.
//
// Thread: a build runs its steps and gives its answer on one queue (the background form: its own
// worker queue, answering on the main queue). It reads only its own copy of the project; the
// presence cache it shares locks itself.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Glimra/model/timeline_project.h"
#include "Glimra/preview/audio_track_presence.h"
#include "Glimra/preview/preview_asset_cache.h"
#include "platform/composition/audio_mix.h"
#include "platform/composition/composition.h"
#include "platform/dispatch/cancellation_token.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/uuid.h"

namespace glimra::preview {

struct PreviewMediaCompositionBuildResult {
    composition::Composition composition;
    // One per audio track of the composition, in the order of its audio tracks.
    std::vector<composition::AudioMixInput> audioMixParams;
    // The timeline track whose clips fill each of those audio tracks; same length and order.
    std::vector<Uuid> audioTrackIds;
};

// Where a project whose first primary track's clips are joined by transitions
// (joinsClipsByTransitions) has those clips: in start order, the first, third, ... on that track's
// own composition track, the second, fourth, ... on one more video track, whose id follows those
// of all the timeline tracks; each picture runs on under the ramp into the next (clipPictureEnds).
// Both tracks take the shape one track of those clips would take, that of its first clip as stored
// (else the first clip placed), and every clip of another shape is fitted whole into it (see
// composition::clipPlacement), as the export's camera tracks do.
struct ClipTransitionTracks {
    composition::TrackId first = composition::kInvalidTrackId;
    composition::TrackId second = composition::kInvalidTrackId;
    std::vector<model::TimelineClip> clips;  // in start order
    model::Url shapedBy;                     // the file of the track's first clip as stored
};
// None when the project shows no clip transitions.
std::optional<ClipTransitionTracks> clipTransitionTracks(const model::TimelineProject& project);

enum class PreviewMediaCompositionBuildError {
    noVideoTracks,  // no video clip could be placed; the caller reports it in its own words
    cancelled,      // the build's token was cancelled; no partial result
};

// The answer of a build: the result or why there is none.
class PreviewMediaCompositionBuildOutcome {
public:
    PreviewMediaCompositionBuildOutcome(PreviewMediaCompositionBuildResult result) : state_(std::move(result)) {}
    PreviewMediaCompositionBuildOutcome(PreviewMediaCompositionBuildError error) : state_(error) {}

    bool ok() const { return std::holds_alternative<PreviewMediaCompositionBuildResult>(state_); }
    explicit operator bool() const { return ok(); }
    // Only on success.
    PreviewMediaCompositionBuildResult& value() { return std::get<PreviewMediaCompositionBuildResult>(state_); }
    const PreviewMediaCompositionBuildResult& value() const {
        return std::get<PreviewMediaCompositionBuildResult>(state_);
    }
    // Only on failure.
    PreviewMediaCompositionBuildError error() const { return std::get<PreviewMediaCompositionBuildError>(state_); }

private:
    std::variant<PreviewMediaCompositionBuildResult, PreviewMediaCompositionBuildError> state_;
};

using PreviewMediaCompositionBuildDone = std::function<void(PreviewMediaCompositionBuildOutcome)>;

// What a build uses besides the project. The dispatcher must outlive the build's answer.
struct PreviewMediaBuildContext {
    dispatch::Dispatcher& dispatcher;
    // Cancelling it ends the build with `cancelled` at its next check (before each track and each
    // clip, and in the audio probes' pauses).
    dispatch::CancellationToken cancel;
    AudioTrackPresenceCache& cache = AudioTrackPresenceCache::shared();
    // Describes a media file, each version of it opened once; tests count or fail the looks.
    std::function<media::MediaResult<media::AssetInfo>(const std::string&)> loadAsset = [](const std::string& path) {
        return PreviewAssetCache::shared().describe(path);
    };
    // The wall clock of the audio probes' recent-write test.
    std::function<Instant()> now = &Instant::now;
};

// One build under way. Destroying the handle abandons the build: it cancels the context's token,
// its pending steps are dropped and its answer never comes (exact when destroyed on the queue the
// answer would run on; the background form's handle also waits for a step in progress, which the
// cancelled token ends after the clip it is on). Move-only.
class [[nodiscard]] PreviewMediaCompositionBuild {
public:
    struct State;
    PreviewMediaCompositionBuild() = default;
    explicit PreviewMediaCompositionBuild(std::shared_ptr<State> state, std::shared_ptr<void> keepAlive = nullptr);
    PreviewMediaCompositionBuild(PreviewMediaCompositionBuild&&) noexcept;
    PreviewMediaCompositionBuild& operator=(PreviewMediaCompositionBuild&&) noexcept;
    PreviewMediaCompositionBuild(const PreviewMediaCompositionBuild&) = delete;
    PreviewMediaCompositionBuild& operator=(const PreviewMediaCompositionBuild&) = delete;
    ~PreviewMediaCompositionBuild();

    // True until the answer has been given or the build abandoned.
    bool isPending() const;

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<void> keepAlive_;
};

// Builds the media composition of `project` on `queue` and calls `done` once there. Each clip is
// opened once for its picture; its sound goes through hasAudioTrack() with 8 attempts and 120 ms.
// A clip that cannot be opened, has no picture, or whose trim leaves nothing is left out of the
// picture; a clip without sound adds none. Answers noVideoTracks before any audio work when no
// clip's picture was placed, cancelled when the token is cancelled.
PreviewMediaCompositionBuild buildPreviewMediaComposition(model::TimelineProject project, dispatch::Queue& queue,
                                                          PreviewMediaBuildContext context,
                                                          PreviewMediaCompositionBuildDone done);

// The editor's form: the same build on a worker queue of its own, answered on the main queue.
// Cancelling the context's token ends it with `cancelled`; that answer, too, arrives on the main
// queue. Call on the main thread.
PreviewMediaCompositionBuild buildPreviewMediaCompositionInBackground(model::TimelineProject project,
                                                                      PreviewMediaBuildContext context,
                                                                      PreviewMediaCompositionBuildDone done);

inline constexpr const char* kPreviewMediaBuildQueueLabel = "glimra.preview.media-build";

}  // namespace glimra::preview
