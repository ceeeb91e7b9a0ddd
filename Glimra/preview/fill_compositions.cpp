#include "Glimra/preview/fill_compositions.h"

#include "Glimra/preview/track_placement.h"

namespace glimra::preview {

namespace {

using composition::CompositionTrack;
using composition::VideoComposition;
using composition::VideoInstruction;

constexpr model::Size kLandscapeFallback{1920, 1080};
constexpr model::Size kPortraitFallback{1080, 1920};

VideoComposition sizedOnly(model::Size render) {
    VideoComposition video;
    video.renderSize = pixelSize(render);
    video.frameDuration = previewFrameDuration();
    return video;
}

bool hasArea(model::Size size) {
    return size.width > 0 && size.height > 0;
}

// The render size a track fills: its oriented size, or 1920 x 1080.
model::Size fillRenderSize(const CompositionTrack& track) {
    const model::Size oriented = orientedSize(track);
    return hasArea(oriented) ? oriented : kLandscapeFallback;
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
    switch (alignment) {
        case model::VideoLayout::CropAlignment::left:
            return 0;
        case model::VideoLayout::CropAlignment::center:
            return free * 0.5;
        case model::VideoLayout::CropAlignment::right:
            return free;
    }
    return free * 0.5;
}

composition::LayerInstruction placedLayer(composition::TrackId track, const media::AffineTransform& transform,
                                          const MediaTime& at, std::optional<float> opacity) {
    composition::LayerInstruction layer(track);
    layer.setTransform(transform, at);
    if (opacity)
        layer.setOpacity(*opacity, at);
    return layer;
}

model::Rect fullscreenInsetRect(model::Size render) {
    const double width = render.width * 0.25, height = render.height * 0.25;
    return {{render.width - width - 16, render.height - height - 16}, {width, height}};
}

PreviewVideoBuild buildSimpleVideoComposition(const PreviewBuildInput& input) {
    const auto tracks = videoTracks(input.composition);
    if (tracks.empty())
        return {sizedOnly(kLandscapeFallback), PanelLayoutChange::keep(), std::nullopt};
    const CompositionTrack& track = *tracks.front();
    const model::Size render = fillRenderSize(track);
    PreviewVideoBuild build{sizedOnly(render), PanelLayoutChange::clear(), std::nullopt};
    build.videoComposition.instructions.push_back(wholeProjectInstruction(
        input.project, {placedLayer(track.id, trackTransform(track, render), MediaTime::zero())}));
    if (input.verbose)
        printLine("✅ Built simple video composition (fill)");
    return build;
}

PreviewVideoBuild buildCropToVerticalComposition(const PreviewBuildInput& input) {
    const auto tracks = videoTracks(input.composition);
    if (tracks.empty())
        return {sizedOnly(kPortraitFallback), PanelLayoutChange::keep(), std::nullopt};
    const CompositionTrack& track = *tracks.front();
    const model::Size oriented = orientedSize(track);
    model::Size render = kPortraitFallback;
    media::AffineTransform transform;  // a track without a usable size shows as stored
    if (hasArea(oriented)) {
        const double w = oriented.width, h = oriented.height;
        render = w < h ? model::Size{w, h} : model::Size{h, w};
        const double k = render.width / w <= render.height / h ? render.height / h : render.width / w;
        transform = scaledAndMoved(track.preferredTransform, k,
                                   cropOffset(input.project.layout.cropAlignment, render.width - w * k),
                                   (render.height - h * k) * 0.5);
    }
    PreviewVideoBuild build{sizedOnly(render), PanelLayoutChange::keep(), std::nullopt};
    build.videoComposition.instructions.push_back(
        wholeProjectInstruction(input.project, {placedLayer(track.id, transform, MediaTime::zero())}));
    if (input.verbose)
        printLine("✅ Built crop-to-vertical composition: " + formatSize(render));
    return build;
}

PreviewVideoBuild buildFullscreenTwoTrackComposition(const PreviewBuildInput& input,
                                                     model::VideoLayout::StackOrder order, bool showPiP) {
    const auto tracks = videoTracks(input.composition);
    if (tracks.size() < 2)
        return buildSimpleVideoComposition(input);
    const bool cameraFills = order == model::VideoLayout::StackOrder::cameraOnTop;
    const CompositionTrack& primary = *tracks[cameraFills ? 0 : 1];
    const CompositionTrack& secondary = *tracks[cameraFills ? 1 : 0];
    const model::Size render = fillRenderSize(primary);
    const MediaTime zero = MediaTime::zero();

    std::vector<composition::LayerInstruction> layers;
    const auto full = placedLayer(primary.id, trackTransform(primary, render), zero);
    if (showPiP) {
        const auto inset =
            fillTransform(secondary.preferredTransform, orientedSize(secondary), fullscreenInsetRect(render));
        layers = {placedLayer(secondary.id, inset, zero), full};
    } else {
        composition::LayerInstruction hidden(secondary.id);
        hidden.setOpacity(0.0f, zero);
        layers = {full, hidden};
    }
    PreviewVideoBuild build{sizedOnly(render), PanelLayoutChange::clear(), std::nullopt};
    build.videoComposition.instructions.push_back(wholeProjectInstruction(input.project, std::move(layers)));
    return build;
}

}  // namespace glimra::preview
