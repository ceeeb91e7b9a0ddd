/*
 * Builds the factors of a vignette once per frame size and setting, and multiplies rows of pixels
 * by them. vignetteQuarter looks in a small shared cache first; on a miss it computes the top-left
 * quarter on parallel threads, stores it and hands out shared ownership, so a quarter in use
 * outlives its place in the cache. scaleColour then reads a quarter's row forwards for the left
 * part of a frame row and backwards for the mirrored rest.
 */
#include "Glimra/render/row_vignette.h"

#include <cmath>

#include "Glimra/render/locked_lru_cache.h"
#include "platform/graphics/parallel.h"

namespace glimra::render::detail {

namespace {

// Vignette factor quarters kept for reuse (frame sizes and vignettes met lately).
constexpr size_t kVignetteQuarters = 4;

struct VignetteKey {
    int width = 0;
    int height = 0;
    VignetteArguments arguments;
    bool operator==(const VignetteKey& other) const {
        return width == other.width && height == other.height && arguments.intensity == other.arguments.intensity &&
               arguments.radius == other.arguments.radius && arguments.softness == other.arguments.softness;
    }
};

// Never destroyed: render threads may outlive statics.
LockedLruCache<VignetteKey, std::shared_ptr<const VignetteQuarter>>& vignetteQuarters() {
    static auto* cache = new LockedLruCache<VignetteKey, std::shared_ptr<const VignetteQuarter>>(kVignetteQuarters);
    return *cache;
}

}  // namespace

// The lookup and the store are separate calls, so two threads that miss on the same key each
// compute the quarter; both get the same factors.
std::shared_ptr<const VignetteQuarter> vignetteQuarter(const VignetteArguments& arguments, int width, int height) {
    const VignetteKey key{width, height, arguments};
    if (auto cached = vignetteQuarters().find(key))
        return *cached;
    auto quarter = std::make_shared<VignetteQuarter>();
    // Rounding up keeps the middle column and row of odd sizes: a width of 5 gives 3, a width of 4
    // gives 2.
    quarter->width = (width + 1) / 2;
    quarter->height = (height + 1) / 2;
    quarter->factors.resize(static_cast<size_t>(quarter->width) * quarter->height);
    graphics::parallelFor(quarter->height, 16, [&](int begin, int end) {
        // vignetteFactors fills a row of the full width, of which only the left part is kept. Each
        // chunk has its own scratch row and writes its own rows of the factors, so the chunks need
        // no lock.
        std::vector<float> row(static_cast<size_t>(width));
        for (int y = begin; y < end; ++y) {
            graphics::vignetteFactors(width, height, y, arguments.intensity, arguments.radius, arguments.softness,
                                      row.data());
            std::copy(row.begin(), row.begin() + quarter->width,
                      quarter->factors.begin() + static_cast<ptrdiff_t>(y) * quarter->width);
        }
    });
    vignetteQuarters().store(key, quarter);
    return quarter;
}

// Each pair is read before it is written, so out may be in itself, as VignetteStep passes it.
GLIMRA_WIDE_VECTORS void scaleColour(const float* in, const float* factors, bool backwards, float* out, int count) {
    const auto scalePair = [&](int x, const Eight& f) {
        const Eight& v = eightAt(in + 4 * x);
        eightAt(out + 4 * x) = GLIMRA_COLOUR_THEN_ALPHA(v * f, v);
    };
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        if (backwards) {
            // The four factors end at factors[-x], so the lanes are taken from last to first: at x
            // = 0 the load covers factors[-3] to factors[0], and pixel 0 takes lane 3, pixel 1
            // lane 2.
            const Quad four = loadQuad(factors - x - 3);
            scalePair(x, __builtin_shufflevector(four, four, 3, 3, 3, 3, 2, 2, 2, 2));
            scalePair(x + 2, __builtin_shufflevector(four, four, 1, 1, 1, 1, 0, 0, 0, 0));
        } else {
            const Quad four = loadQuad(factors + x);
            scalePair(x, __builtin_shufflevector(four, four, 0, 0, 0, 0, 1, 1, 1, 1));
            scalePair(x + 2, __builtin_shufflevector(four, four, 2, 2, 2, 2, 3, 3, 3, 3));
        }
    }
    // The up to three pixels left over go one by one, since a load of four factors could reach
    // past the row's end.
    for (; x < count; ++x) {
        const Quad v = loadQuad(in + 4 * x);
        Quad scaled = v * (backwards ? factors[-x] : factors[x]);
        scaled[3] = v[3];
        storeQuad(out + 4 * x, scaled);
    }
}

}  // namespace glimra::render::detail
