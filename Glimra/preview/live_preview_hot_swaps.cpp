// The hot swaps of the live preview: a new audio mix or a new video composition on the playing
// item, without reopening media or moving the playhead.

#include <algorithm>
#include <memory>

#include "Glimra/editor/preview_fingerprints.h"
#include "Glimra/preview/layout_video_composition.h"
#include "Glimra/preview/live_preview.h"
#include "Glimra/preview/multi_segment_preview.h"
#include "Glimra/preview/preview_audio_mix.h"
#include "Glimra/preview/preview_media_composition.h"

namespace glimra::preview {

namespace {

constexpr const char* kHotSwapSpan = "PreviewHotSwap";
constexpr double kAudioSwapBudgetMS = 50;
constexpr double kVisualSwapBudgetMS = 85;

}  // namespace

// Gathers the editor state for one build: the playhead is read here as a number, so the builders
// work from a single position even if playback moves on meanwhile.
PreviewBuildInput LivePreview::buildInput(const composition::Composition& composition) const {
    return PreviewBuildInput{composition,
                             editor_.currentProject(),
                             editor_.playback().currentTime().value(),
                             queries_,
                             editor_.verbosePreviewLogsEnabled(),
                             options_.compositor,
                             options_.filterHandlerFactory};
}

// Clip transitions are tested first, so a composition that shows them goes to the layout builder
// even when needsMultiSegmentPreview would also be true.
PreviewVideoBuild LivePreview::buildVideoComposition(const composition::Composition& composition) const {
    const PreviewBuildInput input = buildInput(composition);
    if (!showsClipTransitions(composition, input.project) && needsMultiSegmentPreview(composition, input.project))
        return buildMultiSegmentPreview(input);
    return buildLayoutVideoComposition(input);
}

// Rebuilds the audio mix from the current project and hands it to the playing item. The new mix is
// filled completely before the player sees it, so a refusal halfway through the tracks leaves the
// playing mix as it was.
bool LivePreview::hotSwapAudioMix() {
    editor::EditorPerfSpans& spans = editor_.perfSpans();
    const Uuid span = spans.beginPerfSpan(kHotSwapSpan, "audio", kAudioSwapBudgetMS);
    // Ends the span before returning false, so an early exit cannot leave it open; the success
    // paths end it themselves with "ok".
    const auto refuse = [&](std::string_view status) {
        spans.endPerfSpan(span, status);
        return false;
    };
    if (!player_ || !player_->hasCurrentItem() || !composition_)
        return refuse("no-composition");
    const std::vector<const composition::CompositionTrack*> audioTracks =
        composition_->tracksOfType(composition::MediaType::Audio);
    // With no audio tracks there is nothing to mix, so a null mix clears whatever the item had.
    if (audioTracks.empty()) {
        player_->player().setAudioMix(nullptr);
        spans.endPerfSpan(span, "ok");
        return true;
    }
    // audioTrackIds_ is matched to the composition's audio tracks by index. With three tracks and
    // two ids, the loop below would read past the ids.
    if (audioTracks.size() != audioTrackIds_.size())
        return refuse("track-mismatch");

    const model::TimelineProject& project = editor_.currentProject();
    auto mix = std::make_shared<composition::AudioMix>();
    for (size_t i = 0; i < audioTracks.size(); ++i) {
        const auto track = std::find_if(project.tracks.begin(), project.tracks.end(),
                                        [&](const model::TimelineTrack& t) { return t.id == audioTrackIds_[i]; });
        // A track deleted since the build would play on at full volume without its voice chain.
        if (track == project.tracks.end())
            return refuse("track-mismatch");
        // The input is keyed by the composition's track id, while its settings come from the
        // timeline track found through audioTrackIds_.
        mix->inputs.push_back(trackAudioMixInput(audioTracks[i]->id, *track, project));
    }
    player_->player().setAudioMix(std::move(mix));
    editor_.lastBuiltPreviewFingerprints.audioMix = editor::audioSignature(project);
    spans.endPerfSpan(span, "ok");
    return true;
}

// Builds and validates a new video composition for the current project. The checks come before the
// first change to the player, the tracker or the fingerprints, so a refused swap leaves them
// untouched.
bool LivePreview::hotSwapVideoComposition() {
    editor::EditorPerfSpans& spans = editor_.perfSpans();
    const Uuid span = spans.beginPerfSpan(kHotSwapSpan, "visual", kVisualSwapBudgetMS);
    const auto refuse = [&](std::string_view status) {
        spans.endPerfSpan(span, status);
        return false;
    };
    if (!player_ || !player_->hasCurrentItem() || !composition_)
        return refuse("no-composition");
    if (videoTracks(*composition_).empty())
        return refuse("no-composition");
    const model::TimelineProject& project = editor_.currentProject();
    // The arrangement decides whether the camera clips alternate for their transitions.
    if (editor_.lastBuiltPreviewFingerprints.structural != editor::projectFingerprint(project) ||
        showsClipTransitions(*composition_, project) != clipTransitionTracks(project).has_value())
        return refuse("structural-changed");

    const PreviewVideoBuild build = buildVideoComposition(*composition_);
    // Checked against the full range from zero to the composition's duration, before the player
    // gets it.
    if (!composition::validate(build.videoComposition, *composition_, {MediaTime::zero(), composition_->duration()}))
        return refuse("invalid");
    player_->player().setVideoComposition(
        std::make_shared<const composition::VideoComposition>(build.videoComposition));
    const model::Size renderSize{double(build.videoComposition.renderSize.width),
                                 double(build.videoComposition.renderSize.height)};
    editor_.actualRenderSize().set(renderSize);  // an equal size notifies no one
    // Cleared first, so that a project whose transitions were all removed does not keep the layout
    // of an earlier build.
    tracker_.lastPreviewLayout.reset();
    if (!project.layoutTransitions.empty())
        tracker_.lastPreviewLayout = queries_.effectiveLayoutState(editor_.playback().currentTime().value());
    tracker_.applyBuildEffects(build);
    editor_.previewDrawsCanvas().set(build.drawsCanvas);
    // Recorded only after the swap went through; a refused swap keeps the old signature.
    editor_.lastBuiltPreviewFingerprints.visualStyle = editor::visualSignature(project);
    spans.endPerfSpan(span, "ok");
    return true;
}

}  // namespace glimra::preview
