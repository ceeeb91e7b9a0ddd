#include "platform/composition/layer_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/graphics/parallel.h"

namespace glimra::composition {
namespace {

constexpr int kRowsPerBand = 16;

// Scales all four 8-bit channels of a pixel by f / 256 (f in 0...256).
inline uint32_t scalePixel(uint32_t p, uint32_t f) {
    const uint32_t rb = (((p & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
    const uint32_t ag = (((p >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u;
    return rb | ag;
}

// Source-over for premultiplied pixels: s + d * (255 - sa) / 255.
inline uint32_t over(uint32_t s, uint32_t d) {
    const uint32_t sa = s >> 24;
    if (sa == 255)
        return s;
    if (s == 0)
        return d;
    const uint32_t inverse = 255 - sa;
    uint32_t rb = (d & 0x00FF00FFu) * inverse + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((d >> 8) & 0x00FF00FFu) * inverse + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    // Premultiplied inputs cannot overflow a channel; the sum stays within 255 each.
    return s + (rb | ag);
}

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
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(0x80);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i scale = _mm_set1_epi16(static_cast<short>(alpha));
    auto blend = [&](__m128i src, __m128i dst) {
        if (alpha != 256)
            src = _mm_srli_epi16(_mm_mullo_epi16(src, scale), 8);
        const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(dst, _mm_sub_epi16(full, sa)), bias);
        t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        return _mm_add_epi16(src, t);
    };
    for (; x + 4 <= count; x += 4) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        if (alpha == 256 &&
            _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(src, 24), _mm_set1_epi32(255))) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), src);
            continue;
        }
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        const __m128i lo = blend(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
        const __m128i hi = blend(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < count; ++x)
        d[x] = over(alpha == 256 ? s[x] : scalePixel(s[x], alpha), d[x]);
}

// Bilinear samples of a run of columns between two source rows, into out. A tap names two source
// columns and the 8-bit fraction between them.
template <typename Tap>
void sampleRow(const uint32_t* rowA, const uint32_t* rowB, const Tap* taps, int count, uint32_t rowFraction,
               uint32_t* out) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const uint32_t wy = rowFraction + (rowFraction >> 7);
    const __m128i vy = _mm_set1_epi16(static_cast<short>(wy));
    const __m128i whole = _mm_set1_epi16(256);
    for (; x + 2 <= count; x += 2) {
        const Tap& t0 = taps[x];
        const Tap& t1 = taps[x + 1];
        const uint32_t wx0 = t0.fraction + (t0.fraction >> 7), wx1 = t1.fraction + (t1.fraction >> 7);
        const __m128i vx = _mm_set_epi16(short(wx1), short(wx1), short(wx1), short(wx1), short(wx0), short(wx0),
                                         short(wx0), short(wx0));
        // (wx * wy) >> 8, where the product can reach 65536.
        const __m128i w11 =
            _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(vx, vy), 8), _mm_srli_epi16(_mm_mullo_epi16(vx, vy), 8));
        const __m128i w10 = _mm_sub_epi16(vx, w11);
        const __m128i w01 = _mm_sub_epi16(vy, w11);
        const __m128i w00 = _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(whole, vx), vy), w11);
        auto pair = [&](const uint32_t* row, int a, int b) {
            return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(row[a])),
                                                        _mm_cvtsi32_si128(static_cast<int>(row[b]))),
                                     zero);
        };
        __m128i sum = _mm_mullo_epi16(pair(rowA, t0.first, t1.first), w00);
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(pair(rowA, t0.second, t1.second), w10));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(pair(rowB, t0.first, t1.first), w01));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(pair(rowB, t0.second, t1.second), w11));
        sum = _mm_srli_epi16(sum, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(sum, zero));
    }
#endif
    for (; x < count; ++x) {
        const Tap& tap = taps[x];
        out[x] =
            bilinear(rowA[tap.first], rowA[tap.second], rowB[tap.first], rowB[tap.second], tap.fraction, rowFraction);
    }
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

}  // namespace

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
        columnTaps_.resize(x1 - x0);
        for (int x = x0; x < x1; ++x) {
            const int64_t u = std::llround((ia_ * (x + 0.5) + itx_ - 0.5) * kOne);
            const int64_t iu = u >> 16;
            columnTaps_[x - x0] = {static_cast<int>(std::clamp<int64_t>(iu, 0, sw - 1)),
                                   static_cast<int>(std::clamp<int64_t>(iu + 1, 0, sw - 1)),
                                   static_cast<uint32_t>((u >> 8) & 0xFF)};
        }
    }
    constant_ = source.width() == 1 && source.height() == 1;
}

void ClippedLayer::drawRows(graphics::Frame& destination, int begin, int end) const {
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
    // The samples of a row's wholly covered span, before they are composited.
    std::vector<uint32_t> line;
    if (!shifted_)
        line.assign(static_cast<size_t>(x1 - x0), constant_ ? source.row(0)[0] : 0u);
    for (int y = begin; y < end; ++y) {
        const double rowCover = upright_ ? spanCoverage(y, minY, maxY) : 1.0;
        if (rowCover <= 0)
            continue;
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
        const double cx = x0 + 0.5;
        const int64_t u0 = std::llround((ia_ * cx + ic_ * py + itx_ - 0.5) * kOne);
        const int64_t v0 = std::llround((ib_ * cx + id_ * py + ity_ - 0.5) * kOne);
        const int64_t du = std::llround(ia_ * kOne), dv = std::llround(ib_ * kOne);
        const uint32_t* rowA = nullptr;
        const uint32_t* rowB = nullptr;
        uint32_t rowFraction = 0;
        if (separable_) {
            const int64_t iv = v0 >> 16;
            rowA = source.row(static_cast<int>(std::clamp<int64_t>(iv, 0, sh - 1)));
            rowB = source.row(static_cast<int>(std::clamp<int64_t>(iv + 1, 0, sh - 1)));
            rowFraction = static_cast<uint32_t>((v0 >> 8) & 0xFF);
        }
        auto sample = [&](int x) -> uint32_t {
            if (constant_)
                return source.row(0)[0];
            if (separable_) {
                const ColumnTap& tap = columnTaps_[x - x0];
                return bilinear(rowA[tap.first], rowA[tap.second], rowB[tap.first], rowB[tap.second], tap.fraction,
                                rowFraction);
            }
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
            sampleRow(rowA, rowB, columnTaps_.data() + (fullBegin - x0), fullEnd - fullBegin, rowFraction, line.data());
            overRow(d + fullBegin, line.data(), fullEnd - fullBegin, alpha);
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

}  // namespace glimra::composition
