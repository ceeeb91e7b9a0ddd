// The structural build of the live preview: the fast path for a single untouched clip, the
// composition path for everything else, and the install of a new player.

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>

#include "Glimra/editor/preview_fingerprints.h"
#include "Glimra/preview/audio_fx_tap.h"
#include "Glimra/preview/live_preview.h"
#include "Glimra/preview/preview_video_validation.h"
#include "Glimra/preview/track_placement.h"

namespace glimra::preview {

namespace {

using editor::PreviewRebuildReason;

// Changes this small count as none: a clip trimmed or moved by less plays its whole file.
constexpr double kTimeTolerance = 0.0005;
// Compared with the distance of the first track's volume from 1: 0.99995 still counts as unity and
// keeps the fast path open, 0.999 sends the clip to the composition path.
constexpr double kUnityVolumeTolerance = 0.0001;

// Label and time budget, in milliseconds, of the perf span around a whole build. The context
// points at a string literal, so copies of the struct stay valid.
struct BuildSpanKind {
    const char* context;
    double budgetMS;
};

// Reasons other than structural get here too: an audio request whose hot swap was refused, or a
// visual one, ends in the same whole build but is measured against its own budget, 120 or 170 ms
// instead of 260.
BuildSpanKind spanKind(PreviewRebuildReason reason) {
    switch (reason) {
        case PreviewRebuildReason::audioMix:
            return {"audio", 120};
        case PreviewRebuildReason::visualStyle:
            return {"visual", 170};
        case PreviewRebuildReason::structural:
            break;
    }
    return {"structural", 260};
}

std::string arrangementTitle(model::Arrangement arrangement) {
    switch (arrangement) {
        case model::Arrangement::sideBySide:
            return "Side by Side";
        case model::Arrangement::stacked:
            return "Vertical";
        case model::Arrangement::fullscreen:
            break;
    }
    return "Fullscreen";
}

// The whole file: its first video track and the audio track the probe found, each from its start.
std::shared_ptr<composition::Composition> wholeFileComposition(const AudioTrackProbeResult& answer) {
    auto whole = std::make_shared<composition::Composition>();
    const std::string& path = answer.asset.path;
    // Each track is inserted with its own duration, so picture and sound may end at slightly
    // different times; makePlayer then limits playback to the project's duration.
    if (const media::TrackInfo* video = answer.asset.firstTrack(media::TrackKind::Video)) {
        const composition::TrackId id = *whole->addTrack(composition::MediaType::Video);
        composition::CompositionTrack* track = whole->track(id);
        track->naturalSize = video->naturalSize;
        track->preferredTransform = video->preferredTransform;
        (void)whole->insertTimeRange(id, path, video->streamIndex, {MediaTime::zero(), video->duration},
                                     MediaTime::zero());
    }
    const composition::TrackId audio = *whole->addTrack(composition::MediaType::Audio);
    (void)whole->insertTimeRange(audio, path, answer.audioTrack.streamIndex,
                                 {MediaTime::zero(), answer.audioTrack.duration}, MediaTime::zero());
    return whole;
}

}  // namespace

void LivePreview::println(bool verboseOnly, const std::string& line) const {
    if (!verboseOnly || editor_.verbosePreviewLogsEnabled())
        printLine(line);
}

// The generation is a counter that schedulePreviewRebuild raises for each task it starts. A build
// begun as generation 7 is stale once the counter reads 8, even if its cancellation has not
// reached it yet, so steps that resume later or are about to touch the editor ask here first.
bool LivePreview::isStale(const std::shared_ptr<Build>& build) {
    return build->generation != editor_.buildGeneration;
}

// The common exit of a build, whatever its outcome. A build served by the visual hot swap has no
// span and never raised the rebuilding flag, so both are left alone for it.
void LivePreview::endBuild(const std::shared_ptr<Build>& build, std::string_view status) {
    if (build->span) {
        editor_.perfSpans().endPerfSpan(*build->span, status);
        build->span.reset();
        editor_.isRebuildingPreview().set(false);
    }
    // Drops the list's reference; the caller's own pointer keeps the build alive until it returns.
    // The callback comes last because it runs finishTask and its waiters, which may request the
    // next rebuild, and it is moved out first so that what it captured is released here.
    std::erase(builds_, build);
    if (const std::function<void()> onEnd = std::move(build->onEnd))
        onEnd();
}

// A whole build covers sound, picture and structure alike, so all three signatures are stored. A
// later request of any reason whose signature is unchanged then returns at once in
// schedulePreviewRebuild. Call it once the new player is installed: a build that failed or was
// superseded must not count as built.
void LivePreview::storeBuiltFingerprints() {
    const model::TimelineProject& project = editor_.currentProject();
    editor_.lastBuiltPreviewFingerprints = {editor::audioSignature(project), editor::visualSignature(project),
                                            editor::projectFingerprint(project)};
}

// The fast path's mix carries only a level tap, with no volume, mute or voice effects. A muted
// track, a volume such as 0.5, or enabled effects therefore need the composition path.
bool LivePreview::firstTrackNeedsAudioProcessing() const {
    const model::TimelineProject& project = editor_.currentProject();
    if (project.tracks.empty())
        return false;
    const model::TimelineTrack& track = project.tracks.front();
    if (track.isMuted || std::abs(track.volume - 1.0) > kUnityVolumeTolerance)
        return true;
    // A project without audio settings falls back to the defaults, so whether its track needs
    // processing depends on what those defaults resolve to for this track.
    const model::AudioFXSettings settings = project.audioFX.value_or(model::AudioFXSettings::makeDefault());
    return settings.resolvedForTrack(track.id).isEnabled;
}

// One untouched clip from 0 in a plain full-screen project plays straight from its file.
bool LivePreview::takesFastPath() const {
    const model::TimelineProject& project = editor_.currentProject();
    // The counts are checked before front() is used on the clips here and in runFastPath, which
    // relies on this check.
    if (project.tracks.size() != 1 || project.tracks.front().clips.size() != 1)
        return false;
    const model::TimelineClip& clip = project.tracks.front().clips.front();
    // All three times are in seconds: a trim of 0.0003 is ignored, one of 0.001 is not. The whole
    // file is played from its start, so a larger trim or offset would show the wrong part or start
    // too early.
    const bool untouched = std::abs(clip.trimStart) <= kTimeTolerance && std::abs(clip.trimEnd) <= kTimeTolerance &&
                           std::abs(clip.startTime) <= kTimeTolerance;
    // The fast path hands the player no video composition, so anything that would have to be drawn
    // or changed over the bare picture rules it out. A new project feature that affects the
    // picture or sound needs a condition here, or it will be missing from single-clip previews.
    return project.layout.arrangement == model::Arrangement::fullscreen &&
           project.background.style == model::VideoBackground::BackgroundStyle::none && !project.cinematicFilterId &&
           project.effectSegments.empty() && project.layoutTransitions.empty() && !project.transitionStartLayout &&
           !clip.hasSeparateAudioSource() && untouched && !firstTrackNeedsAudioProcessing();
}

void LivePreview::buildPreviewComposition(const std::shared_ptr<Build>& build) {
    // The list owns the build while it waits for an answer; the probe and media callbacks hold it
    // weakly and do nothing once it is gone.
    builds_.push_back(build);
    // The cheap way for a visual change: only the video composition is replaced and the player
    // stays. When the swap is refused, the request goes on as a whole build.
    if (build->reason == PreviewRebuildReason::visualStyle && hotSwapVideoComposition())
        return endBuild(build, "ok");  // no span was opened for it

    const BuildSpanKind kind = spanKind(build->reason);
    build->span = editor_.perfSpans().beginPerfSpan("PreviewBuild", kind.context, kind.budgetMS);
    // Runs before the project is examined or copied, so the choice of path and the media build
    // both start from the normalized keyframes.
    editor_.normalizeSideBySideKeyframes();
    const model::TimelineProject& project = editor_.currentProject();
    println(true, "🎬 buildPreviewComposition started - tracks: " + std::to_string(project.tracks.size()) +
                      ", layout: " + arrangementTitle(project.layout.arrangement));
    editor_.isRebuildingPreview().set(true);
    if (project.tracks.empty()) {
        println(true, "⚠️ No tracks to build composition from");
        // Goes through the editor rather than straight to this class's own teardown, because the
        // editor has to detach its player model around it.
        editor_.tearDownPreviewPlayer();
        return endBuild(build, "no-tracks");
    }
    if (isStale(build))
        return endBuild(build, "stale-generation");
    if (takesFastPath())
        return runFastPath(build);
    runCompositionPath(build);
}

void LivePreview::runFastPath(const std::shared_ptr<Build>& build) {
    const model::TimelineClip& clip = editor_.currentProject().tracks.front().clips.front();
    const std::string path = clip.sourceURL.path();
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined is treated
    // like a missing file.
    if (!std::filesystem::exists(path, error)) {
        editor_.errorMessage().set("Video file not found");
        println(true, "❌ Video file not found: " + path);
        return endBuild(build, "missing-file");
    }
    if (isStale(build))
        return endBuild(build, "stale-generation");
    const std::weak_ptr<int> alive = alive_;
    const std::weak_ptr<Build> weakBuild = build;
    // Path and name are copied because the clip belongs to the project, which may be edited before
    // the probe answers.
    const std::string name = clip.sourceURL.lastPathComponent();
    // The looks open the file on a worker queue; the answer comes back to the main queue.
    dispatch::Queue& main = dispatcher_.mainQueue();
    AudioTrackProbeContext context{dispatcher_, *probeQueue_, build->cancel};
    if (options_.loadAsset)
        context.loadAsset = options_.loadAsset;
    // The handle is kept in the build because dropping it abandons the probe; that is how the
    // destructor stops outstanding ones by clearing the list.
    build->probe = hasAudioTrack(
        path, kAudioProbeAttempts, kAudioProbeRetryDelayMilliseconds, std::move(context),
        // The answer holds the queue, which must outlive the looks. A look under way as the preview
        // goes cannot be interrupted: it ends on this queue, and the dispatcher's end waits for it.
        [this, &main, queue = probeQueue_, alive, weakBuild, name](std::optional<AudioTrackProbeResult> answer) {
            main.async([this, alive, weakBuild, name, answer = std::move(answer)] {
                const auto build = weakBuild.lock();
                if (!alive.lock() || !build)
                    return;
                // Edits may have arrived while the file was being opened, so the generation is
                // compared again before the answer is used.
                if (isStale(build))
                    return endBuild(build, "stale-generation");
                // A missing answer is not an error for the user: the same build, with its span
                // still open, carries on along the composition path.
                if (!answer) {
                    println(false, "⚠️ Fast-path skipped: audio track not ready for " + name);
                    println(true, "⚠️ Fast-path skipped: audio track not ready yet, using composition path");
                    return runCompositionPath(build);
                }
                installFastPath(build, *answer);
            });
        });
}

void LivePreview::installFastPath(const std::shared_ptr<Build>& build, const AudioTrackProbeResult& answer) {
    // The file plays as it is only where its picture is the canvas's shape; a camera of another
    // shape is cut to the canvas by the composition path, as the export cuts it.
    const model::Size canvas = editor_.previewRenderSize();
    // The shape is judged after the track's preferred transform, so a 1920 by 1080 recording
    // turned by 90 degrees is compared as 1080 by 1920.
    const media::TrackInfo* video = answer.asset.firstTrack(media::TrackKind::Video);
    if (!video || !coversWhole(orientedSize(sizeOf(video->naturalSize), video->preferredTransform), canvas)) {
        println(true, "🎬 Fast-path skipped: the picture is not the canvas's shape, using composition path");
        return runCompositionPath(build);
    }
    editor_.actualRenderSize().set(canvas);  // an equal size notifies no one
    auto whole = wholeFileComposition(answer);
    // The file's sound plays untouched; the meters still see it.
    auto mix = std::make_shared<composition::AudioMix>();
    for (const composition::CompositionTrack* track : whole->tracksOfType(composition::MediaType::Audio))
        mix->inputFor(track->id).tap = std::make_shared<AudioLevelTap>(AudioFXMeterBridge::shared());
    auto item = std::make_shared<composition::PlayerItem>(std::move(whole), nullptr, std::move(mix));
    swapPreviewPlayer(std::move(item));
    editor_.previewDrawsCanvas().set(false);
    // Clears what an earlier composition build left behind, since the playing item no longer has
    // those tracks.
    composition_.reset();
    audioTrackIds_.clear();
    storeBuiltFingerprints();
    println(false, "🔊 Preview fast-path ready: " + std::filesystem::path(answer.asset.path).filename().string());
    println(true, "🔊 Preview (fast-path): playing original asset directly");
    endBuild(build, "ok");
}

void LivePreview::runCompositionPath(const std::shared_ptr<Build>& build) {
    const std::weak_ptr<int> alive = alive_;
    const std::weak_ptr<Build> weakBuild = build;
    // The builder is never empty here, as the constructor fills in the background build. It gets
    // its own copy of the project, so edits on the main queue do not reach the worker. The
    // returned handle lives in the build, as dropping it abandons the work.
    build->media = options_.buildMedia(editor_.currentProject(), build->cancel,
                                       [this, alive, weakBuild](PreviewMediaCompositionBuildOutcome outcome) {
                                           const auto build = weakBuild.lock();
                                           if (alive.lock() && build)
                                               handleMediaBuild(build, std::move(outcome));
                                       });
}

void LivePreview::handleMediaBuild(const std::shared_ptr<Build>& build, PreviewMediaCompositionBuildOutcome outcome) {
    // Cancellation is told apart first so that it ends quietly, without an error message or a
    // teardown of the player that is still showing.
    if (!outcome && outcome.error() == PreviewMediaCompositionBuildError::cancelled)
        return endBuild(build, "cancelled");
    // A superseded build must not report its failure over, or tear down, the newer one.
    if (isStale(build))
        return endBuild(build, "stale-generation");
    if (!outcome) {
        editor_.errorMessage().set("Could not load any video tracks");
        println(true, "❌ No video tracks were added to composition");
        editor_.tearDownPreviewPlayer();
        return endBuild(build, "no-video-tracks");
    }
    install(build, std::move(outcome.value()));
}

void LivePreview::install(const std::shared_ptr<Build>& build, PreviewMediaCompositionBuildResult media) {
    // Made constant and shared because the player item and composition_ refer to the same object.
    const auto built = std::make_shared<const composition::Composition>(std::move(media.composition));
    const PreviewVideoBuild videoBuild = buildVideoComposition(*built);
    const ValidatedVideoComposition validated = validatePreviewVideoComposition(buildInput(*built), videoBuild);
    // Nothing of a superseded build reaches the editor.
    if (isStale(build))
        return endBuild(build, "stale-generation");

    editor_.actualRenderSize().set(validated.renderSize);  // an equal size notifies no one
    const model::TimelineProject& project = editor_.currentProject();
    // Reset first, so a project without layout transitions does not keep the layout of an earlier
    // build.
    tracker_.lastPreviewLayout.reset();
    if (!project.layoutTransitions.empty())
        tracker_.lastPreviewLayout = queries_.effectiveLayoutState(editor_.playback().currentTime().value());
    // Filled from the validated result, not from the build before it, because validation may have
    // fallen back to another composition with different sizes.
    PreviewVideoBuild effects;
    effects.panelLayout = validated.panelLayout;
    effects.previewSizes = validated.previewSizes;
    tracker_.applyBuildEffects(effects);
    editor_.previewDrawsCanvas().set(validated.drawsCanvas);
    composition_ = built;
    audioTrackIds_ = std::move(media.audioTrackIds);

    std::shared_ptr<const composition::VideoComposition> video;
    if (validated.videoComposition)
        video = std::make_shared<const composition::VideoComposition>(*validated.videoComposition);
    // Without mix parameters the item gets a null mix and plays its audio tracks as they are.
    std::shared_ptr<const composition::AudioMix> mix;
    if (!media.audioMixParams.empty())
        mix = std::make_shared<const composition::AudioMix>(composition::AudioMix{std::move(media.audioMixParams)});
    // Both counts are taken before the mix is moved into the item; afterwards the pointer would be
    // empty and the log would report 0.
    const size_t audioTracks = built->tracksOfType(composition::MediaType::Audio).size();
    const size_t mixParams = mix ? mix->inputs.size() : 0;
    auto item = std::make_shared<composition::PlayerItem>(built, std::move(video), std::move(mix));
    println(false, "🔊 Preview composition audio: tracks=" + std::to_string(audioTracks) +
                       " mixParams=" + std::to_string(mixParams));
    println(true, "🔊 Preview audio: " + std::to_string(audioTracks) + " audio track(s), " + std::to_string(mixParams) +
                      " mix param(s)");
    swapPreviewPlayer(std::move(item));
    storeBuiltFingerprints();
    println(true, "✅ Preview composition ready");
    endBuild(build, "ok");
}

}  // namespace glimra::preview
