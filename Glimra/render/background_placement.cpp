#include "Glimra/render/background_placement.h"

#include <map>
#include <memory>

#include "Glimra/render/multi_track_renderer.h"

namespace glimra::render {

namespace {

// The drawn frame stands as the one source of the instruction.
constexpr composition::TrackId kDrawnFrame = 1;

}  // namespace

composition::FrameFilterHandler placedOnBackground(const model::VideoBackground& background, const model::Rect& inset,
                                                   double cornerRadius, graphics::Frame frosted,
                                                   model::Size renderSize) {
    GlimraMultiTrackInstruction instruction({MediaTime::zero(), MediaTime::fromSeconds(1)},
                                            {{kDrawnFrame, inset, {}, false, cornerRadius, 1.0, false}}, renderSize);
    instruction.background = background;
    instruction.frostedBackgroundImage = std::move(frosted);
    auto caches = std::make_shared<FrameCaches>();
    return [instruction = std::move(instruction), caches](graphics::Frame frame, const MediaTime& time) {
        if (!frame)
            return frame;
        const std::map<composition::TrackId, graphics::Frame> sources{{kDrawnFrame, frame}};
        Result<graphics::Frame> placed = renderMultiTrackFrame(
            instruction, time, sources, graphics::Frame::allocate(frame.width(), frame.height()), *caches);
        return placed ? std::move(placed.value()) : frame;
    };
}

}  // namespace glimra::render
