#include "platform/composition/layer_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/composition/layer_sampling.h"
#include "platform/graphics/drawing.h"
#include "platform/graphics/parallel.h"

namespace glimra::composition {
namespace {

using sampling::over;
using sampling::scalePixel;

constexpr int kRowsPerBand = 16;

// Bilinear mix of four pixels with 8-bit weights fx, fy (0...255 standing for 0...1).
inline uint32_t bilinear(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fx, uint32_t fy) {
    // Weights out of 256 so a full weight reproduces the pixel exactly.
    const uint32_t wx = fx + (fx >> 7), wy = fy + (fy >> 7);
    const uint32_t w11 = (wx * wy) >> 8;
    const uint32_t w10 = wx - w11;
    const uint32_t w01 = wy - w11;
    const uint32_t w00 = 256 - wx - wy + w11;
    uint32_t rb =
        (p00 & 0x00FF00FFu) * w00 + (p10 & 0x00FF00FFu) * w10 + (p01 & 0x00FF00FFu) * w01 + (p11 & 0x00FF00FFu) * w11;
    uint32_t ag = ((p00 >> 8) & 0x00FF00FFu) * w00 + ((p10 >> 8) & 0x00FF00FFu) * w10 +
                  ((p01 >> 8) & 0x00FF00FFu) * w01 + ((p11 >> 8) & 0x00FF00FFu) * w11;
    return ((rb >> 8) & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

// Composites a run of premultiplied source pixels scaled by alpha (0...256) over the destination,
// with the same arithmetic as scalePixel and over, so both paths give the same bytes.
void overRow(uint32_t* d, const uint32_t* s, int count, uint32_t alpha) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= count; x += 4)
        sampling::overFour(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)), d + x, d + x, alpha);
#endif
    for (; x < count; ++x)
        d[x] = over(alpha == 256 ? s[x] : scalePixel(s[x], alpha), d[x]);
}

bool isIntegerTranslation(const media::AffineTransform& t) {
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == std::floor(t.tx) && t.ty == std::floor(t.ty) &&
           std::abs(t.tx) < 1e6 && std::abs(t.ty) < 1e6;
}

void drawTranslated(graphics::Frame& destination, const graphics::Frame& source, int dx, int dy, uint32_t alpha) {
    const int x0 = std::max(0, dx), x1 = std::min(destination.width(), dx + source.width());
    const int y0 = std::max(0, dy), y1 = std::min(destination.height(), dy + source.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    graphics::parallelFor(y1 - y0, kRowsPerBand, [&](int begin, int end) {
        for (int y = y0 + begin; y < y0 + end; ++y) {
            uint32_t* d = destination.row(y);
            const uint32_t* s = source.row(y - dy) - dx;
            overRow(d + x0, s + x0, x1 - x0, alpha);
        }
    });
}

// The taps of an upright scaled layer drawn with transparent-edge sampling, worked out once for
// every row: per destination column the pair of source columns it mixes and their weights, a
// column past the picture's edge given weight 0 so that the edge fades as the four-pixel mix does.
struct FadingTaps {
    int begin = 0, end = 0;              // destination columns with a sample
    std::vector<int> first;              // per column from begin: its tap's first source column
    std::vector<uint32_t> weights;       // the first's weight out of 256 in the low half, the next's above
    int sourceBegin = 0, sourceEnd = 0;  // the source columns the taps read
};

// Columns [x0, x1) sampled at u0 + du * (x - x0) in 16.16 source pixels (less half a pixel), over a
// source `sw` (at least 2) wide.
FadingTaps fadingTaps(int x0, int x1, int64_t u0, int64_t du, int sw) {
    FadingTaps taps;
    taps.begin = x1, taps.end = x1;
    taps.sourceBegin = sw, taps.sourceEnd = 0;
    for (int x = x0; x < x1; ++x) {
        const int64_t u = u0 + du * (x - x0);
        const int64_t iu = u >> 16;
        if (iu < -1 || iu >= sw)
            continue;
        if (taps.begin == x1)
            taps.begin = x;
        taps.end = x + 1;
        const uint32_t fraction = static_cast<uint32_t>((u >> 8) & 0xFF);
        const uint32_t wx = fraction + (fraction >> 7);
        int first = static_cast<int>(iu);
        uint32_t w0 = 256 - wx, w1 = wx;
        if (iu < 0)  // the column before the picture is transparent
            first = 0, w0 = wx, w1 = 0;
        else if (iu == sw - 1)  // so is the one after it; the last column is read as the second of a pair
            first = sw - 2, w0 = 0, w1 = 256 - wx;
        taps.first.push_back(first);
        taps.weights.push_back(w0 | w1 << 16);
        taps.sourceBegin = std::min(taps.sourceBegin, first), taps.sourceEnd = std::max(taps.sourceEnd, first + 2);
    }
    return taps;
}

// An upright scaled layer (no rotation or shear) sampled as the four-pixel mix with transparent
// pixels around the picture does, in the separable sampler's two passes: per row, one vertical pass
// over the source columns the taps read, then the horizontal mix straight into the destination.
// Samples lie within a code of the four-pixel mix. Draws destination columns [x0, x1) of rows
// [y0, y1); (ia, itx) and (id, ity) map destination x and y to source x and y.
void drawUprightFading(graphics::Frame& destination, const graphics::Frame& source, int x0, int x1, int y0, int y1,
                       double ia, double itx, double id, double ity, uint32_t alpha) {
    const int sw = source.width(), sh = source.height();
    // Pixel centres map to source pixel centres, in 16.16 fixed point less half a pixel, rounded as
    // the four-pixel path rounds them.
    constexpr double kOne = 65536.0;
    FadingTaps taps =
        fadingTaps(x0, x1, std::llround((ia * (x0 + 0.5) + itx - 0.5) * kOne), std::llround(ia * kOne), sw);
    const int count = taps.end - taps.begin;
    if (count <= 0)
        return;
    // A layer shrunk to less than half its width reads only its taps' columns.
    const bool sparse = 2 * count < taps.sourceEnd - taps.sourceBegin;
    const std::vector<int> columns = sparse ? taps.first : std::vector<int>{};
    for (int k = 0; k < count; ++k)
        taps.first[k] = sparse ? 2 * k : taps.first[k] - taps.sourceBegin;
    const size_t verticalColumns = static_cast<size_t>(sparse ? 2 * count : taps.sourceEnd - taps.sourceBegin + 1);
    graphics::parallelFor(y1 - y0, kRowsPerBand, [&](int begin, int end) {
        std::vector<uint16_t> vertical(4 * verticalColumns, 0);
        std::vector<uint32_t> clear;  // the transparent row above or below the picture
        for (int y = y0 + begin; y < y0 + end; ++y) {
            const int64_t v = std::llround((id * (y + 0.5) + ity - 0.5) * kOne);
            const int64_t iv = v >> 16;
            if (iv < -1 || iv >= sh)
                continue;
            const uint32_t fraction = static_cast<uint32_t>((v >> 8) & 0xFF);
            const uint32_t wy = fraction + (fraction >> 7);
            if ((iv < 0 || iv == sh - 1) && clear.empty())
                clear.assign(static_cast<size_t>(sw), 0);
            const uint32_t* above = iv < 0 ? clear.data() : source.row(static_cast<int>(iv));
            const uint32_t* below = iv == sh - 1 ? clear.data() : source.row(static_cast<int>(iv) + 1);
            if (sparse)
                sampling::sparseVerticalPass(above, below, columns.data(), count, wy, vertical.data());
            else
                sampling::verticalPass(above + taps.sourceBegin, below + taps.sourceBegin,
                                       taps.sourceEnd - taps.sourceBegin, wy, vertical.data(), nullptr);
            sampling::horizontalPass(vertical.data(), taps.first.data(), taps.weights.data(), count, alpha,
                                     destination.row(y) + taps.begin);
        }
    });
}

}  // namespace

void drawPixelsOver(uint32_t* destination, const uint32_t* source, int count) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= count; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_setzero_si128())) != 0xFFFF)
            sampling::overFour(s, destination + x, destination + x, 256);
    }
#endif
    for (; x < count; ++x)
        destination[x] = over(source[x], destination[x]);
}

void drawLayer(graphics::Frame& destination, const graphics::Frame& source, const media::AffineTransform& t,
               float opacity) {
    if (!destination || !source || !(opacity > 0.0f))
        return;
    const uint32_t alpha = static_cast<uint32_t>(std::lround(std::min(opacity, 1.0f) * 256.0f));
    if (alpha == 0)
        return;
    destination.makeWritable();

    if (isIntegerTranslation(t)) {
        drawTranslated(destination, source, static_cast<int>(t.tx), static_cast<int>(t.ty), alpha);
        return;
    }

    const double det = t.a * t.d - t.b * t.c;
    if (!std::isfinite(det) || std::abs(det) < 1e-12)
        return;
    // Destination to source.
    const double ia = t.d / det, ib = -t.b / det, ic = -t.c / det, id = t.a / det;
    const double itx = -(ia * t.tx + ic * t.ty), ity = -(ib * t.tx + id * t.ty);

    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    t.bounds({source.width(), source.height()}, minX, minY, maxX, maxY);
    // One extra pixel around the footprint for the antialiased edge.
    const int x0 = std::max(0, static_cast<int>(std::floor(minX)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(minY)) - 1);
    const int x1 = std::min(destination.width(), static_cast<int>(std::ceil(maxX)) + 1);
    const int y1 = std::min(destination.height(), static_cast<int>(std::ceil(maxY)) + 1);
    if (x0 >= x1 || y0 >= y1)
        return;

    const int sw = source.width(), sh = source.height();
    constexpr double kOne = 65536.0;
    // Without rotation or shear a column samples the same source columns on every row.
    if (t.b == 0 && t.c == 0 && sw >= 2 && sh >= 2) {
        drawUprightFading(destination, source, x0, x1, y0, y1, ia, itx, id, ity, alpha);
        return;
    }
    graphics::parallelFor(y1 - y0, kRowsPerBand, [&](int begin, int end) {
        for (int y = y0 + begin; y < y0 + end; ++y) {
            uint32_t* d = destination.row(y);
            // Pixel centres map to source pixel centres; sample positions are kept in 16.16 fixed point,
            // offset by half a pixel so the integer part names the top-left of the four neighbours.
            const double cx = x0 + 0.5, cy = y + 0.5;
            int64_t u = std::llround((ia * cx + ic * cy + itx - 0.5) * kOne);
            int64_t v = std::llround((ib * cx + id * cy + ity - 0.5) * kOne);
            const int64_t du = std::llround(ia * kOne), dv = std::llround(ib * kOne);
            for (int x = x0; x < x1; ++x, u += du, v += dv) {
                const int64_t iu = u >> 16, iv = v >> 16;
                if (iu < -1 || iv < -1 || iu >= sw || iv >= sh)
                    continue;
                const uint32_t fx = static_cast<uint32_t>((u >> 8) & 0xFF), fy = static_cast<uint32_t>((v >> 8) & 0xFF);
                const int ix = static_cast<int>(iu), iy = static_cast<int>(iv);
                uint32_t p00, p10, p01, p11;
                if (ix >= 0 && iy >= 0 && ix + 1 < sw && iy + 1 < sh) {
                    const uint32_t* r0 = source.row(iy) + ix;
                    const uint32_t* r1 = source.row(iy + 1) + ix;
                    p00 = r0[0], p10 = r0[1], p01 = r1[0], p11 = r1[1];
                } else {
                    auto at = [&](int sx, int sy) -> uint32_t {
                        return (sx < 0 || sy < 0 || sx >= sw || sy >= sh) ? 0u : source.row(sy)[sx];
                    };
                    p00 = at(ix, iy), p10 = at(ix + 1, iy), p01 = at(ix, iy + 1), p11 = at(ix + 1, iy + 1);
                }
                uint32_t s = bilinear(p00, p10, p01, p11, fx, fy);
                if (alpha != 256)
                    s = scalePixel(s, alpha);
                d[x] = over(s, d[x]);
            }
        }
    });
}

}  // namespace glimra::composition

namespace glimra::composition {
namespace {

// The covered share (0 ... 1) of the pixel whose centre is (px, py), from the signed distance to
// the rounded rectangle's outline.
struct RoundedCoverage {
    double cx, cy, halfWidth, halfHeight, radius;

    double at(double px, double py) const {
        const double qx = std::abs(px - cx) - (halfWidth - radius);
        const double qy = std::abs(py - cy) - (halfHeight - radius);
        const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
        const double distance = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
        return std::clamp(0.5 - distance, 0.0, 1.0);
    }
};

// The share of the pixel span [i, i + 1) that lies inside [low, high).
inline double spanCoverage(int i, double low, double high) {
    return std::clamp(std::min(high, i + 1.0) - std::max(low, static_cast<double>(i)), 0.0, 1.0);
}

bool finiteClip(const LayerClip& clip) {
    return std::isfinite(clip.x) && std::isfinite(clip.y) && std::isfinite(clip.width) && std::isfinite(clip.height) &&
           clip.width > 0 && clip.height > 0;
}

}  // namespace

ClippedLayer::ClippedLayer(const graphics::Frame& source, const media::AffineTransform& t, float opacity,
                           const LayerClip& clip, int destinationWidth, int destinationHeight) {
    if (!source || !(opacity > 0.0f) || !finiteClip(clip))
        return;
    alpha_ = static_cast<uint32_t>(std::lround(std::min(opacity, 1.0f) * 256.0f));
    if (alpha_ == 0)
        return;
    const double det = t.a * t.d - t.b * t.c;
    if (!std::isfinite(det) || std::abs(det) < 1e-12 || !std::isfinite(t.tx) || !std::isfinite(t.ty))
        return;
    ia_ = t.d / det, ib_ = -t.b / det, ic_ = -t.c / det, id_ = t.a / det;
    itx_ = -(ia_ * t.tx + ic_ * t.ty), ity_ = -(ib_ * t.tx + id_ * t.ty);
    upright_ = (t.b == 0 && t.c == 0) || (t.a == 0 && t.d == 0);

    t.bounds({source.width(), source.height()}, minX_, minY_, maxX_, maxY_);
    if (!upright_) {  // room for the faded edge of transparent-edge sampling
        minX_ -= 1, minY_ -= 1, maxX_ += 1, maxY_ += 1;
    }
    const double clipRight = clip.x + clip.width, clipBottom = clip.y + clip.height;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::max(minX_, clip.x))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::max(minY_, clip.y))));
    const int x1 = std::min(destinationWidth, static_cast<int>(std::ceil(std::min(maxX_, clipRight))));
    const int y1 = std::min(destinationHeight, static_cast<int>(std::ceil(std::min(maxY_, clipBottom))));
    if (x0 >= x1 || y0 >= y1)
        return;
    source_ = source;
    clip_ = clip;
    x0_ = x0, x1_ = x1, y0_ = y0, y1_ = y1;
    radius_ =
        std::clamp(std::isnan(clip.cornerRadius) ? 0.0 : clip.cornerRadius, 0.0, std::min(clip.width, clip.height) / 2);
    shifted_ = isIntegerTranslation(t);
    shiftX_ = shifted_ ? static_cast<int>(t.tx) : 0, shiftY_ = shifted_ ? static_cast<int>(t.ty) : 0;
    const int sw = source.width();
    constexpr double kOne = 65536.0;
    // Without rotation or shear a column always samples the same source columns: work them out once.
    separable_ = t.b == 0 && t.c == 0;
    if (separable_) {
        tapFirst_.resize(x1 - x0);
        tapWeights_.resize(x1 - x0);
        tapBegin_ = sw, tapEnd_ = 0;
        for (int x = x0; x < x1; ++x) {
            const int64_t u = std::llround((ia_ * (x + 0.5) + itx_ - 0.5) * kOne);
            const int64_t iu = u >> 16;
            int first = static_cast<int>(std::clamp<int64_t>(iu, 0, sw - 1));
            const uint32_t fraction = static_cast<uint32_t>((u >> 8) & 0xFF);
            uint32_t wx = iu < 0 || iu >= sw - 1 ? 0 : fraction + (fraction >> 7);
            if (first == sw - 1 && sw > 1)  // the last column as the second of a pair, so no read passes the row
                first = sw - 2, wx = 256;
            tapFirst_[x - x0] = first;
            tapWeights_[x - x0] = (256 - wx) | wx << 16;
            tapBegin_ = std::min(tapBegin_, first), tapEnd_ = std::max(tapEnd_, std::min(first + 2, sw));
        }
        // A layer shrunk to less than half its width reads only its taps' columns.
        sparse_ = sw > 1 && 2 * (x1 - x0) < tapEnd_ - tapBegin_;
        if (sparse_)
            tapColumns_ = tapFirst_;
        for (int k = 0; k < x1 - x0; ++k)
            tapFirst_[k] = sparse_ ? 2 * k : tapFirst_[k] - tapBegin_;
    }
    constant_ = source.width() == 1 && source.height() == 1;
}

void ClippedLayer::drawRows(graphics::Frame& destination, int begin, int end, const graphics::Frame* under) const {
    const size_t rowBytes = sizeof(uint32_t) * static_cast<size_t>(destination.width());
    auto copyRow = [&](int y) { std::memcpy(destination.row(y), under->row(y), rowBytes); };
    if (under) {
        for (int y = begin; y < std::min(end, y0_); ++y)
            copyRow(y);
        for (int y = std::max(begin, y1_); y < end; ++y)
            copyRow(y);
    }
    begin = std::max(begin, y0_), end = std::min(end, y1_);
    if (begin >= end)
        return;
    const graphics::Frame& source = source_;
    const int x0 = x0_, x1 = x1_;
    const double minX = minX_, minY = minY_, maxX = maxX_, maxY = maxY_;
    const double clipRight = clip_.x + clip_.width, clipBottom = clip_.y + clip_.height;
    const double radius = radius_;
    const RoundedCoverage rounded{clip_.x + clip_.width / 2, clip_.y + clip_.height / 2, clip_.width / 2,
                                  clip_.height / 2, radius};
    const int sw = source.width(), sh = source.height();
    const uint32_t alpha = alpha_;
    constexpr double kOne = 65536.0;
    const int64_t dvRow = std::llround(id_ * kOne);
    // The constant layer's samples of a row's wholly covered span.
    std::vector<uint32_t> line;
    if (constant_)
        line.assign(static_cast<size_t>(x1 - x0), source.row(0)[0]);
    // The separable sampler's vertical row, with one more column that no weight reads.
    std::vector<uint16_t> vertical;
    const bool twoPasses = separable_ && !constant_ && !shifted_;
    if (twoPasses)
        vertical.assign(4 * static_cast<size_t>(sparse_ ? 2 * (x1 - x0) : tapEnd_ - tapBegin_ + 1), 0);
    for (int y = begin; y < end; ++y) {
        const double rowCover = upright_ ? spanCoverage(y, minY, maxY) : 1.0;
        if (rowCover <= 0) {
            if (under)
                copyRow(y);
            continue;
        }
        uint32_t* d = destination.row(y);
        const double py = y + 0.5;
        // Columns whose pixels are wholly covered on this row.
        int fullBegin = x1, fullEnd = x1;
        if (rowCover >= 1 && y >= clip_.y && y + 1 <= clipBottom) {
            const bool cornerBand = py < clip_.y + radius || py > clipBottom - radius;
            const double inset = cornerBand ? radius : 0.0;
            double left = clip_.x + inset, right = clipRight - inset;
            if (upright_)
                left = std::max(left, minX), right = std::min(right, maxX);
            fullBegin = std::clamp(static_cast<int>(std::ceil(left)), x0, x1);
            fullEnd = std::clamp(static_cast<int>(std::floor(right)), fullBegin, x1);
        }
        // Over under: the row outside the wholly covered span is under's, and so is the span itself
        // unless the sampler lays its samples over under's pixels as it writes them.
        const uint32_t* u = under ? under->row(y) : d;
        if (under) {
            const int width = destination.width();
            std::memcpy(d, u, sizeof(uint32_t) * fullBegin);
            std::memcpy(d + fullEnd, u + fullEnd, sizeof(uint32_t) * (width - fullEnd));
            if (!twoPasses)
                std::memcpy(d + fullBegin, u + fullBegin, sizeof(uint32_t) * (fullEnd - fullBegin));
        }
        const double cx = x0 + 0.5;
        const int64_t u0 = std::llround((ia_ * cx + ic_ * py + itx_ - 0.5) * kOne);
        const int64_t v0 = std::llround((ib_ * cx + id_ * py + ity_ - 0.5) * kOne);
        const int64_t du = std::llround(ia_ * kOne), dv = std::llround(ib_ * kOne);
        if (twoPasses) {
            const int64_t iv = v0 >> 16;
            const int ay = static_cast<int>(std::clamp<int64_t>(iv, 0, sh - 1));
            const int by = static_cast<int>(std::clamp<int64_t>(iv + 1, 0, sh - 1));
            const uint32_t fraction = by == ay ? 0 : static_cast<uint32_t>((v0 >> 8) & 0xFF);
            const int aheadRow = static_cast<int>(std::clamp<int64_t>((v0 + dvRow) >> 16, 0, sh - 1)) + 1;
            if (sparse_)
                sampling::sparseVerticalPass(source.row(ay), source.row(by), tapColumns_.data(), x1 - x0,
                                             fraction + (fraction >> 7), vertical.data());
            else
                sampling::verticalPass(
                    source.row(ay) + tapBegin_, source.row(by) + tapBegin_, tapEnd_ - tapBegin_,
                    fraction + (fraction >> 7), vertical.data(),
                    aheadRow > by && aheadRow < sh && y + 1 < end ? source.row(aheadRow) + tapBegin_ : nullptr);
        }
        auto sample = [&](int x) -> uint32_t {
            if (constant_)
                return source.row(0)[0];
            if (shifted_)  // samples fall on pixel centres
                return source.row(std::clamp(y - shiftY_, 0, sh - 1))[std::clamp(x - shiftX_, 0, sw - 1)];
            if (separable_)
                return sampling::horizontalSample(vertical.data(), tapFirst_[x - x0], tapWeights_[x - x0]);
            const int64_t u = u0 + du * (x - x0), v = v0 + dv * (x - x0);
            const int64_t iu = u >> 16, iv = v >> 16;
            const uint32_t fx = static_cast<uint32_t>((u >> 8) & 0xFF), fy = static_cast<uint32_t>((v >> 8) & 0xFF);
            if (upright_) {
                const int ax = static_cast<int>(std::clamp<int64_t>(iu, 0, sw - 1));
                const int bx = static_cast<int>(std::clamp<int64_t>(iu + 1, 0, sw - 1));
                const int ay = static_cast<int>(std::clamp<int64_t>(iv, 0, sh - 1));
                const int by = static_cast<int>(std::clamp<int64_t>(iv + 1, 0, sh - 1));
                const uint32_t* r0 = source.row(ay);
                const uint32_t* r1 = source.row(by);
                return bilinear(r0[ax], r0[bx], r1[ax], r1[bx], fx, fy);
            }
            if (iu < -1 || iv < -1 || iu >= sw || iv >= sh)
                return 0u;
            const int ix = static_cast<int>(iu), iy = static_cast<int>(iv);
            auto at = [&](int sx, int sy) -> uint32_t {
                return (sx < 0 || sy < 0 || sx >= sw || sy >= sh) ? 0u : source.row(sy)[sx];
            };
            return bilinear(at(ix, iy), at(ix + 1, iy), at(ix, iy + 1), at(ix + 1, iy + 1), fx, fy);
        };
        auto edgePixel = [&](int x) {
            double cover = rowCover * rounded.at(x + 0.5, py);
            if (upright_)
                cover *= spanCoverage(x, minX, maxX);
            const uint32_t weight = static_cast<uint32_t>(std::lround(cover * alpha));
            if (weight == 0)
                return;
            d[x] = over(scalePixel(sample(x), weight), d[x]);
        };
        for (int x = x0; x < fullBegin; ++x)
            edgePixel(x);
        if (shifted_) {
            const uint32_t* s = source.row(y - shiftY_) - shiftX_;
            overRow(d + fullBegin, s + fullBegin, fullEnd - fullBegin, alpha);
        } else if (constant_) {
            overRow(d + fullBegin, line.data(), fullEnd - fullBegin, alpha);
        } else if (separable_) {
            sampling::horizontalPass(vertical.data(), tapFirst_.data() + (fullBegin - x0),
                                     tapWeights_.data() + (fullBegin - x0), fullEnd - fullBegin, alpha, u + fullBegin,
                                     d + fullBegin);
        } else {
            for (int x = fullBegin; x < fullEnd; ++x) {
                const uint32_t s = sample(x);
                d[x] = over(alpha == 256 ? s : scalePixel(s, alpha), d[x]);
            }
        }
        for (int x = fullEnd; x < x1; ++x)
            edgePixel(x);
    }
}

void drawLayer(graphics::Frame& destination, const graphics::Frame& source, const media::AffineTransform& t,
               float opacity, const LayerClip& clip) {
    if (!destination)
        return;
    const ClippedLayer layer(source, t, opacity, clip, destination.width(), destination.height());
    if (layer.firstRow() >= layer.endRow())
        return;
    destination.makeWritable();
    graphics::parallelFor(layer.endRow() - layer.firstRow(), kRowsPerBand, [&](int begin, int end) {
        layer.drawRows(destination, layer.firstRow() + begin, layer.firstRow() + end);
    });
}

void drawLayerOver(graphics::Frame& destination, const graphics::Frame& under, const graphics::Frame& source,
                   const media::AffineTransform& t, float opacity, const LayerClip& clip) {
    if (!destination)
        return;
    if (!under || under.width() != destination.width() || under.height() != destination.height()) {
        drawLayer(destination, source, t, opacity, clip);
        return;
    }
    const ClippedLayer layer(source, t, opacity, clip, destination.width(), destination.height());
    destination.makeWritable();
    graphics::parallelFor(destination.height(), kRowsPerBand,
                          [&](int begin, int end) { layer.drawRows(destination, begin, end, &under); });
}

namespace {

// The border of a frame laid out in destination pixels: a line of `width` along the inside of the
// rounded rectangle, its outer edge following the rectangle's corners.
void drawFrameBorder(graphics::Frame& destination, const LayerClip& clip, double width, graphics::Color color) {
    const double shorter = std::min(clip.width, clip.height);
    const double line = std::min(width, shorter / 2);
    if (!(line > 0) || !(color.a > 0))
        return;
    const double radius = std::clamp(std::isnan(clip.cornerRadius) ? 0.0 : clip.cornerRadius, 0.0, shorter / 2);
    const graphics::RectF centre{clip.x + line / 2, clip.y + line / 2, clip.width - line, clip.height - line};
    graphics::strokeRoundedRect(destination, centre, std::max(radius - line / 2, 0.0), line, color);
}

}  // namespace

void drawLayer(graphics::Frame& destination, const graphics::Frame& source, const LayerInstruction& layer,
               const MediaTime& time, const media::AffineTransform& placement) {
    const media::AffineTransform t = layer.transformAt(time);
    const float opacity = layer.opacityAt(time);
    if (!layer.frame()) {
        drawLayer(destination, source, placement.then(t), opacity);
        return;
    }
    const LayerFrame& frame = *layer.frame();
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    t.bounds(frame.x, frame.y, frame.width, frame.height, minX, minY, maxX, maxY);
    const double scale = std::sqrt(std::abs(t.a * t.d - t.b * t.c));
    const double radius = std::isnan(frame.cornerRadius) ? 0.0 : frame.cornerRadius * scale;
    const LayerClip clip{minX, minY, maxX - minX, maxY - minY, radius};
    drawLayer(destination, source, placement.then(t), opacity, clip);
    if (!finiteClip(clip) || !(opacity > 0.0f) || !std::isfinite(frame.borderWidth))
        return;
    graphics::Color color = frame.borderColor;
    color.a *= std::min(opacity, 1.0f);
    drawFrameBorder(destination, clip, frame.borderWidth * scale, color);
}

}  // namespace glimra::composition
