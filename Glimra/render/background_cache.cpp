#include "Glimra/render/background_cache.h"

#include <cstring>
#include <memory>

#include <cairo.h>

#include "Glimra/render/background_painter.h"
#include "Glimra/render/wallpaper_cache.h"
#include "platform/graphics/cairo_frame.h"
#include "platform/graphics/parallel.h"

namespace glimra::render {
namespace {

using Style = model::VideoBackground::BackgroundStyle;

constexpr int kRowsPerBand = 32;

struct CairoDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

bool paintable(const std::optional<model::VideoBackground>& background) {
    return background && background->style != Style::none;
}

// Clears the frame and paints the background through a drawing context over it; false when none
// can be made.
bool paintFresh(graphics::Frame& frame, const std::optional<model::VideoBackground>& background, const MediaTime& time,
                const graphics::Frame& frosted) {
    frame.clear();
    graphics::CairoSurfacePtr surface = graphics::makeCairoSurface(frame);
    if (!surface || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return false;
    const std::unique_ptr<cairo_t, CairoDeleter> context(cairo_create(surface.get()));
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        return false;
    if (paintable(background))
        drawBackground(context.get(), frame, *background, frame.width(), frame.height(), time, frosted);
    cairo_surface_flush(surface.get());
    return true;
}

// The rows of a frame written by the workers: a band each, so a large frame is not filled by one
// thread while the others wait.
template <typename Row>
void forEachRow(graphics::Frame& frame, Row&& row) {
    const size_t bytes = sizeof(uint32_t) * static_cast<size_t>(frame.width());
    graphics::parallelFor(frame.height(), kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            row(y, frame.row(y), bytes);
    });
}

}  // namespace

bool BackgroundCache::paint(graphics::Frame& frame, const std::optional<model::VideoBackground>& background,
                            const MediaTime& time, const graphics::Frame& frosted) {
    frame.makeWritable();
    if (!paintable(background)) {
        forEachRow(frame, [](int, uint32_t* row, size_t bytes) { std::memset(row, 0, bytes); });
        return true;
    }
    if (background->style == Style::animatedGradient)
        return paintFresh(frame, background, time, frosted);

    graphics::Frame picture;
    if (background->style == Style::frostedGlass)
        picture = frosted;
    else if (background->style == Style::wallpaper)
        picture = WallpaperCache::shared().picture(background->customImageRelativePath);
    const Key key{*background, frame.width(), frame.height(), picture ? picture.row(0) : nullptr};
    std::optional<Kept> kept = kept_.find(key);
    if (!kept) {
        graphics::Frame painted = graphics::Frame::allocate(frame.width(), frame.height());
        if (!painted || !paintFresh(painted, background, time, frosted))
            return paintFresh(frame, background, time, frosted);
        painted_.fetch_add(1, std::memory_order_relaxed);
        kept = Kept{painted, picture};
        kept_.store(key, *kept);
    }
    const graphics::Frame& painted = kept->painted;
    forEachRow(frame, [&](int y, uint32_t* row, size_t bytes) { std::memcpy(row, painted.row(y), bytes); });
    return true;
}

int BackgroundCache::paintCount() const {
    return painted_.load(std::memory_order_relaxed);
}

}  // namespace glimra::render
