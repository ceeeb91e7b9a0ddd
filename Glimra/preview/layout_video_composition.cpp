/*
 * Chooses how the preview is drawn by testing the special cases first. Camera clips with
 * transitions, then picture-in-picture segments, return a build of their own at once. Otherwise
 * the layout state, read from the project or asked of the editor at the playhead, and the number
 * of video tracks select a builder. A single-source result is then either redrawn inset on the
 * background, which carries the look and effects in its instruction, or given a filter handler for
 * them.
 */
#include "Glimra/preview/layout_video_composition.h"

#include "Glimra/preview/clip_transition_instructions.h"
#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/panel_compositions.h"
#include "Glimra/preview/pip_preview_composition.h"
#include "Glimra/preview/preview_media_composition.h"
#include "Glimra/preview/track_placement.h"
#include "Glimra/render/background_placement.h"
#include "platform/foundation/enum_strings.h"

namespace glimra::preview {

namespace {

using Mode = model::VideoLayout::LayoutMode;

model::LayoutState layoutInForce(const PreviewBuildInput& input) {
    const model::TimelineProject& project = input.project;
    // Without transitions the layout is the same at all times, so the state comes straight from
    // the project and the playhead plays no part.
    if (project.layoutTransitions.empty())
        return {model::layoutMode(project.layout.arrangement), project.layout.stackRatio, project.layout.stackOrder,
                true};
    // This state is the one at the playhead only; a playhead on the other side of a transition can
    // lead to another builder.
    const model::LayoutState state = input.queries.effectiveLayoutState(input.playheadTime);
    if (input.verbose) {
        printLine("🎬 Transitions present (" + std::to_string(project.layoutTransitions.size()) +
                  "): effective=" + std::string(state.displayName()) + " at t=" + formatSeconds(input.playheadTime));
    }
    return state;
}

void printBuilding(const model::LayoutState& state) {
    switch (state.mode) {
        case Mode::fullscreen:
            printLine(std::string("🎬 Building FULLSCREEN composition (showPiP=") + (state.showPiP ? "true" : "false") +
                      ", stackOrder=" + std::string(enumToString(state.stackOrder)) + ")");
            break;
        case Mode::sideBySide:
            printLine("🎬 Building SIDE-BY-SIDE composition");
            break;
        case Mode::vertical:
            printLine("🎬 Building VERTICAL composition");
            break;
    }
}

PreviewVideoBuild buildFor(const PreviewBuildInput& input, const model::LayoutState& state, size_t trackCount) {
    // The builders for two sources are chosen only when both exist. With one track, side by side
    // falls back to the centred fill and vertical to the crop that follows the project's
    // alignment.
    const bool twoTracks = trackCount >= 2;
    switch (state.mode) {
        case Mode::fullscreen:
            // Stack order and inset count only when the project has layout transitions. A
            // fullscreen project without them shows its first track alone, even if a second one
            // exists.
            if (!input.project.layoutTransitions.empty() && twoTracks)
                return buildFullscreenTwoTrackComposition(input, state.stackOrder, state.showPiP);
            return buildSimpleVideoComposition(input);
        case Mode::sideBySide:
            return twoTracks ? buildSideBySideComposition(input) : buildSimpleVideoComposition(input);
        case Mode::vertical:
            return twoTracks ? buildVerticalComposition(input) : buildCropToVerticalComposition(input);
    }
    // Reached only by a mode outside the enumeration.
    return buildSimpleVideoComposition(input);
}

// The first track alone inset on the background, on the canvas the build chose, drawn by the
// compositor as the export draws a single source on a background.
void setInsetOnBackgroundForm(PreviewVideoBuild& build, const PreviewBuildInput& input) {
    const model::TimelineProject& project = input.project;
    // The list must not be empty, since its first track is read without a test; the caller checks
    // the track count before calling.
    const auto tracks = videoTracks(input.composition);
    const model::Size canvas = sizeOf(build.videoComposition.renderSize);
    render::GlimraMultiTrackInstruction instruction = render::insetOnBackground(
        wholeProjectRange(project), *tracks[0], tracks.size() > 1 ? tracks[1] : nullptr, project.background, canvas);
    // Without a filter id the instruction keeps its initial filter, while intensity and effects
    // are still set, so effects work without a film look.
    if (project.cinematicFilterId)
        instruction.cinematicFilter = render::cinematicFilterById(*project.cinematicFilterId);
    instruction.filterIntensity = project.filterIntensity;
    instruction.renderQuality = render::FilterRenderQuality::realtimePreview;
    instruction.activeEffects = project.effectSegments;
    setCompositorForm(build, input, {std::move(instruction)}, canvas);
    if (input.verbose)
        printLine("🎬 Single source inset on the " + std::string(enumToString(project.background.style)) +
                  " background, canvas " + formatSize(canvas));
}

// The per-frame film look and effects of a source drawn without the compositor, when either is set.
void addLookAndEffects(PreviewVideoBuild& build, const PreviewBuildInput& input) {
    const model::TimelineProject& project = input.project;
    const bool filtered = project.cinematicFilterId.has_value() || !project.effectSegments.empty();
    // Effects alone are enough to need a handler, and it then receives an empty filter. When no
    // factory was supplied the picture stays unfiltered.
    if (!filtered || !input.filterHandlerFactory)
        return;
    std::optional<render::CinematicFilter> filter;
    if (project.cinematicFilterId)
        filter = render::cinematicFilterById(*project.cinematicFilterId);
    build.videoComposition.filterHandler = input.filterHandlerFactory(
        filter, project.filterIntensity, project.effectSegments, render::FilterRenderQuality::realtimePreview);
}

// The camera clips with their ramps over the whole project, on the canvas.
PreviewVideoBuild buildClipTransitionComposition(const PreviewBuildInput& input, const ClipTransitionTracks& tracks) {
    const model::Size canvas = previewCanvas(input);
    PreviewVideoBuild build;
    build.panelLayout = PanelLayoutChange::clear();
    build.videoComposition.renderSize = pixelSize(canvas);
    build.videoComposition.frameDuration = previewFrameDuration();
    // Both tracks are dereferenced without a test, so this may run only after showsClipTransitions
    // has returned true for the same composition and project.
    build.videoComposition.instructions =
        buildClipTransitionInstructions(*input.composition.track(tracks.first), *input.composition.track(tracks.second),
                                        tracks.clips, canvas, wholeProjectRange(input.project).duration);
    addLookAndEffects(build, input);
    if (input.verbose)
        printLine("🎬 Clip transitions: " + std::to_string(tracks.clips.size()) + " clips on two tracks");
    return build;
}

}  // namespace

bool showsClipTransitions(const composition::Composition& composition, const model::TimelineProject& project) {
    // The project's clips alone do not decide: the composition at hand must also hold both
    // alternating tracks, because the build reads them directly.
    const std::optional<ClipTransitionTracks> tracks = clipTransitionTracks(project);
    return tracks && composition.track(tracks->first) && composition.track(tracks->second);
}

PreviewVideoBuild buildLayoutVideoComposition(const PreviewBuildInput& input) {
    const model::TimelineProject& project = input.project;
    // This comes before the picture-in-picture test, so a project with both shows the clip
    // transitions. The second lookup can be dereferenced because the test has just found a value
    // for the same project.
    if (showsClipTransitions(input.composition, project))
        return buildClipTransitionComposition(input, *clipTransitionTracks(project));
    const size_t trackCount = videoTracks(input.composition).size();
    // Outside its segments picture in picture shows the arrangement (and the transitions) the user
    // chose, as the export does.
    if (project.pipOverlayEnabled && !project.pipSegments.empty() && trackCount >= 2)
        return buildPiPOverLayoutSegments(input);
    const model::LayoutState state = layoutInForce(input);
    if (input.verbose)
        printBuilding(state);
    PreviewVideoBuild build = buildFor(input, state, trackCount);

    // Fullscreen counts as a single source whatever the number of tracks, and so does each mode
    // with fewer than two. A vertical project with one track is cropped by buildFor and still
    // counts as single here, so it can be inset on a background.
    const bool singleSource = state.mode == Mode::fullscreen || trackCount < 2;
    if (singleSource && project.background.style != model::VideoBackground::BackgroundStyle::none &&
        !build.drawsCanvas && trackCount > 0) {
        // Returns without addLookAndEffects, because the instruction already carries the filter
        // and effects and a handler would be a second place for them.
        setInsetOnBackgroundForm(build, input);
        return build;
    }
    // Two-track side-by-side and vertical builds are returned as their builders left them, with no
    // handler added here.
    if (singleSource)
        addLookAndEffects(build, input);
    return build;
}

}  // namespace glimra::preview
