#include "Glimra/preview/preview_media_composition.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "Glimra/editor/intake_probes.h"
#include "Glimra/editor/sort_orders.h"
#include "Glimra/model/timeline_time.h"
#include "Glimra/preview/clip_transition_instructions.h"
#include "Glimra/preview/preview_audio_mix.h"
#include "platform/foundation/media_time.h"

namespace glimra::preview {

using composition::Composition;
using composition::MediaType;
using composition::TrackId;

struct PreviewMediaCompositionBuild::State {
    State(model::TimelineProject project, dispatch::Queue& queue, PreviewMediaBuildContext context,
          PreviewMediaCompositionBuildDone done)
        : project(std::move(project)), queue(queue), context(std::move(context)), done(std::move(done)) {}

    model::TimelineProject project;
    dispatch::Queue& queue;
    PreviewMediaBuildContext context;
    PreviewMediaCompositionBuildDone done;
    std::atomic<bool> answered{false};

    PreviewMediaCompositionBuildResult result;
    // The audio pass: the track and clip being worked on, and its composition track.
    size_t trackIndex = 0;
    size_t clipIndex = 0;
    std::optional<TrackId> audioTrack;
    bool audioTrackHasClip = false;
    AudioTrackProbe probe;
};

namespace {

using State = PreviewMediaCompositionBuild::State;

void answer(State& state, PreviewMediaCompositionBuildOutcome outcome) {
    if (state.answered.exchange(true))
        return;
    auto done = std::move(state.done);
    state.done = nullptr;
    done(std::move(outcome));
}

// The placed length of a clip: its playable length, cut to its length on the timeline (a clip fitted
// to a shorter one ends before its trims do) and to what the source holds after its trim, then
// running on to `runsOnTo` (seconds) when that is later. Nothing when that leaves no media.
std::optional<MediaTimeRange> sourceRange(const model::TimelineClip& clip, const MediaTime& sourceDuration,
                                          std::optional<double> runsOnTo = std::nullopt) {
    const MediaTime trimStart = MediaTime::fromSeconds(clip.trimStart);
    const double onTimeline = clip.effectiveEndTime() - model::clampedTimelineTime(clip.startTime);
    MediaTime length =
        minTime(MediaTime::fromSeconds(std::min(clip.duration(), onTimeline)), sourceDuration - trimStart);
    if (!length.isValid() || !(length.seconds() > 0))
        return std::nullopt;
    if (runsOnTo)
        length = maxTime(length, MediaTime::fromSeconds(*runsOnTo) - MediaTime::fromSeconds(clip.startTime));
    return MediaTimeRange{trimStart, length};
}

// A clip's file as its picture is placed: the path it is read from, how long the file plays, and
// its first picture track.
struct PictureSource {
    std::string path;
    MediaTime fileDuration;
    media::TrackInfo picture;
};

// None when the file cannot be opened or holds no picture.
std::optional<PictureSource> pictureSource(State& state, const model::Url& url) {
    std::string path = editor::probePath(url);
    const auto asset = state.context.loadAsset(path);
    const media::TrackInfo* picture = asset ? asset->firstTrack(media::TrackKind::Video) : nullptr;
    if (!picture)
        return std::nullopt;
    return PictureSource{std::move(path), asset->duration, *picture};
}

// Gives the track the shape of a file's pictures: their stored size and turn.
void shapeLike(composition::CompositionTrack& track, const media::PixelSize& naturalSize,
               const media::AffineTransform& preferredTransform) {
    track.naturalSize = naturalSize;
    track.preferredTransform = preferredTransform;
}

// Places a clip's picture, running on to `runsOnTo` when given (see sourceRange); false when it
// cannot be opened, has no picture, or leaves no media.
bool placeVideoClip(State& state, composition::CompositionTrack& track, const model::TimelineClip& clip,
                    std::optional<double> runsOnTo = std::nullopt) {
    const std::optional<PictureSource> source = pictureSource(state, clip.sourceURL);
    if (!source || !source->fileDuration.isValid())
        return false;
    const auto range = sourceRange(clip, source->fileDuration, runsOnTo);
    if (!range)
        return false;
    const TrackId id = track.id;
    if (!state.result.composition.insertTimeRange(id, source->path, source->picture.streamIndex, *range,
                                                  MediaTime::fromSeconds(clip.startTime)))
        return false;
    // The first clip placed gives the track its shape; every other clip is fitted into it as it
    // shows (see composition::clipPlacement).
    composition::CompositionTrack* placed = state.result.composition.track(id);
    if (placed->naturalSize.isEmpty())
        shapeLike(*placed, source->picture.naturalSize, source->picture.preferredTransform);
    return true;
}

// The camera clips alternating over their two tracks, which are kept whenever either holds a clip;
// false when cancelled.
bool placeAlternately(State& state, const ClipTransitionTracks& tracks, int& placed) {
    Composition& composition = state.result.composition;
    const auto first = composition.addTrack(MediaType::Video, tracks.first);
    const auto second = composition.addTrack(MediaType::Video, tracks.second);
    if (!first || !second)
        return true;
    // Both tracks take one shape before any clip goes in, so that a clip on the second track is
    // fitted into the first clip's shape rather than giving the track its own and filling the frame.
    if (const std::optional<PictureSource> shape = pictureSource(state, tracks.shapedBy)) {
        shapeLike(*composition.track(*first), shape->picture.naturalSize, shape->picture.preferredTransform);
        shapeLike(*composition.track(*second), shape->picture.naturalSize, shape->picture.preferredTransform);
    }
    const std::vector<double> ends = clipPictureEnds(tracks.clips);
    bool anyPlaced = false;
    for (size_t i = 0; i < tracks.clips.size(); ++i) {
        if (state.context.cancel.isCancelled())
            return false;
        composition::CompositionTrack& own = *composition.track(i % 2 == 0 ? *first : *second);
        composition::CompositionTrack& other = *composition.track(i % 2 == 0 ? *second : *first);
        // A clip left out keeps its place, so the clips after it alternate as before.
        if (!placeVideoClip(state, own, tracks.clips[i], ends[i]))
            continue;
        ++placed;
        anyPlaced = true;
        // Without the stored first clip's shape, the first clip placed gives it to both tracks.
        if (other.naturalSize.isEmpty())
            shapeLike(other, own.naturalSize, own.preferredTransform);
    }
    if (!anyPlaced) {
        composition.removeTrack(*first);
        composition.removeTrack(*second);
    }
    return true;
}

// The picture of every track but the audio tracks; false when cancelled.
bool videoPass(State& state, int& placed) {
    Composition& composition = state.result.composition;
    const auto& tracks = state.project.tracks;
    const std::optional<ClipTransitionTracks> alternating = clipTransitionTracks(state.project);
    for (size_t position = 0; position < tracks.size(); ++position) {
        const model::TimelineTrack& track = tracks[position];
        if (track.type == model::TrackType::audio)
            continue;
        if (state.context.cancel.isCancelled())
            return false;
        if (track.clips.empty())
            continue;
        if (alternating && alternating->first == static_cast<TrackId>(position + 1)) {
            if (!placeAlternately(state, *alternating, placed))
                return false;
            continue;
        }
        const auto id = composition.addTrack(MediaType::Video, static_cast<TrackId>(position + 1));
        if (!id)
            continue;
        bool trackHasClip = false;
        for (const model::TimelineClip& clip : track.clips) {
            if (state.context.cancel.isCancelled())
                return false;
            if (placeVideoClip(state, *composition.track(*id), clip)) {
                ++placed;
                trackHasClip = true;
            }
        }
        if (!trackHasClip)
            composition.removeTrack(*id);
    }
    return true;
}

void audioStep(const std::shared_ptr<State>& state);

// Runs the next audio step as a task of its own, so that a long project does not hold the queue.
void nextAudioStep(const std::shared_ptr<State>& state) {
    state->queue.async([weak = std::weak_ptr<State>(state)] {
        if (const auto alive = weak.lock())
            audioStep(alive);
    });
}

// Gives the finished audio track its mix input, or removes it when no clip's sound went in.
void finishAudioTrack(State& state, const model::TimelineTrack& track) {
    const TrackId id = *state.audioTrack;
    state.audioTrack.reset();
    if (!state.audioTrackHasClip) {
        state.result.composition.removeTrack(id);
        return;
    }
    state.result.audioMixParams.push_back(trackAudioMixInput(id, track, state.project));
    state.result.audioTrackIds.push_back(track.id);
}

// Places the sound the probe found for the current clip, with the clip's own trim and start.
void placeAudioClip(State& state, const model::TimelineClip& clip, const AudioTrackProbeResult& found) {
    const MediaTime sourceDuration =
        found.asset.duration.isValid() ? found.asset.duration : MediaTime::fromSeconds(clip.duration());
    const auto range = sourceRange(clip, sourceDuration);
    if (!range)
        return;
    if (state.result.composition.insertTimeRange(*state.audioTrack, found.asset.path, found.audioTrack.streamIndex,
                                                 *range, MediaTime::fromSeconds(clip.startTime)))
        state.audioTrackHasClip = true;
}

void probeAudioClip(const std::shared_ptr<State>& state, const model::TimelineClip& clip) {
    const model::Url& url = clip.audioSourceURL ? *clip.audioSourceURL : clip.sourceURL;
    AudioTrackProbeContext probeContext{state->context.dispatcher, state->queue,
                                        state->context.cancel,     state->context.cache,
                                        state->context.loadAsset,  state->context.now};
    state->probe = hasAudioTrack(editor::probePath(url), kAudioProbeAttempts, kAudioProbeRetryDelayMilliseconds,
                                 std::move(probeContext),
                                 [weak = std::weak_ptr<State>(state)](std::optional<AudioTrackProbeResult> found) {
                                     const auto alive = weak.lock();
                                     if (!alive)
                                         return;
                                     const auto& clips = alive->project.tracks[alive->trackIndex].clips;
                                     if (found)
                                         placeAudioClip(*alive, clips[alive->clipIndex], *found);
                                     ++alive->clipIndex;
                                     nextAudioStep(alive);
                                 });
}

// One step of the sound pass: the next clip of the current track, or the next track.
void audioStep(const std::shared_ptr<State>& state) {
    const auto& tracks = state->project.tracks;
    if (state->trackIndex >= tracks.size()) {
        answer(*state, std::move(state->result));
        return;
    }
    if (state->context.cancel.isCancelled()) {
        answer(*state, PreviewMediaCompositionBuildError::cancelled);
        return;
    }
    const model::TimelineTrack& track = tracks[state->trackIndex];
    if (!state->audioTrack) {
        if (!track.clips.empty())
            state->audioTrack = state->result.composition.addTrack(MediaType::Audio);
        if (!state->audioTrack) {
            ++state->trackIndex;
            nextAudioStep(state);
            return;
        }
        state->clipIndex = 0;
        state->audioTrackHasClip = false;
    }
    if (state->clipIndex < track.clips.size()) {
        probeAudioClip(state, track.clips[state->clipIndex]);
        return;
    }
    finishAudioTrack(*state, track);
    ++state->trackIndex;
    nextAudioStep(state);
}

void begin(const std::shared_ptr<State>& state) {
    int placed = 0;
    if (!videoPass(*state, placed)) {
        answer(*state, PreviewMediaCompositionBuildError::cancelled);
        return;
    }
    if (placed == 0) {
        answer(*state, PreviewMediaCompositionBuildError::noVideoTracks);
        return;
    }
    audioStep(state);
}

}  // namespace

std::optional<ClipTransitionTracks> clipTransitionTracks(const model::TimelineProject& project) {
    const auto& tracks = project.tracks;
    const auto primary = std::find_if(tracks.begin(), tracks.end(), [](const model::TimelineTrack& t) {
        return t.type == model::TrackType::primary;
    });
    if (primary == tracks.end())
        return std::nullopt;
    std::vector<model::TimelineClip> clips = primary->clips;
    editor::sortByStartTime(clips);
    if (!joinsClipsByTransitions(project.layout.arrangement, clips))
        return std::nullopt;
    return ClipTransitionTracks{static_cast<TrackId>(primary - tracks.begin() + 1),
                                static_cast<TrackId>(tracks.size() + 1), std::move(clips),
                                primary->clips.front().sourceURL};
}

PreviewMediaCompositionBuild::PreviewMediaCompositionBuild(std::shared_ptr<State> state,
                                                           std::shared_ptr<void> keepAlive)
    : state_(std::move(state)), keepAlive_(std::move(keepAlive)) {}
PreviewMediaCompositionBuild::PreviewMediaCompositionBuild(PreviewMediaCompositionBuild&&) noexcept = default;
PreviewMediaCompositionBuild& PreviewMediaCompositionBuild::operator=(PreviewMediaCompositionBuild&&) noexcept =
    default;
PreviewMediaCompositionBuild::~PreviewMediaCompositionBuild() {
    // A step that is running stops at its next check. The worker queue (kept alive here in the
    // background form) goes next: its destruction waits for that step, so nothing of the build
    // runs once the handle is gone.
    if (state_)
        state_->context.cancel.cancel();
    keepAlive_.reset();
    state_.reset();
}

bool PreviewMediaCompositionBuild::isPending() const {
    return state_ && !state_->answered.load();
}

namespace {

std::shared_ptr<State> startBuild(model::TimelineProject project, dispatch::Queue& queue,
                                  PreviewMediaBuildContext context, PreviewMediaCompositionBuildDone done) {
    auto state = std::make_shared<State>(std::move(project), queue, std::move(context), std::move(done));
    queue.async([weak = std::weak_ptr<State>(state)] {
        if (const auto alive = weak.lock())
            begin(alive);
    });
    return state;
}

}  // namespace

PreviewMediaCompositionBuild buildPreviewMediaComposition(model::TimelineProject project, dispatch::Queue& queue,
                                                          PreviewMediaBuildContext context,
                                                          PreviewMediaCompositionBuildDone done) {
    return PreviewMediaCompositionBuild(startBuild(std::move(project), queue, std::move(context), std::move(done)));
}

PreviewMediaCompositionBuild buildPreviewMediaCompositionInBackground(model::TimelineProject project,
                                                                      PreviewMediaBuildContext context,
                                                                      PreviewMediaCompositionBuildDone done) {
    struct Background {
        std::shared_ptr<dispatch::Queue> worker;
        std::shared_ptr<int> alive = std::make_shared<int>(0);  // the main-queue hop holds it weakly
    };
    auto background = std::make_shared<Background>();
    background->worker = context.dispatcher.makeSerialQueue(kPreviewMediaBuildQueueLabel);
    dispatch::Queue& main = context.dispatcher.mainQueue();
    auto onMain = [&main, weak = std::weak_ptr<int>(background->alive),
                   done = std::move(done)](PreviewMediaCompositionBuildOutcome outcome) {
        main.async([weak, done, outcome = std::move(outcome)] {
            if (weak.lock())
                done(outcome);
        });
    };
    auto state = startBuild(std::move(project), *background->worker, std::move(context), std::move(onMain));
    return PreviewMediaCompositionBuild(std::move(state), std::move(background));
}

}  // namespace glimra::preview
