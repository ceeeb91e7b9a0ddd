/*
 * Builds compositions that hold one instruction over the whole project, with a constant transform
 * for each track shown. A builder takes the canvas and the video tracks from the input, works out
 * how each track covers its rectangle, wraps that in a layer and adds the instruction to a
 * composition that so far has only its size and frame duration. The two-track builder falls back
 * to the simple one when a track is lacking. The placement helpers keep no state and depend only
 * on their arguments.
 */
#include "Glimra/preview/fill_compositions.h"

#include <algorithm>
#include <cmath>

#include "Glimra/preview/track_placement.h"

namespace glimra::preview {

namespace {

using composition::CompositionTrack;
using composition::VideoComposition;
using composition::VideoInstruction;

// The start of each builder's result, and the whole result when there is no video track: with no
// instructions, no layer refers to a missing track.
VideoComposition sizedOnly(model::Size render) {
    VideoComposition video;
    video.renderSize = pixelSize(render);
    video.frameDuration = previewFrameDuration();
    return video;
}

bool hasArea(model::Size size) {
    return size.width > 0 && size.height > 0;
}

VideoInstruction wholeProjectInstruction(const model::TimelineProject& project,
                                         std::vector<composition::LayerInstruction> layers) {
    VideoInstruction instruction;
    instruction.timeRange = wholeProjectRange(project);
    instruction.layers = std::move(layers);
    return instruction;
}

}  // namespace

double cropOffset(model::VideoLayout::CropAlignment alignment, double free) {
    // A picture scaled to 1920 wide on a 1080 wide frame has free = -840, so the offsets are 0 for
    // left, -420 for center and -840 for right.
    switch (alignment) {
        case model::VideoLayout::CropAlignment::left:
            return 0;
        case model::VideoLayout::CropAlignment::center:
            return free * 0.5;
        case model::VideoLayout::CropAlignment::right:
            return free;
    }
    // Reached only by a value outside the enumeration, which is treated as center.
    return free * 0.5;
}

composition::LayerInstruction placedLayer(composition::TrackId track, const media::AffineTransform& transform,
                                          const MediaTime& at, std::optional<float> opacity) {
    composition::LayerInstruction layer(track);
    layer.setTransform(transform, at);
    // Without a given opacity none is set, and the layer keeps the one it was constructed with.
    if (opacity)
        layer.setOpacity(*opacity, at);
    return layer;
}

model::Rect fullscreenInsetRect(model::Size render) {
    // A frame of 1920 x 1080 gives an inset of 480 x 270 at (1424, 794). The inset has the frame's
    // proportions, while the margin stays 16 whatever the frame's size.
    const double width = render.width * 0.25, height = render.height * 0.25;
    return {{render.width - width - 16, render.height - height - 16}, {width, height}};
}

media::AffineTransform alignedFillTransform(const media::AffineTransform& preferred, model::Size oriented,
                                            model::Size canvas, model::VideoLayout::CropAlignment alignment) {
    if (!hasArea(oriented))
        return preferred;
    // The larger ratio covers both directions; the smaller would leave bars. A 1920 x 1080 picture
    // on a 1080 x 1920 canvas gets k = max(0.5625, 1.778) = 1.778 and becomes about 3413 wide, so
    // free is about -2333 and center moves it by about -1167.
    const double k = std::max(canvas.width / oriented.width, canvas.height / oriented.height);
    // Dividing by a tiny side can overflow to infinity, which would spoil the whole transform.
    if (!std::isfinite(k))
        return preferred;
    // Alignment matters only when the height decides k. When the width does, free is 0 and the
    // picture is cut equally at top and bottom.
    return scaledAndMoved(preferred, k, cropOffset(alignment, canvas.width - oriented.width * k),
                          (canvas.height - oriented.height * k) * 0.5);
}

PreviewVideoBuild buildSimpleVideoComposition(const PreviewBuildInput& input) {
    const model::Size canvas = previewCanvas(input);
    const auto tracks = videoTracks(input.composition);
    if (tracks.empty())
        return {sizedOnly(canvas), PanelLayoutChange::keep(), std::nullopt};
    const CompositionTrack& track = *tracks.front();
    PreviewVideoBuild build{sizedOnly(canvas), PanelLayoutChange::clear(), std::nullopt};
    build.videoComposition.instructions.push_back(wholeProjectInstruction(
        input.project, {placedLayer(track.id, trackTransform(track, canvas), MediaTime::zero())}));
    if (input.verbose)
        printLine("✅ Built simple video composition (fill)");
    return build;
}

PreviewVideoBuild buildCropToVerticalComposition(const PreviewBuildInput& input) {
    const model::Size canvas = previewCanvas(input);
    const auto tracks = videoTracks(input.composition);
    if (tracks.empty())
        return {sizedOnly(canvas), PanelLayoutChange::keep(), std::nullopt};
    const CompositionTrack& track = *tracks.front();
    const media::AffineTransform transform =
        alignedFillTransform(track.preferredTransform, orientedSize(track), canvas, input.project.layout.cropAlignment);
    PreviewVideoBuild build{sizedOnly(canvas), PanelLayoutChange::keep(), std::nullopt};
    build.videoComposition.instructions.push_back(
        wholeProjectInstruction(input.project, {placedLayer(track.id, transform, MediaTime::zero())}));
    if (input.verbose)
        printLine("✅ Built crop-to-vertical composition: " + formatSize(canvas));
    return build;
}

PreviewVideoBuild buildFullscreenTwoTrackComposition(const PreviewBuildInput& input,
                                                     model::VideoLayout::StackOrder order, bool showPiP) {
    const auto tracks = videoTracks(input.composition);
    if (tracks.size() < 2)
        return buildSimpleVideoComposition(input);
    const bool cameraFills = order == model::VideoLayout::StackOrder::cameraOnTop;
    // Only the first two tracks take part, in opposite roles; a third would get no layer.
    const CompositionTrack& primary = *tracks[cameraFills ? 0 : 1];
    const CompositionTrack& secondary = *tracks[cameraFills ? 1 : 0];
    const model::Size render = previewCanvas(input);
    const MediaTime zero = MediaTime::zero();

    std::vector<composition::LayerInstruction> layers;
    const auto full = placedLayer(primary.id, trackTransform(primary, render), zero);
    if (showPiP) {
        const auto inset =
            fillTransform(secondary.preferredTransform, orientedSize(secondary), fullscreenInsetRect(render));
        // The inset is listed first because earlier layers lie over later ones; in the other order
        // the full-frame track would cover it.
        layers = {placedLayer(secondary.id, inset, zero), full};
    } else {
        // The second track keeps a layer but is transparent from time zero on.
        composition::LayerInstruction hidden(secondary.id);
        hidden.setOpacity(0.0f, zero);
        layers = {full, hidden};
    }
    PreviewVideoBuild build{sizedOnly(render), PanelLayoutChange::clear(), std::nullopt};
    build.videoComposition.instructions.push_back(wholeProjectInstruction(input.project, std::move(layers)));
    return build;
}

}  // namespace glimra::preview
