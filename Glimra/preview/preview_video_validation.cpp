/*
 * Puts a build through the composition check and, when it fails, tries plainer forms in turn. A
 * fill composition made from the same input is checked in the same way, and the last resort, a
 * result with no video composition, needs no check. Each outcome carries its own render size and
 * panel change, so the picture and the overlay are replaced together. The handler put on the fill
 * composition keeps its own copies of the look and layers, so drawing a frame does not read the
 * project.
 */
#include "Glimra/preview/preview_video_validation.h"

#include <cmath>
#include <string>
#include <utility>

#include "Glimra/preview/fill_compositions.h"
#include "Glimra/render/recipe_renderer.h"

namespace glimra::preview {

namespace {

std::string boolText(bool value) {
    return value ? "true" : "false";
}

std::string rangeText(const MediaTimeRange& range) {
    // A range from 0 to 12.5 seconds prints as "0.0–12.5s".
    return formatNumber(range.start.seconds()) + "\u2013" + formatNumber(range.end().seconds()) + "s";
}

std::string trackIdsText(const std::vector<composition::TrackId>& ids) {
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i ? ", " : "") + std::to_string(ids[i]);
    return text + "]";
}

model::Size sizeOf(media::PixelSize size) {
    return {double(size.width), double(size.height)};
}

void printDiagnostics(const PreviewBuildInput& input, const PreviewVideoBuild& build) {
    const model::TimelineProject& project = input.project;
    const composition::VideoComposition& video = build.videoComposition;
    printLine("🎬 PREVIEW BUILD: transitions=" + boolText(!project.layoutTransitions.empty()) + ", filter=" +
              project.cinematicFilterId.value_or("nil") + ", intensity=" + formatNumber(project.filterIntensity) +
              ", customCompositor=" + boolText(video.hasCustomCompositor()) +
              ", instructions=" + std::to_string(video.instructions.size()));
    const std::vector<const composition::CompositionTrack*> tracks = videoTracks(input.composition);
    printLine("🔍 VALIDATION: compositionDuration=" + formatNumber(input.composition.duration().seconds()) +
              "s, videoTracks=" + std::to_string(tracks.size()) + ", renderSize=" +
              formatSize(sizeOf(video.renderSize)) + ", instructions=" + std::to_string(video.instructions.size()));
    for (size_t i = 0; i < tracks.size(); ++i) {
        const composition::CompositionTrack& track = *tracks[i];
        // The track's start is where its first segment lands in the composition, which may be
        // later than zero; a track without segments is shown as starting at zero.
        const MediaTime start = track.segments.empty() ? MediaTime::zero() : track.segments.front().targetStart;
        printLine("🔍   track[" + std::to_string(i) + "]: trackID=" + std::to_string(track.id) + ", timeRange=" +
                  rangeText({start, track.end() - start}) + ", naturalSize=" + formatSize(sizeOf(track.naturalSize)));
    }
    for (size_t i = 0; i < video.instructions.size(); ++i) {
        // The compositor forms keep their own instruction beside each platform one, in order.
        std::vector<composition::TrackId> required;
        bool hasTransition = false;
        // Plain forms leave the multi-track list empty, so the index is tested first; their
        // instructions then print "[]" and no transition.
        if (i < build.multiTrackInstructions.size()) {
            const render::GlimraMultiTrackInstruction& multi = build.multiTrackInstructions[i];
            required = multi.requiredSourceTrackIDs.value_or(std::vector<composition::TrackId>{});
            hasTransition = multi.transitionToLayers.has_value();
        }
        printLine("🔍   instruction[" + std::to_string(i) +
                  "]: timeRange=" + rangeText(video.instructions[i].timeRange) +
                  ", requiredTrackIDs=" + trackIdsText(required) + ", hasTransition=" + boolText(hasTransition));
    }
}

bool isValid(const composition::VideoComposition& video, const composition::Composition& composition) {
    // Keeps only the verdict and drops the reason, which is enough for the fallback, as its
    // failure is logged without one.
    return static_cast<bool>(composition::validate(video, composition, {MediaTime::zero(), composition.duration()}));
}

// The fill composition, with the look and the filter layers put back when either is set.
PreviewVideoBuild makeFallback(const PreviewBuildInput& input) {
    PreviewVideoBuild fallback = buildSimpleVideoComposition(input);
    const model::TimelineProject& project = input.project;
    std::optional<render::CinematicFilter> filter;
    // An identifier the catalogue does not know leaves the filter empty, just as if no look were
    // set.
    if (project.cinematicFilterId)
        filter = render::cinematicFilterById(*project.cinematicFilterId);
    bool hasFilterLayer = false;
    // Any layer of the filter kind counts, whatever its times or identifier; the handler decides
    // for each frame whether it applies.
    for (const model::EffectSegment& segment : project.effectSegments)
        hasFilterLayer = hasFilterLayer || segment.effectType == model::EffectType::filter;
    if (filter || hasFilterLayer) {
        // The whole effect list is handed over, since the handler itself skips the other kinds.
        // Without a look or a filter layer no handler is set here, and this step adds no per-frame
        // work.
        fallback.videoComposition.filterHandler =
            makeFallbackFilterHandler(filter, project.filterIntensity, project.effectSegments);
        if (input.verbose)
            printLine("🎨 Re-applied filter to fallback composition via CIFilter pipeline");
    }
    return fallback;
}

}  // namespace

ValidatedVideoComposition validatePreviewVideoComposition(const PreviewBuildInput& input,
                                                          const PreviewVideoBuild& build) {
    if (input.verbose)
        printDiagnostics(input, build);
    // The range runs from zero to the composition's duration, not the project's, and isValid uses
    // the same range for the fallback. The result is kept because its reason is logged on failure.
    const composition::ValidationResult checked = composition::validate(
        build.videoComposition, input.composition, {MediaTime::zero(), input.composition.duration()});
    // The build is const, so its composition is copied here, with the panel change and sizes that
    // belong to it.
    if (checked)
        return {build.videoComposition, sizeOf(build.videoComposition.renderSize), build.panelLayout,
                build.previewSizes, build.drawsCanvas};
    if (input.verbose) {
        printLine("🔍 VALIDATION ERROR: " + checked.reason);
        printLine("⚠️ Preview videoComposition invalid, falling back to simple composition");
    }
    PreviewVideoBuild fallback = makeFallback(input);
    if (isValid(fallback.videoComposition, input.composition)) {
        // The size is read before the composition is moved out on the next line. The builder's own
        // sizes are dropped, as they describe the rejected form, and drawsCanvas keeps its default
        // of false.
        const model::Size size = sizeOf(fallback.videoComposition.renderSize);
        return {std::move(fallback.videoComposition), size, fallback.panelLayout, std::nullopt};
    }
    if (input.verbose)
        printLine("❌ Fallback videoComposition still invalid, using raw composition playback");
    return {std::nullopt, rawRenderSize(input.composition), PanelLayoutChange::clear(), std::nullopt};
}

composition::FrameFilterHandler makeFallbackFilterHandler(std::optional<render::CinematicFilter> filter,
                                                          float intensity, std::vector<model::EffectSegment> effects) {
    // The lambda is not mutable, so the captured look and layers are only read, and each call
    // builds a recipe of its own. That lets frames be drawn at the same time without a lock; state
    // added to the captures would need one.
    return [filter = std::move(filter), intensity, effects = std::move(effects)](graphics::Frame frame,
                                                                                 const MediaTime& time) {
        const double t = time.seconds();
        constexpr auto quality = render::FilterRenderQuality::realtimePreview;
        render::ImageRecipe recipe = render::ImageRecipe::forFrame(frame);
        // The project's look goes into the recipe first, and each layer is then applied on top of
        // the result so far, so changing the order can change the picture.
        if (filter)
            recipe = filter->applyCinematicFilter(std::move(recipe), quality, intensity);
        for (const model::EffectSegment& segment : effects) {
            if (segment.effectType != model::EffectType::filter || !segment.filterId)
                continue;
            // With layers at 0 to 2 s and 2 to 4 s, the frame at exactly 2 s gets only the second
            // one, so adjoining layers never stack at their seam.
            if (!(segment.startTime <= t && t < segment.endTime))
                continue;
            if (const std::optional<render::CinematicFilter> look = render::cinematicFilterById(*segment.filterId))
                recipe = look->applyCinematicFilter(std::move(recipe), quality, segment.filterIntensity);
        }
        // Looks only add to the recipe until this point, and drawing happens once for all of them.
        // A recipe without stages skips rendering, and the frame goes back as it came.
        if (!recipe.stages.empty())
            render::renderRecipe(recipe, frame);
        return frame;
    };
}

model::Size rawRenderSize(const composition::Composition& composition) {
    const std::vector<const composition::CompositionTrack*> tracks = videoTracks(composition);
    if (tracks.empty())
        return {1920, 1080};
    const composition::CompositionTrack& track = *tracks.front();
    // A quarter turn makes a 1920 x 1080 track play at 1080 x 1920. The absolute values below drop
    // any negative sign, so that a turn or a mirror never yields a negative side.
    const media::PixelSize turned = track.preferredTransform.appliedTo(track.naturalSize);
    if (turned.width == 0 || turned.height == 0)
        return {std::abs(double(track.naturalSize.width)), std::abs(double(track.naturalSize.height))};
    return {std::abs(double(turned.width)), std::abs(double(turned.height))};
}

}  // namespace glimra::preview
