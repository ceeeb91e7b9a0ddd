#include "Glimra/render/export_background_layers.h"

#include <algorithm>
#include <string>

#include "platform/composition/image_generator.h"
#include "platform/graphics/image_ops.h"

namespace glimra::render {
namespace {

class VideoBackgroundRendererCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "VideoBackgroundRenderer"; }
    std::string message(int code) const override {
        switch (static_cast<VideoBackgroundRendererError>(code)) {
            case VideoBackgroundRendererError::renderFailed:
                return "Failed to render blurred frame";
        }
        return "Unknown background renderer error";
    }
};

}  // namespace

const std::error_category& videoBackgroundRendererCategory() {
    static const VideoBackgroundRendererCategory category;
    return category;
}

Error videoBackgroundRendererError(VideoBackgroundRendererError code) {
    const std::error_code error(static_cast<int>(code), videoBackgroundRendererCategory());
    return Error{error.message(), error};
}

double animatedGradientPeriod(model::VideoBackground::AnimatedGradientSpeed speed) {
    switch (speed) {
        case model::VideoBackground::AnimatedGradientSpeed::slow:
            return 12.0;
        case model::VideoBackground::AnimatedGradientSpeed::fast:
            return 5.0;
        case model::VideoBackground::AnimatedGradientSpeed::medium:
            break;
    }
    return 8.0;
}

Layer makeBackgroundLayer(const model::VideoBackground&, double width, double height) {
    return Layer::make("background", {0, 0, width, height});
}

std::optional<Layer> makeParticleEmitterLayer(const model::VideoBackground&, double, double, uint32_t) {
    return std::nullopt;
}

graphics::Frame makeBokehParticleImage(graphics::Color, int) {
    return {};
}

graphics::Frame makeDustParticleImage(graphics::Color, int) {
    return {};
}

graphics::Frame makeStarParticleImage(graphics::Color, int) {
    return {};
}

Result<graphics::Frame> makeBlurredFrameImage(std::shared_ptr<const composition::Composition> asset,
                                              const MediaTime& time, double radius, int width, int height,
                                              std::shared_ptr<composition::MediaSources> sources) {
    const Error failed = videoBackgroundRendererError(VideoBackgroundRendererError::renderFailed);
    if (width <= 0 || height <= 0 || !asset)
        return failed;
    composition::ImageGenerator generator(std::move(asset), nullptr, std::move(sources));
    Result<graphics::Frame> still = generator.imageAt(time, {width, height});
    if (!still)
        return still.error();
    graphics::Frame blurred = std::move(*still);
    if (!blurred || blurred.width() <= 0 || blurred.height() <= 0)
        return failed;
    // Nothing lies beyond the still's edges, so the blur fades them out; the result keeps the
    // still's own extent.
    graphics::gaussianBlur(blurred, static_cast<float>(std::max(radius, 0.0)), graphics::EdgeMode::kTransparent);

    // Aspect fill anchored at the bottom-left corner: what overflows goes at the right or the top.
    const double scale = std::max(double(width) / blurred.width(), double(height) / blurred.height());
    const graphics::AffineTransform fill{scale, 0, 0, scale, 0, height - scale * blurred.height()};
    graphics::Frame output = graphics::transform(blurred, fill, width, height, graphics::EdgeMode::kClamp);
    if (!output)
        return failed;
    return output;
}

}  // namespace glimra::render
