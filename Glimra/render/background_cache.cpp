/*
 * Gives output frames their background, painting a still one once and copying its rows from then
 * on. BackgroundCache::prepare paints an animated gradient straight over the frame and finds or
 * makes a kept picture for the other styles; the BackgroundRows it returns then copies, clears or
 * leaves each row. paint runs both steps and spreads the fill over bands of rows, while a caller
 * of prepare has to run fill over all rows itself before the frame is complete.
 */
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
    // cairo_create reports failure through the context's status, not through a null pointer, so
    // the status is checked.
    const std::unique_ptr<cairo_t, CairoDeleter> context(cairo_create(surface.get()));
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        return false;
    if (paintable(background))
        drawBackground(context.get(), frame, *background, frame.width(), frame.height(), time, frosted);
    cairo_surface_flush(surface.get());
    return true;
}

}  // namespace

// A kept picture wins over clear, and with neither the rows stay as they are. The kept picture
// must have the frame's size, which holds because width and height are part of the cache key.
void BackgroundRows::fill(graphics::Frame& frame, int begin, int end) const {
    const size_t bytes = sizeof(uint32_t) * static_cast<size_t>(frame.width());
    for (int y = begin; y < end; ++y) {
        if (kept)
            std::memcpy(frame.row(y), kept.row(y), bytes);
        else if (clear)
            std::memset(frame.row(y), 0, bytes);
    }
}

bool BackgroundCache::paint(graphics::Frame& frame, const std::optional<model::VideoBackground>& background,
                            const MediaTime& time, const graphics::Frame& frosted) {
    const std::optional<BackgroundRows> rows = prepare(frame, background, time, frosted);
    if (!rows)
        return false;
    graphics::parallelFor(frame.height(), kRowsPerBand, [&](int begin, int end) { rows->fill(frame, begin, end); });
    return true;
}

std::optional<BackgroundRows> BackgroundCache::prepare(graphics::Frame& frame,
                                                       const std::optional<model::VideoBackground>& background,
                                                       const MediaTime& time, const graphics::Frame& frosted) {
    frame.makeWritable();
    if (!paintable(background))
        return BackgroundRows{{}, true};
    if (background->style == Style::animatedGradient) {
        if (!paintFresh(frame, background, time, frosted))
            return std::nullopt;
        return BackgroundRows{};
    }
    graphics::Frame picture;
    if (background->style == Style::frostedGlass)
        picture = frosted;
    else if (background->style == Style::wallpaper)
        picture = WallpaperCache::shared().picture(background->customImageRelativePath);
    // A picture counts by the address of its pixels, so a different picture under an unchanged
    // path misses. Without a picture the address is null, so a background kept in that state is
    // not found once there is one.
    const Key key{*background, frame.width(), frame.height(), picture ? picture.row(0) : nullptr};
    if (std::optional<Kept> kept = kept_.find(key))
        return BackgroundRows{kept->painted};
    // Painting goes to a separate frame so that the result can be kept. Failing that, the
    // background goes straight over the output frame, nothing is kept, and the empty
    // BackgroundRows makes fill leave the rows alone.
    graphics::Frame painted = graphics::Frame::allocate(frame.width(), frame.height());
    if (!painted || !paintFresh(painted, background, time, frosted)) {
        if (!paintFresh(frame, background, time, frosted))
            return std::nullopt;
        return BackgroundRows{};
    }
    painted_.fetch_add(1, std::memory_order_relaxed);
    kept_.store(key, Kept{painted, picture});
    return BackgroundRows{painted};
}

int BackgroundCache::paintCount() const {
    return painted_.load(std::memory_order_relaxed);
}

}  // namespace glimra::render
