/*
 * Plans the pixel size of an export from the quality's frame and the longest source side, and
 * tells when the sources made it smaller than the quality asks for.
 */
#include "Glimra/render/canvas_render_size.h"

#include <algorithm>

#include "Glimra/render/even_render_dimension.h"

namespace glimra::render {

double largestSourceSide(const std::vector<model::Size>& sources) {
    double largest = 0;
    for (const model::Size& source : sources)
        largest = std::max({largest, source.width, source.height});
    return largest;
}

model::Size plannedRenderSize(const std::vector<model::Size>& sources, model::VideoQuality quality,
                              model::CanvasOrientation canvas) {
    const model::Size base = model::frameSize(quality);
    const double sourceSide = largestSourceSide(sources);
    const double longSide = sourceSide < base.width ? sourceSide : base.width;
    // Sources reaching 1280 at a 1920 x 1080 quality give 1280 and 1280 * 1080 / 1920 = 720; the
    // floor of 1 prevents a division by zero.
    const double shortSide = longSide * base.height / std::max(base.width, 1.0);
    const bool horizontal = canvas == model::CanvasOrientation::horizontal;
    return {std::max(2.0, evenRenderDimension(horizontal ? longSide : shortSide)),
            std::max(2.0, evenRenderDimension(horizontal ? shortSide : longSide))};
}

bool isBelowQuality(model::Size renderSize, model::VideoQuality quality) {
    const model::Size base = model::frameSize(quality);
    // The quality's width is rounded the same way, so rounding alone does not count as a loss.
    return std::max(renderSize.width, renderSize.height) < evenRenderDimension(base.width);
}

}  // namespace glimra::render
