/*
 * Collects colour adjustments as a list of stages and runs them over a frame in linear light, four
 * floats per pixel. The builder methods drop neutral or NaN parameters, limit the rest and append
 * a stage. When applied, each run of pixels goes through applyToRow, which visits the stages in
 * the order they were added and picks the matching applyStage overload. Tone curves are baked into
 * tables as their stage is added, so no curve is evaluated per pixel. A pipeline holding a single
 * cube stage skips the float path and maps the packed pixels directly, helped by an axis table
 * kept per thread.
 */
#include "platform/graphics/color_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/color_space.h"
#include "platform/graphics/parallel.h"
#include "platform/graphics/straight_segments.h"
#include "platform/graphics/wide_vectors.h"

namespace glimra::graphics {

namespace {

// Rec. 709 luminance weights for linear light. They add up to 1, so a grey pixel's luma equals its
// channel value and a change of saturation leaves greys alone.
constexpr float kLumaR = 0.2126f;
constexpr float kLumaG = 0.7152f;
constexpr float kLumaB = 0.0722f;
// The pivot of the contrast curve: a channel at 0.18 keeps its value whatever the contrast.
constexpr float kMidGrey = 0.18f;
// Intervals of a tone table over 0 ... 1. A table holds two entries more than this: one for the
// end point and one for the read past it in lerpTable.
constexpr int kCurveSegments = 4096;
constexpr int kRowsPerBand = 8;

// True when the parameter asks for nothing: the neutral value, or NaN.
bool isNeutral(float value, float neutral) {
    return std::isnan(value) || value == neutral;
}

// Infinities land on the nearer limit. Callers sort out NaN first with isNeutral, because
// std::max(low, NaN) would quietly give low.
float clampParam(float value, float low, float high) {
    return std::min(high, std::max(low, value));
}

inline float luma(const float* p) {
    return kLumaR * p[0] + kLumaG * p[1] + kLumaB * p[2];
}

// The table needs kCurveSegments + 2 entries: at v = 1 the index i is 4096 and the line below
// still reads entry 4097. At v = 0.5, f is 2048 with no fraction, so that entry is returned as it
// is.
inline float lerpTable(const float* table, float v) {
    const float f = clamp01(v) * kCurveSegments;
    const int i = static_cast<int>(f);
    return table[i] + (table[i + 1] - table[i]) * (f - static_cast<float>(i));
}

// Two pixels side by side in one vector (two halves where the processor has no 256-bit registers),
// read and written in place at any float's alignment.
typedef float Two __attribute__((vector_size(32), aligned(4), may_alias));

// The reference spans eight floats from p, so two whole pixels must be left in the row. The
// may_alias attribute is what permits access to float storage through the vector type.
inline Two& twoAt(float* p) {
    return *reinterpret_cast<Two*>(p);
}

// Each output channel is the same sum as in the one-pixel form, term by term in the same order:
// every column of the matrix times its input channel spread over the pixel's lanes.
GLIMRA_WIDE_VECTORS void applyMatrix(const ColorMatrix& matrix, float* px, int count) {
    const auto& m = matrix.m;
    // Column j of the matrix, repeated for both pixels. Column 4 is the constant offset, which is
    // added without a channel to multiply it.
    Two column[5];
    for (int j = 0; j < 5; ++j)
        column[j] = Two{m[0][j], m[1][j], m[2][j], m[3][j], m[0][j], m[1][j], m[2][j], m[3][j]};
    int x = 0;
    // Stops while two whole pixels remain; an odd last pixel falls to the scalar loop below.
    for (; x + 2 <= count; x += 2) {
        float* p = px + 4 * x;
        // A copy, not a reference: the result is written over the same memory.
        const Two v = twoAt(p);
        // Lanes 0 ... 3 belong to the first pixel and 4 ... 7 to the second, so this spreads each
        // pixel's red over its own four lanes.
        const Two r = __builtin_shufflevector(v, v, 0, 0, 0, 0, 4, 4, 4, 4);
        const Two g = __builtin_shufflevector(v, v, 1, 1, 1, 1, 5, 5, 5, 5);
        const Two b = __builtin_shufflevector(v, v, 2, 2, 2, 2, 6, 6, 6, 6);
        const Two a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
        twoAt(p) = column[0] * r + column[1] * g + column[2] * b + column[3] * a + column[4];
    }
    for (; x < count; ++x) {
        float* p = px + 4 * x;
        // All four inputs are read out before the loop overwrites p, since each output channel
        // depends on all of them.
        const float r = p[0], g = p[1], b = p[2], a = p[3];
        for (int i = 0; i < 4; ++i)
            p[i] = m[i][0] * r + m[i][1] * g + m[i][2] * b + m[i][3] * a + m[i][4];
    }
}

void applyStage(const ColorPipeline::MatrixStage& stage, float* px, int count) {
    applyMatrix(stage.matrix, px, count);
}

// Alpha times 1 is alpha, so the gains go on all four lanes.
GLIMRA_WIDE_VECTORS void applyGains(const float gain[3], float* px, int count) {
    const Two gains = {gain[0], gain[1], gain[2], 1.0f, gain[0], gain[1], gain[2], 1.0f};
    int x = 0;
    for (; x + 2 <= count; x += 2)
        twoAt(px + 4 * x) *= gains;
    for (; x < count; ++x) {
        float* p = px + 4 * x;
        p[0] *= gain[0];
        p[1] *= gain[1];
        p[2] *= gain[2];
    }
}

void applyStage(const ColorPipeline::ScaleStage& stage, float* px, int count) {
    applyGains(stage.gain, px, count);
}

// Brightness, contrast and saturation run in this order, each over the whole piece and each
// skipped at its neutral value. Brightness is a plain offset and can push channels below 0;
// contrast, if active, then brings those to 0.
void applyStage(const ColorPipeline::BcsStage& stage, float* px, int count) {
    if (stage.brightness != 0.0f) {
        // Every fourth float is alpha and gets 0 added, which leaves it unchanged.
        for (int i = 0; i < 4 * count; ++i)
            px[i] += (i & 3) == 3 ? 0.0f : stage.brightness;
    }
    if (stage.contrast != 1.0f) {
        const float c = stage.contrast;
        for (int x = 0; x < count; ++x) {
            float* p = px + 4 * x;
            // A power curve through the pivot: contrast 2 takes 0.36 to 0.18 * 2 * 2 = 0.72 and
            // 0.09 down to 0.045. The test for > 0 keeps negative bases away from pow, which would
            // return NaN for most exponents.
            for (int i = 0; i < 3; ++i)
                p[i] = p[i] > 0.0f ? kMidGrey * std::pow(p[i] / kMidGrey, c) : 0.0f;
        }
    }
    if (stage.saturation != 1.0f) {
        const float s = stage.saturation;
        for (int x = 0; x < count; ++x) {
            float* p = px + 4 * x;
            const float y = luma(p);
            // Scales each channel's distance from the luma: 0 gives grey, 1 no change, 2 twice the
            // distance. y is taken before the loop, as the channels change under it.
            for (int i = 0; i < 3; ++i)
                p[i] = y + s * (p[i] - y);
        }
    }
}

// Works out the tone shift on the sRGB-encoded luma alone, then applies it to the linear channels
// as one common factor.
void applyStage(const ColorPipeline::HighlightsShadowsStage& stage, float* px, int count) {
    // On perceptual lightness L: shadows move L by s * L(1-L)^2, highlights by h * L^2(1-L). With the
    // 0.9 factor the slope stays positive for |amount| <= 1, so ordering of tones is kept.
    const float s = 0.9f * stage.shadows;
    const float h = 0.9f * stage.highlights;
    const float* toSrgb = detail::linearToSrgbTable();
    const float* toLinear = detail::srgbToLinearTable();
    for (int x = 0; x < count; ++x) {
        float* p = px + 4 * x;
        const float y = luma(p);
        // Luma that is zero, negative or NaN cannot serve as the divisor of the ratio below. From
        // 1 upwards the pixel passes unchanged, which fits the formula, as both terms fade to 0 at
        // L = 1.
        if (!(y > 0.0f) || y >= 1.0f)
            continue;
        const float l = detail::lerpTable(toSrgb, y);
        const float inv = 1.0f - l;
        // With shadows at 1, highlights at 0 and l = 0.5 this gives 0.5 + 0.9 * 0.5 * 0.25 =
        // 0.6125.
        const float shifted = l + s * l * inv * inv + h * l * l * inv;
        // One ratio for all three channels keeps their proportions, so the tone moves without
        // turning the hue.
        const float ratio = detail::lerpTable(toLinear, shifted) / y;
        p[0] *= ratio;
        p[1] *= ratio;
        p[2] *= ratio;
    }
}

// A saturation change that weakens as the pixel gets more colourful. For (0.5, 0.4, 0.4) the
// chroma is 0.2, so an amount of 1 gives s = 1.8; a pixel whose lowest channel is 0 has chroma 1
// and keeps its colour.
void applyStage(const ColorPipeline::VibranceStage& stage, float* px, int count) {
    for (int x = 0; x < count; ++x) {
        float* p = px + 4 * x;
        const float hi = std::max(p[0], std::max(p[1], p[2]));
        // Black and wholly negative pixels are left alone, since hi is the divisor for the chroma.
        if (!(hi > 0.0f))
            continue;
        const float lo = std::min(p[0], std::min(p[1], p[2]));
        // A negative lowest channel would take the quotient above 1 and reverse the sign of the
        // effect, hence the limit.
        const float chroma = std::min(1.0f, (hi - lo) / hi);
        const float s = 1.0f + stage.amount * (1.0f - chroma);
        const float y = luma(p);
        for (int i = 0; i < 3; ++i)
            p[i] = y + s * (p[i] - y);
    }
}

void applyStage(const ColorPipeline::GammaStage& stage, float* px, int count) {
    for (int x = 0; x < count; ++x) {
        float* p = px + 4 * x;
        // An exponent of 2 takes 0.5 to 0.25. Channels at or below 0 become 0, because pow of a
        // negative base is NaN for a fractional exponent.
        for (int i = 0; i < 3; ++i)
            p[i] = p[i] > 0.0f ? std::pow(p[i], stage.gamma) : 0.0f;
    }
}

// lerpTable clamps its input to 0 ... 1, so this stage also cuts off any brighter values left by
// earlier stages.
void applyStage(const ColorPipeline::CurveStage& stage, float* px, int count) {
    const float* tables[3] = {(*stage.tables)[0].data(), (*stage.tables)[1].data(), (*stage.tables)[2].data()};
    for (int x = 0; x < count; ++x) {
        float* p = px + 4 * x;
        for (int i = 0; i < 3; ++i)
            p[i] = lerpTable(tables[i], p[i]);
    }
}

// The cube is looked up with sRGB-encoded values, so each pixel is encoded, mapped and brought
// back to linear light.
void applyStage(const ColorPipeline::CubeStage& stage, float* px, int count) {
    const float strength = stage.strength;
    const float* toSrgb = detail::linearToSrgbTable();
    const float* toLinear = detail::srgbToLinearTable();
    for (int x = 0; x < count; ++x) {
        float* p = px + 4 * x;
        const float in[3] = {detail::lerpTable(toSrgb, p[0]), detail::lerpTable(toSrgb, p[1]),
                             detail::lerpTable(toSrgb, p[2])};
        float out[3];
        stage.cube.lookup(in, out);
        // Strength blends in the encoded values, before the return to linear, just as
        // ColorCube::applyToPixels does.
        for (int i = 0; i < 3; ++i)
            p[i] = detail::lerpTable(toLinear, in[i] + (out[i] - in[i]) * strength);
    }
}

// A NaN channel fails the first comparison and takes the lower limit. The upper limit is applied
// last, so it wins where low is greater than high.
GLIMRA_WIDE_VECTORS void applyClamp(const std::array<float, 4>& lowest, const std::array<float, 4>& highest, float* px,
                                    int count) {
    const auto& l = lowest;
    const auto& h = highest;
    const Two low = {l[0], l[1], l[2], l[3], l[0], l[1], l[2], l[3]};
    const Two high = {h[0], h[1], h[2], h[3], h[0], h[1], h[2], h[3]};
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        Two& p = twoAt(px + 4 * x);
        const Two v = p > low ? p : low;
        p = v < high ? v : high;
    }
    for (; x < count; ++x) {
        float* p = px + 4 * x;
        for (int i = 0; i < 4; ++i) {
            const float v = p[i] > lowest[i] ? p[i] : lowest[i];
            p[i] = v < highest[i] ? v : highest[i];
        }
    }
}

void applyStage(const ColorPipeline::ClampStage& stage, float* px, int count) {
    applyClamp(stage.low, stage.high, px, count);
}

// The callback sees the pieces that applyToRow cuts, at most 256 pixels each, so it can run
// several times for one row and must not count on a whole row.
void applyStage(const ColorPipeline::CustomStage& stage, float* px, int count) {
    (*stage.fn)(px, count);
}

// The cube alone works on 8-bit sRGB codes directly, skipping the trip through linear light.
void applyCubeToFrame(const ColorPipeline::CubeStage& stage, Frame& frame) {
    const int width = frame.width();
    // Each band writes just its own rows, so bands do not depend on one another.
    parallelFor(frame.height(), kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            stage.cube.applyToPixels(frame.row(y), width, stage.strength);
    });
}

}  // namespace

// --- ToneCurve -------------------------------------------------------------------------------------

ToneCurve::ToneCurve() : points_{{0.0f, 0.0f}, {1.0f, 1.0f}}, slopes_{1.0f, 1.0f} {}

// Delegates first, so the curve starts as the straight line, then cleans the points and fits a
// monotone cubic through them. Points that are not finite are dropped and the others are clamped
// to the unit square.
ToneCurve::ToneCurve(std::vector<Point> points) : ToneCurve() {
    std::vector<Point> usable;
    for (const Point& p : points) {
        if (std::isfinite(p.x) && std::isfinite(p.y))
            usable.push_back({clamp01(p.x), clamp01(p.y)});
    }
    // A stable sort keeps points of equal x in the order given, and the loop below lets the later
    // one replace the earlier: (0.5, 0.2) followed by (0.5, 0.7) leaves 0.7.
    std::stable_sort(usable.begin(), usable.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    std::vector<Point> unique;
    for (const Point& p : usable) {
        if (!unique.empty() && unique.back().x == p.x)
            unique.back() = p;
        else
            unique.push_back(p);
    }
    // One point or none cannot form a segment, so the straight line stays.
    if (unique.size() < 2)
        return;

    const size_t n = unique.size();
    std::vector<float> delta(n - 1);
    // The x values are now strictly rising, so no divisor here is 0.
    for (size_t k = 0; k + 1 < n; ++k)
        delta[k] = (unique[k + 1].y - unique[k].y) / (unique[k + 1].x - unique[k].x);
    std::vector<float> slopes(n);
    slopes[0] = delta[0];
    slopes[n - 1] = delta[n - 2];
    // At a peak, a dip or the edge of a flat stretch the tangent is 0, which keeps the curve from
    // overshooting the point. Elsewhere it is the mean of both sides: 1 and 2 give 1.5.
    for (size_t k = 1; k + 1 < n; ++k)
        slopes[k] = delta[k - 1] * delta[k] <= 0.0f ? 0.0f : (delta[k - 1] + delta[k]) / 2;
    // Fritsch-Carlson: limit tangents so each segment stays monotone.
    for (size_t k = 0; k + 1 < n; ++k) {
        // A flat segment stays flat only with level tangents at both ends. Leaving here also keeps
        // the divisions below off 0.
        if (delta[k] == 0.0f) {
            slopes[k] = slopes[k + 1] = 0.0f;
            continue;
        }
        const float a = slopes[k] / delta[k];
        const float b = slopes[k + 1] / delta[k];
        const float r = a * a + b * b;
        // Both tangents, measured against the segment's own slope, are pulled back to a circle of
        // radius 3: a = 4 and b = 3 give r = 25 and t = 0.6, so 2.4 and 1.8. The next segment
        // shares slopes[k + 1] but can only shrink it, so segments already done stay within the
        // limit.
        if (r > 9.0f) {
            const float t = 3.0f / std::sqrt(r);
            slopes[k] = t * a * delta[k];
            slopes[k + 1] = t * b * delta[k];
        }
    }
    points_ = std::move(unique);
    slopes_ = std::move(slopes);
    // Lying on the diagonal is not enough, because evaluate holds the end values flat: points from
    // (0.2, 0.2) to (0.8, 0.8) turn an input of 0.1 into 0.2.
    identity_ = std::all_of(points_.begin(), points_.end(), [](const Point& p) { return p.x == p.y; }) &&
                points_.front().x == 0.0f && points_.back().x == 1.0f;
    if (identity_) {
        points_ = {{0.0f, 0.0f}, {1.0f, 1.0f}};
        slopes_ = {1.0f, 1.0f};
    }
}

// Cubic Hermite interpolation between the two points around x.
float ToneCurve::evaluate(float x) const {
    x = clamp01(x);
    // Beyond the first and last points the curve is level. These two returns also leave x strictly
    // inside the range, so points k and k + 1 both exist below.
    if (x <= points_.front().x)
        return points_.front().y;
    if (x >= points_.back().x)
        return points_.back().y;
    const auto it =
        std::upper_bound(points_.begin(), points_.end(), x, [](float v, const Point& p) { return v < p.x; });
    const size_t k = static_cast<size_t>(it - points_.begin()) - 1;
    const Point& p0 = points_[k];
    const Point& p1 = points_[k + 1];
    const float h = p1.x - p0.x;
    const float t = (x - p0.x) / h;
    const float t2 = t * t, t3 = t2 * t;
    // The slopes are per unit of x while t runs 0 ... 1 over the segment, hence the factor h. For
    // the straight line at x = 0.5 the terms are 0 + 0.125 + 0.5 - 0.125 = 0.5.
    const float y = (2 * t3 - 3 * t2 + 1) * p0.y + (t3 - 2 * t2 + t) * h * slopes_[k] + (-2 * t3 + 3 * t2) * p1.y +
                    (t3 - t2) * h * slopes_[k + 1];
    return clamp01(y);
}

// --- ColorCube -------------------------------------------------------------------------------------

namespace {

// Entries are stored as 4 floats (the fourth unused) so each corner of a cell is one aligned
// vector load and the interpolation runs on all three channels at once.
std::shared_ptr<const std::vector<float>> padEntries(const std::vector<float>& rgb) {
    // Entry i moves from float 3 * i to float 4 * i: a cube of 2 per axis has 8 entries, so 24
    // floats become 32.
    auto padded = std::make_shared<std::vector<float>>(rgb.size() / 3 * 4, 0.0f);
    for (size_t i = 0; i < rgb.size() / 3; ++i)
        for (int c = 0; c < 3; ++c)
            (*padded)[4 * i + c] = rgb[3 * i + c];
    return padded;
}

}  // namespace

// Refuses bad input instead of repairing it. The values are three floats per entry, red index
// running fastest and blue slowest, and they may lie outside 0 ... 1.
std::optional<ColorCube> ColorCube::create(int size, std::vector<float> rgb) {
    if (size < kMinSize || size > kMaxSize)
        return std::nullopt;
    if (rgb.size() != static_cast<size_t>(size) * size * size * 3)
        return std::nullopt;
    // An infinite or NaN entry would spread to every colour in the cells that touch it, even at
    // weight 0, since infinity times 0 is NaN.
    if (!std::all_of(rgb.begin(), rgb.end(), [](float v) { return std::isfinite(v); }))
        return std::nullopt;
    return ColorCube(size, padEntries(rgb));
}

// Unlike create, this brings a size out of range to the nearest limit.
ColorCube ColorCube::identity(int size) {
    size = std::clamp(size, kMinSize, kMaxSize);
    std::vector<float> rgb;
    rgb.reserve(static_cast<size_t>(size) * size * size * 3);
    const float step = 1.0f / static_cast<float>(size - 1);
    // The nesting sets the layout that the strides in lookup rely on: for size 2 the second entry
    // is (1, 0, 0).
    for (int b = 0; b < size; ++b)
        for (int g = 0; g < size; ++g)
            for (int r = 0; r < size; ++r) {
                rgb.push_back(r * step);
                rgb.push_back(g * step);
                rgb.push_back(b * step);
            }
    return ColorCube(size, padEntries(rgb));
}

// Trilinear interpolation: four blends along red, two along green, one along blue. The cube must
// have entries; ColorPipeline::colorCube turns away one of size 0.
void ColorCube::lookup(const float in[3], float out[3]) const {
    const int n = size_;
    const float scale = static_cast<float>(n - 1);
    int i0[3];
    float t[3];
    for (int c = 0; c < 3; ++c) {
        const float f = clamp01(in[c]) * scale;
        // The cell index stops at n - 2 so that its upper neighbour exists. With n = 33 an input
        // of 1 gives f = 32, i = 31 and t = 1, which lands on the last entry.
        const int i = std::min(static_cast<int>(f), n - 2);
        i0[c] = i;
        t[c] = f - static_cast<float>(i);
    }
    // Strides count floats, four to an entry: one step in green skips a line of n entries, one
    // step in blue a plane of n * n.
    const size_t strideG = static_cast<size_t>(n) * 4;
    const size_t strideB = strideG * n;
    const float* p000 = data_->data() + i0[2] * strideB + i0[1] * strideG + static_cast<size_t>(i0[0]) * 4;
    const float* p010 = p000 + strideG;
    const float* p001 = p000 + strideB;
    const float* p011 = p001 + strideG;
    float c0[4], c1[4], c00[4], c10[4], c01[4], c11[4];
    // Index c + 4 is the same channel of the next entry along red. The padding channel is carried
    // through here but not written to out, which has room for three.
    for (int c = 0; c < 4; ++c) {
        c00[c] = p000[c] + (p000[c + 4] - p000[c]) * t[0];
        c10[c] = p010[c] + (p010[c + 4] - p010[c]) * t[0];
        c01[c] = p001[c] + (p001[c + 4] - p001[c]) * t[0];
        c11[c] = p011[c] + (p011[c + 4] - p011[c]) * t[0];
    }
    for (int c = 0; c < 4; ++c) {
        c0[c] = c00[c] + (c10[c] - c00[c]) * t[1];
        c1[c] = c01[c] + (c11[c] - c01[c]) * t[1];
    }
    for (int c = 0; c < 3; ++c)
        out[c] = c0[c] + (c1[c] - c0[c]) * t[2];
}

namespace {

// Where each 8-bit code of an opaque pixel falls on a cube's axis: the offset of its cell's first
// entry and the fraction across the cell.
struct CubeAxis {
    // Counted in floats with the axis stride already multiplied in, so the offsets of the three
    // axes simply add up to a cell's first corner.
    uint32_t offset;
    float fraction;
};
struct CubeAxes {
    // 0 marks a table that has not been filled yet.
    int size = 0;
    CubeAxis axis[3][256];
};

// The axes of a cube of this size, made once per thread and size.
const CubeAxes& cubeAxes(int n) {
    // A table per thread needs no lock. It holds one size at a time, so the returned reference
    // shows other contents once this thread asks for a different size.
    thread_local CubeAxes axes;
    if (axes.size != n) {
        const uint32_t strides[3] = {4, 4 * static_cast<uint32_t>(n), 4 * static_cast<uint32_t>(n * n)};
        for (int code = 0; code < 256; ++code) {
            // For n = 33, code 128 gives f = 128 * 32 / 255, about 16.06: cell 16, fraction 0.06,
            // and a red offset of 64 floats.
            const float f = static_cast<float>(code) * static_cast<float>(n - 1) / 255.0f;
            const int i = std::min(static_cast<int>(f), n - 2);
            for (int axis = 0; axis < 3; ++axis)
                axes.axis[axis][code] = {static_cast<uint32_t>(i) * strides[axis], f - i};
        }
        axes.size = n;
    }
    return axes;
}

// Two pixels side by side, four channels each.
typedef float Quad __attribute__((vector_size(16)));
typedef float Pair __attribute__((vector_size(32)));
typedef int PairInts __attribute__((vector_size(32)));
typedef uint8_t PairBytes __attribute__((vector_size(8)));
typedef uint8_t PairLaneBytes __attribute__((vector_size(32)));  // the bytes of a PairInts
typedef uint64_t PairRun __attribute__((vector_size(32)));       // four pairs of pixels as they lie

// The cube on pairs of opaque pixels: the same arithmetic as the one-pixel path, channel for
// channel, two pixels per vector. Returns how many pixels it mapped from the start (pairs stop at
// the first pixel that is not opaque).
GLIMRA_WIDE_VECTORS int applyCubeToOpaquePairs(const float* data, const CubeAxes& axes, uint32_t strideG,
                                               uint32_t strideB, uint32_t* pixels, int count, float strength) {
    // The entries at a and b (one per pixel) in one vector, moved towards the next ones along red by t.
    const auto lerp = [](Pair& v, const float* a, const float* b, const Pair& t) {
        // Each pixel's entry and the next along red lie side by side: one load each, then regrouped.
        Pair entriesA, entriesB;
        // Entries start at multiples of four floats, while a Pair wants the alignment of eight, so
        // the load goes through memcpy.
        std::memcpy(&entriesA, a, sizeof entriesA);
        std::memcpy(&entriesB, b, sizeof entriesB);
        // The first half of each load is the entry itself and the second half its neighbour along
        // red; v gathers the two entries and next the two neighbours.
        v = __builtin_shufflevector(entriesA, entriesB, 0, 1, 2, 3, 8, 9, 10, 11);
        const Pair next = __builtin_shufflevector(entriesA, entriesB, 4, 5, 6, 7, 12, 13, 14, 15);
        v += (next - v) * t;
    };
    const auto fractions = [](Pair& v, float a, float b) {
        const Quad qa = {a, a, a, a}, qb = {b, b, b, b};
        v = __builtin_shufflevector(qa, qb, 0, 1, 2, 3, 4, 5, 6, 7);
    };
    const Pair s = {strength, strength, strength, strength, strength, strength, strength, strength};
    // Flat areas repeat a pair many times over: the last result is kept for the next pair (no opaque
    // pair reads as the zero that lastIn starts at).
    uint64_t lastIn = 0, lastOut = 0;
    int x = 0;
    // An odd last pixel is left for the caller's single-pixel path.
    for (; x + 1 < count; x += 2) {
        const uint32_t p = pixels[x], q = pixels[x + 1];
        // The AND of the two alphas is 255 only when both are 255.
        if ((p & q) >> 24 != 255)
            break;
        uint64_t pair;
        std::memcpy(&pair, pixels + x, 8);
        if (pair == lastIn) {
            std::memcpy(pixels + x, &lastOut, 8);
            // A flat run: four pairs at a time while all of them repeat it.
            const PairRun in = {lastIn, lastIn, lastIn, lastIn}, out = {lastOut, lastOut, lastOut, lastOut};
            // x still stands on the pair just written, so the eight pixels tested start at x + 2
            // and end before x + 10. After each step x stands on the last pair written, and the
            // continue below moves past it.
            for (; x + 10 <= count; x += 8) {
                PairRun next;
                std::memcpy(&next, pixels + x + 2, sizeof next);
                next ^= in;
                // The XOR leaves zero in all four lanes only if all eight pixels repeat the pair.
                if ((next[0] | next[1] | next[2] | next[3]) != 0)
                    break;
                std::memcpy(pixels + x + 2, &out, sizeof out);
            }
            continue;
        }
        const CubeAxis& pr = axes.axis[0][(p >> 16) & 0xFF];
        const CubeAxis& pg = axes.axis[1][(p >> 8) & 0xFF];
        const CubeAxis& pb = axes.axis[2][p & 0xFF];
        const CubeAxis& qr = axes.axis[0][(q >> 16) & 0xFF];
        const CubeAxis& qg = axes.axis[1][(q >> 8) & 0xFF];
        const CubeAxis& qb = axes.axis[2][q & 0xFF];
        // First corner of the cell for each of the two pixels; the other corners are reached by
        // adding the strides.
        const float* a = data + pr.offset + pg.offset + pb.offset;
        const float* b = data + qr.offset + qg.offset + qb.offset;
        Pair fr, fg, fb;
        fractions(fr, pr.fraction, qr.fraction);
        fractions(fg, pg.fraction, qg.fraction);
        fractions(fb, pb.fraction, qb.fraction);
        Pair c00, c10, c01, c11;
        lerp(c00, a, b, fr);
        lerp(c10, a + strideG, b + strideG, fr);
        lerp(c01, a + strideB, b + strideB, fr);
        lerp(c11, a + strideB + strideG, b + strideB + strideG, fr);
        const Pair c0 = c00 + (c10 - c00) * fg;
        const Pair c1 = c01 + (c11 - c01) * fg;
        const Pair out = c0 + (c1 - c0) * fb;
        // The pixels' bytes are blue, green, red, alpha in memory; the cube's channels red, green, blue.
        PairBytes bytes;
        std::memcpy(&bytes, pixels + x, 8);
        const PairInts codes = __builtin_convertvector(bytes, PairInts);
        // The shuffle puts each pixel's channels into the cube's order. Lane 3 carries alpha
        // through the arithmetic, and its result is overwritten below.
        const Pair in = __builtin_convertvector(__builtin_shufflevector(codes, codes, 2, 1, 0, 3, 6, 5, 4, 7), Pair) *
                        (1.0f / 255.0f);
        Pair v = in + (out - in) * s;
        // The limits come before the conversion, so that each code fits the single byte picked out
        // of its lane.
        v = v > 0.0f ? v : 0.0f;
        v = v < 1.0f ? v : 1.0f;
        // Adding 0.5 before the truncation rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1
        // gives 255.5, cut to 255.
        const PairInts result = __builtin_convertvector(v * 255.0f + 0.5f, PairInts);
        // Each code (0 ... 255) is the low byte of its lane: picked out byte by byte in one shuffle.
        PairLaneBytes lanes;
        std::memcpy(&lanes, &result, sizeof lanes);
        // Byte 4 * k is the low byte of lane k. Taking 8, 4, 0 puts blue, green, red back in
        // memory order, and 24, 20, 16 do so for the second pixel.
        const PairBytes picked = __builtin_shufflevector(lanes, lanes, 8, 4, 0, 12, 24, 20, 16, 28);
        std::memcpy(&lastOut, &picked, 8);
        lastOut |= 0xFF000000FF000000ull;  // both opaque
        std::memcpy(pixels + x, &lastOut, 8);
        // lastIn and lastOut must change together, or a repeated pair would receive another pair's
        // result.
        lastIn = pair;
    }
    return x;
}

}  // namespace

// Alternates between two paths: the pair helper runs as far as it can, then one pixel is mapped
// here and pairs are tried again. Pixels are packed with premultiplied colour, and alpha is left
// as it was.
void ColorCube::applyToPixels(uint32_t* pixels, int count, float strength) const {
    // For opaque pixels each code's cell offset and fraction come from a table per axis.
    const int n = size_;
    const CubeAxes& axes = cubeAxes(n);
    const float* data = data_->data();
    const uint32_t strideG = 4 * static_cast<uint32_t>(n), strideB = strideG * static_cast<uint32_t>(n);
    for (int x = 0; x < count;) {
        const int paired = applyCubeToOpaquePairs(data, axes, strideG, strideB, pixels + x, count - x, strength);
        x += paired;
        if (x >= count)
            break;
        const uint32_t p = pixels[x];
        const uint32_t a = p >> 24;
        // A fully transparent pixel has no colour to recover, and its alpha could not be a divisor
        // below.
        if (a == 0) {
            ++x;
            continue;
        }
        const uint32_t codes[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
        // out has four places because the opaque branch writes the padding channel too.
        float in[3], out[4];
        if (a == 255) {
            const CubeAxis& r = axes.axis[0][codes[0]];
            const CubeAxis& g = axes.axis[1][codes[1]];
            const CubeAxis& b = axes.axis[2][codes[2]];
            const float* p000 = data + r.offset + g.offset + b.offset;
            const float* p010 = p000 + strideG;
            const float* p001 = p000 + strideB;
            const float* p011 = p001 + strideG;
            float c00[4], c10[4], c01[4], c11[4];
            for (int c = 0; c < 4; ++c) {
                c00[c] = p000[c] + (p000[c + 4] - p000[c]) * r.fraction;
                c10[c] = p010[c] + (p010[c + 4] - p010[c]) * r.fraction;
                c01[c] = p001[c] + (p001[c + 4] - p001[c]) * r.fraction;
                c11[c] = p011[c] + (p011[c + 4] - p011[c]) * r.fraction;
            }
            for (int c = 0; c < 4; ++c) {
                const float c0 = c00[c] + (c10[c] - c00[c]) * g.fraction;
                const float c1 = c01[c] + (c11[c] - c01[c]) * g.fraction;
                out[c] = c0 + (c1 - c0) * b.fraction;
            }
            for (int c = 0; c < 3; ++c)
                in[c] = static_cast<float>(codes[c]) * (1.0f / 255.0f);
        } else {
            // Divides the premultiplied codes by alpha: code 64 at alpha 128 is 0.5. The fractions
            // then fall between table codes, so this branch calls lookup instead. The limit of 1
            // covers a code greater than its alpha.
            const float inv = 1.0f / static_cast<float>(a);
            for (int c = 0; c < 3; ++c)
                in[c] = std::min(1.0f, static_cast<float>(codes[c]) * inv);
            lookup(in, out);
        }
        const float alpha = static_cast<float>(a);
        uint32_t result = a << 24;
        for (int c = 0; c < 3; ++c) {
            const float v = in[c] + (out[c] - in[c]) * strength;
            // The shift puts red at bit 16, green at bit 8 and blue at bit 0.
            result |= static_cast<uint32_t>(toByte(v, alpha)) << (16 - 8 * c);
        }
        pixels[x] = result;
        ++x;
    }
}

// --- ColorPipeline ---------------------------------------------------------------------------------

ColorPipeline& ColorPipeline::matrix(const ColorMatrix& matrix) {
    // A single NaN or infinite coefficient drops the whole matrix and leaves the pipeline as it
    // was.
    for (const auto& row : matrix.m)
        for (float v : row)
            if (!std::isfinite(v))
                return *this;
    if (matrix.m != ColorMatrix{}.m)
        stages_.push_back(MatrixStage{matrix});
    return *this;
}

// Each stop doubles the light: 1 gives a gain of 2 and -1 gives 0.5. The limit of 20 stops keeps
// the gain finite, at about a million at most.
ColorPipeline& ColorPipeline::exposure(float ev) {
    if (isNeutral(ev, 0.0f))
        return *this;
    const float gain = std::exp2(clampParam(ev, -20.0f, 20.0f));
    stages_.push_back(ScaleStage{{gain, gain, gain}});
    return *this;
}

// NaN in one parameter turns just that one neutral, so the other two still take effect.
ColorPipeline& ColorPipeline::brightnessContrastSaturation(float brightness, float contrast, float saturation) {
    BcsStage stage{isNeutral(brightness, 0.0f) ? 0.0f : clampParam(brightness, -1.0f, 1.0f),
                   isNeutral(contrast, 1.0f) ? 1.0f : clampParam(contrast, 0.0f, 4.0f),
                   isNeutral(saturation, 1.0f) ? 1.0f : clampParam(saturation, 0.0f, 4.0f)};
    if (stage.brightness != 0.0f || stage.contrast != 1.0f || stage.saturation != 1.0f)
        stages_.push_back(stage);
    return *this;
}

// A positive temperature raises red and lowers blue; a positive tint lowers green, towards
// magenta.
ColorPipeline& ColorPipeline::temperatureTint(float temperature, float tint) {
    const float t = isNeutral(temperature, 0.0f) ? 0.0f : clampParam(temperature, -1.0f, 1.0f);
    const float m = isNeutral(tint, 0.0f) ? 0.0f : clampParam(tint, -1.0f, 1.0f);
    if (t == 0.0f && m == 0.0f)
        return *this;
    // One stop of shift at full strength on each axis, renormalised so white keeps its luminance.
    float r = std::exp2(0.5f * t), g = std::exp2(-0.5f * m), b = std::exp2(-0.5f * t);
    // The luma white would have after the shift. Temperature 1 gives red 1.414, green 1 and blue
    // 0.707, so norm is about 1.067 and the gains become about 1.325, 0.937 and 0.663.
    const float norm = kLumaR * r + kLumaG * g + kLumaB * b;
    stages_.push_back(ScaleStage{{r / norm, g / norm, b / norm}});
    return *this;
}

// The stage's formula keeps tones in order only for amounts within -1 ... 1, so these limits must
// not be widened on their own.
ColorPipeline& ColorPipeline::highlightsShadows(float highlights, float shadows) {
    const float h = isNeutral(highlights, 0.0f) ? 0.0f : clampParam(highlights, -1.0f, 1.0f);
    const float s = isNeutral(shadows, 0.0f) ? 0.0f : clampParam(shadows, -1.0f, 1.0f);
    if (h != 0.0f || s != 0.0f)
        stages_.push_back(HighlightsShadowsStage{h, s});
    return *this;
}

// The limits keep the stage's saturation factor within 0 ... 2, so no colour flips to its
// opposite.
ColorPipeline& ColorPipeline::vibrance(float amount) {
    if (!isNeutral(amount, 0.0f))
        stages_.push_back(VibranceStage{clampParam(amount, -1.0f, 1.0f)});
    return *this;
}

// The exponent is held above 0 so that brighter input still gives brighter output.
ColorPipeline& ColorPipeline::gamma(float gamma) {
    if (!isNeutral(gamma, 1.0f))
        stages_.push_back(GammaStage{clampParam(gamma, 0.01f, 100.0f)});
    return *this;
}

// Bakes the master curve followed by each channel's own curve into one table per channel. Nothing
// is added when all four are the identity.
ColorPipeline& ColorPipeline::toneCurves(const ToneCurves& curves) {
    const ToneCurve* channels[3] = {&curves.red, &curves.green, &curves.blue};
    if (curves.master.isIdentity() && channels[0]->isIdentity() && channels[1]->isIdentity() &&
        channels[2]->isIdentity())
        return *this;
    auto tables = std::make_shared<std::array<std::vector<float>, 3>>();
    for (int c = 0; c < 3; ++c) {
        auto& table = (*tables)[c];
        // Red is filled first, so its table can be copied when neither red nor this channel has a
        // curve of its own.
        if (c > 0 && channels[c]->isIdentity() && channels[0]->isIdentity()) {
            table = (*tables)[0];  // the master curve's alone, as the first channel's
            continue;
        }
        table.resize(kCurveSegments + 2);
        for (int i = 0; i <= kCurveSegments; ++i) {
            // Entries are spaced evenly in linear light, but the curves work on sRGB-encoded
            // values, hence the conversion before and after.
            const float encoded = linearToSrgb(static_cast<float>(i) / kCurveSegments);
            table[i] = srgbToLinear(channels[c]->evaluate(curves.master.evaluate(encoded)));
        }
        // Repeats the end point for the read past it at an input of 1, where the difference is
        // then 0.
        table[kCurveSegments + 1] = table[kCurveSegments];
    }
    stages_.push_back(CurveStage{std::move(tables)});
    return *this;
}

ColorPipeline& ColorPipeline::colorCube(const ColorCube& cube, float strength) {
    if (cube.size() == 0 || isNeutral(strength, 0.0f))
        return *this;
    stages_.push_back(CubeStage{cube, clampParam(strength, 0.0f, 1.0f)});
    return *this;
}

// A NaN limit means no limit on that side. The stage is added even if every limit is infinite.
ColorPipeline& ColorPipeline::clamp(std::array<float, 4> low, std::array<float, 4> high) {
    for (int i = 0; i < 4; ++i) {
        if (std::isnan(low[i]))
            low[i] = -INFINITY;
        if (std::isnan(high[i]))
            high[i] = INFINITY;
    }
    stages_.push_back(ClampStage{low, high});
    return *this;
}

// An empty function is ignored, since calling one would throw. The callable sits behind a shared
// pointer, so copies of the stage run the same object and share any state it has.
ColorPipeline& ColorPipeline::custom(std::function<void(float* rgba, int count)> fn) {
    if (fn)
        stages_.push_back(CustomStage{std::make_shared<const std::function<void(float*, int)>>(std::move(fn))});
    return *this;
}

// Gives the red, green and blue gains when the whole pipeline is a single per-channel scale,
// whether stored as gains or as a diagonal matrix. An empty pipeline gives nullopt as well.
std::optional<std::array<float, 3>> ColorPipeline::channelGains() const {
    if (stages_.size() != 1)
        return std::nullopt;
    if (const auto* scale = std::get_if<ScaleStage>(&stages_.front()))
        return std::array<float, 3>{scale->gain[0], scale->gain[1], scale->gain[2]};
    const auto* stage = std::get_if<MatrixStage>(&stages_.front());
    if (!stage)
        return std::nullopt;
    const auto& m = stage->matrix.m;
    // j runs to 4, which i never reaches, so the constant offsets must be 0 along with the other
    // terms off the diagonal.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            if (i != j && m[i][j] != 0.0f)
                return std::nullopt;
    // The result has no place for an alpha gain, so a matrix that scales alpha does not qualify.
    if (m[3][3] != 1.0f)
        return std::nullopt;
    return std::array<float, 3>{m[0][0], m[1][1], m[2][2]};
}

void ColorPipeline::applyToRow(float* rgba, int count) const {
    // Every stage over a piece of the row before the next piece, so that the piece stays in the
    // nearest cache from one stage to the next.
    constexpr int kPiece = 256;
    // A row of 600 pixels is cut into 256, 256 and 88. As 256 is even, only the last piece can
    // leave an odd pixel to the scalar loops.
    for (int x0 = 0; x0 < count; x0 += kPiece) {
        float* piece = rgba + 4 * static_cast<size_t>(x0);
        const int n = std::min(kPiece, count - x0);
        for (const Stage& stage : stages_)
            std::visit([&](const auto& s) { applyStage(s, piece, n); }, stage);
    }
}

void ColorPipeline::apply(Frame& frame) const {
    // Returns before makeWritable, so a pipeline without stages leaves the frame untouched.
    if (!frame || stages_.empty())
        return;
    frame.makeWritable();
    // The short cut holds for a cube on its own; with any other stage beside it the cube has to
    // take its turn in linear light.
    if (stages_.size() == 1 && std::holds_alternative<CubeStage>(stages_.front())) {
        applyCubeToFrame(std::get<CubeStage>(stages_.front()), frame);
        return;
    }
    detail::forEachStraightSegment(frame, [this](int, int, float* rgba, int count) { applyToRow(rgba, count); });
}

}  // namespace glimra::graphics
