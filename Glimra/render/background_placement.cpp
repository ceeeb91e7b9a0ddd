/*
 * Turns a background's inset and corner settings into a video rectangle and into instructions that
 * draw a source there. backgroundInset does the arithmetic without limits; the other functions
 * read its result, backgroundContent checking it for layouts and the two instruction builders
 * handing it to a layer. Both builders go through setBackground, which keeps the background and
 * its shadow in step. The handler from placedOnBackground works out the instruction once and then
 * renders each frame with it.
 */
#include "Glimra/render/background_placement.h"

#include <algorithm>
#include <map>
#include <memory>

#include "Glimra/render/multi_track_renderer.h"
#include "Glimra/render/panel_geometry.h"
#include "Glimra/render/shadow_style.h"

namespace glimra::render {

namespace {

// The drawn frame stands as the one source of the instruction.
constexpr composition::TrackId kDrawnFrame = 1;

}  // namespace

BackgroundInset backgroundInset(const model::VideoBackground& background, model::Size canvas) {
    BackgroundInset inset;
    // A 1920 x 1080 canvas with insetPercent 0.1 gets a margin of 108 and a video rectangle of
    // 1704 x 864 at (108, 108).
    inset.bgPad = std::min(canvas.width, canvas.height) * background.insetPercent;
    inset.bgCR = background.insetPercent > 0 ? background.cornerRadius * canvasLengthScale(canvas) : 0;
    inset.videoRect = {{inset.bgPad, inset.bgPad}, {canvas.width - 2 * inset.bgPad, canvas.height - 2 * inset.bgPad}};
    return inset;
}

BackgroundContent backgroundContent(const model::VideoBackground& background, model::Size canvas) {
    const model::Rect whole{{0, 0}, canvas};
    // The comparison is negated so that a NaN inset also gives the whole canvas.
    if (background.style == model::VideoBackground::BackgroundStyle::none || !(background.insetPercent > 0))
        return {whole, 0};
    const BackgroundInset inset = backgroundInset(background, canvas);
    if (!(inset.videoRect.size.width > 1) || !(inset.videoRect.size.height > 1))
        return {whole, 0};
    return {inset.videoRect, clampedCornerRadius(inset.bgCR, inset.videoRect)};
}

void setBackground(GlimraMultiTrackInstruction& instruction, const model::VideoBackground& background,
                   model::Size canvas) {
    instruction.background = background;
    const std::optional<ShadowStyle> shadow = backgroundShadowStyle(background, canvas);
    // Both shadow fields are written even when there is no shadow, so an instruction that had one
    // before does not keep it.
    instruction.panelShadow = shadow.has_value();
    instruction.shadowStyle = shadow.value_or(ShadowStyle{});
}

GlimraMultiTrackInstruction insetOnBackground(MediaTimeRange range, const composition::CompositionTrack& source,
                                              const composition::CompositionTrack* other,
                                              const model::VideoBackground& background, model::Size canvas) {
    const BackgroundInset inset = backgroundInset(background, canvas);
    // At insetPercent 0.5 the shorter side is 0, and beyond that it is negative; such a rectangle
    // is swapped for an empty one before it reaches the layer.
    const bool drawable = inset.videoRect.size.width > 0 && inset.videoRect.size.height > 0;
    std::vector<GlimraMultiTrackInstruction::TrackLayer> layers{{source.id, drawable ? inset.videoRect : model::Rect{},
                                                                 source.preferredTransform, true, inset.bgCR, 1.0,
                                                                 false}};
    if (other)
        layers.push_back({other->id, {}, other->preferredTransform, false, 0, 1.0, false});
    GlimraMultiTrackInstruction instruction(range, std::move(layers), canvas);
    setBackground(instruction, background, canvas);
    return instruction;
}

composition::FrameFilterHandler placedOnBackground(const model::VideoBackground& background, graphics::Frame frosted,
                                                   model::Size renderSize) {
    const BackgroundInset inset = backgroundInset(background, renderSize);
    GlimraMultiTrackInstruction instruction({MediaTime::zero(), MediaTime::fromSeconds(1)},
                                            {{kDrawnFrame, inset.videoRect, {}, false, inset.bgCR, 1.0, false}},
                                            renderSize);
    setBackground(instruction, background, renderSize);
    instruction.frostedBackgroundImage = std::move(frosted);
    // Copies of the handler share this one FrameCaches, which lives as long as the last of them.
    auto caches = std::make_shared<FrameCaches>();
    return [instruction = std::move(instruction), caches](graphics::Frame frame, const MediaTime& time) {
        if (!frame)
            return frame;
        const std::map<composition::TrackId, graphics::Frame> sources{{kDrawnFrame, frame}};
        // Renders into a newly allocated frame of the same size, since the incoming one is still
        // being read as the source.
        Result<graphics::Frame> placed = renderMultiTrackFrame(
            instruction, time, sources, graphics::Frame::allocate(frame.width(), frame.height()), *caches);
        return placed ? std::move(placed.value()) : frame;
    };
}

}  // namespace glimra::render
