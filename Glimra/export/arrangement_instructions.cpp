#include "Glimra/export/arrangement_instructions.h"

#include <algorithm>

#include "Glimra/export/export_track_transforms.h"
#include "Glimra/export/instruction_tiling.h"
#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/track_placement.h"

namespace glimra::exporter {

namespace {

using composition::CompositionTrack;
using model::Rect;
using model::Size;
using Order = model::VideoLayout::StackOrder;

// A panel as wide as fits its band at the picture's aspect ratio, centred in the band.
Rect bandPanel(Size picture, double innerWidth, double margin, double bandTop, double bandHeight) {
    const double aspect = picture.width / std::max(picture.height, 1.0);
    const double width = std::min(innerWidth, bandHeight * aspect);
    const double height = width / std::max(aspect, 0.1);
    return {{margin + (innerWidth - width) / 2, bandTop + (bandHeight - height) / 2}, {width, height}};
}

std::vector<composition::VideoInstruction> wholeSpan(const MediaTime& duration,
                                                     std::vector<composition::LayerInstruction> layers) {
    composition::VideoInstruction instruction = spanInstruction(MediaTime::zero(), duration);
    instruction.layers = std::move(layers);
    return {std::move(instruction)};
}

}  // namespace

composition::VideoInstruction singleTrackInstruction(const CompositionTrack& track, const MediaTimeRange& range,
                                                     Size renderSize) {
    composition::VideoInstruction instruction;
    instruction.timeRange = range;
    instruction.layers.push_back(preview::placedLayer(track.id, renderFillTransform(track, renderSize), range.start));
    return instruction;
}

std::vector<composition::VideoInstruction> buildStackedSingleTrackInstructions(const model::TimelineProject& project,
                                                                               const CompositionTrack& camera,
                                                                               const MediaTime& duration,
                                                                               Size renderSize) {
    const Size picture = displaySize(camera);
    media::AffineTransform transform = camera.preferredTransform;
    if (picture.width > 0 && picture.height > 0) {
        const double W = renderSize.width, H = renderSize.height;
        const double k = std::max(W / picture.width, H / picture.height);
        const double dx = preview::cropOffset(project.layout.cropAlignment, W - picture.width * k);
        transform = preview::scaledAndMoved(camera.preferredTransform, k, dx, (H - picture.height * k) * 0.5);
    }
    return wholeSpan(duration, {preview::placedLayer(camera.id, transform, MediaTime::zero())});
}

std::vector<composition::VideoInstruction> buildStackedInstructions(const model::TimelineProject& project,
                                                                    const CompositionTrack& camera,
                                                                    const CompositionTrack& screen,
                                                                    const MediaTime& duration, Size renderSize) {
    const double W = renderSize.width, H = renderSize.height;
    const double margin = 0.04 * W, gap = 0.02 * H;
    const double innerWidth = W - 2 * margin, available = H - 2 * margin - gap;
    const double ratio = project.layout.stackRatio;
    const bool screenOnTop = project.layout.stackOrder == Order::screenOnTop;
    const double topBand = (screenOnTop ? ratio : 1 - ratio) * available;
    const double bottomBand = (screenOnTop ? 1 - ratio : ratio) * available;
    const CompositionTrack& top = screenOnTop ? screen : camera;
    const CompositionTrack& bottom = screenOnTop ? camera : screen;
    const Rect topPanel = bandPanel(displaySize(top), innerWidth, margin, margin, topBand);
    const Rect bottomPanel = bandPanel(displaySize(bottom), innerWidth, margin, margin + topBand + gap, bottomBand);
    const MediaTime zero = MediaTime::zero();
    return wholeSpan(duration, {preview::placedLayer(bottom.id, aspectFitTransform(bottom, bottomPanel), zero),
                                preview::placedLayer(top.id, aspectFitTransform(top, topPanel), zero)});
}

}  // namespace glimra::exporter
