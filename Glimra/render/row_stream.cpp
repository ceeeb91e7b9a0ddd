#include "Glimra/render/row_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Glimra/render/cinematic_texture_cache.h"
#include "Glimra/render/grain_noise.h"
#include "Glimra/render/locked_lru_cache.h"
#include "platform/graphics/color_space.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"
#include "platform/graphics/scratch_buffer.h"
#include "platform/graphics/wide_vectors.h"

namespace glimra::render::detail {

namespace {

using graphics::EdgeMode;
using graphics::Frame;
using graphics::ScratchBuffer;

// Eight floats in one vector (two halves where the processor has no 256-bit registers), read and
// written in place at any float's alignment.
typedef float Eight __attribute__((vector_size(32), aligned(4), may_alias));

inline const Eight& eightAt(const float* p) {
    return *reinterpret_cast<const Eight*>(p);
}
inline Eight& eightAt(float* p) {
    return *reinterpret_cast<Eight*>(p);
}

// out[i] = Σ taps[t] · in[t][i] for i in [begin, end), with in[t] = lines[t] + stride · t (a line may
// appear more than once). Each group of sixteen outputs gathers every tap in two registers and is
// stored once.
GLIMRA_WIDE_VECTORS void weightedSum(float* __restrict out, const float* const* lines, const float* taps, int tapCount,
                                     int begin, int end, int stride) {
    int i = begin;
    for (; i + 16 <= end; i += 16) {
        Eight low = {}, high = {};
        for (int t = 0; t < tapCount; ++t) {
            const float k = taps[t];
            const float* in = lines[t] + static_cast<ptrdiff_t>(stride) * t + i;
            low += k * eightAt(in);
            high += k * eightAt(in + 8);
        }
        eightAt(out + i) = low;
        eightAt(out + i + 8) = high;
    }
    for (; i < end; ++i) {
        float sum = 0;
        for (int t = 0; t < tapCount; ++t)
            sum += taps[t] * lines[t][static_cast<ptrdiff_t>(stride) * t + i];
        out[i] = sum;
    }
}

// The groups of sixteen outputs of weightedSumMirrored for 2 kMiddle + 1 taps, with the taps and
// the lines' addresses kept in registers; returns where the groups end.
template <int kMiddle>
__attribute__((always_inline)) inline int mirroredGroups(float* __restrict out, const float* const* lines,
                                                         const float* taps, int begin, int end, int stride) {
    const float* a[kMiddle];
    const float* b[kMiddle];
    float k[kMiddle];
    for (int t = 0; t < kMiddle; ++t) {
        const int u = 2 * kMiddle - t;
        k[t] = taps[t];
        a[t] = lines[t] + static_cast<ptrdiff_t>(stride) * t;
        b[t] = lines[u] + static_cast<ptrdiff_t>(stride) * u;
    }
    const float* centre = lines[kMiddle] + static_cast<ptrdiff_t>(stride) * kMiddle;
    const float middle = taps[kMiddle];
    int i = begin;
    for (; i + 16 <= end; i += 16) {
        Eight low = middle * eightAt(centre + i);
        Eight high = middle * eightAt(centre + i + 8);
        for (int t = 0; t < kMiddle; ++t) {
            low += k[t] * (eightAt(a[t] + i) + eightAt(b[t] + i));
            high += k[t] * (eightAt(a[t] + i + 8) + eightAt(b[t] + i + 8));
        }
        eightAt(out + i) = low;
        eightAt(out + i + 8) = high;
    }
    return i;
}

// The same sum for taps that mirror around the middle one (tapCount odd, taps[t] = taps[tapCount -
// 1 - t]): each pair of mirrored inputs is added before it is weighted, which halves the products.
GLIMRA_WIDE_VECTORS void weightedSumMirrored(float* __restrict out, const float* const* lines, const float* taps,
                                             int tapCount, int begin, int end, int stride) {
    const int middle = tapCount / 2;
    int i = begin;
    // The usual blurs' tap counts, with the loop over the taps unrolled.
    switch (tapCount) {
        case 3:
            i = mirroredGroups<1>(out, lines, taps, begin, end, stride);
            break;
        case 5:
            i = mirroredGroups<2>(out, lines, taps, begin, end, stride);
            break;
        case 7:
            i = mirroredGroups<3>(out, lines, taps, begin, end, stride);
            break;
        case 9:
            i = mirroredGroups<4>(out, lines, taps, begin, end, stride);
            break;
        case 11:
            i = mirroredGroups<5>(out, lines, taps, begin, end, stride);
            break;
        case 13:
            i = mirroredGroups<6>(out, lines, taps, begin, end, stride);
            break;
        case 15:
            i = mirroredGroups<7>(out, lines, taps, begin, end, stride);
            break;
        default:
            break;
    }
    for (; i + 16 <= end; i += 16) {
        const float* centre = lines[middle] + static_cast<ptrdiff_t>(stride) * middle + i;
        Eight low = taps[middle] * eightAt(centre);
        Eight high = taps[middle] * eightAt(centre + 8);
        for (int t = 0; t < middle; ++t) {
            const float k = taps[t];
            const int u = tapCount - 1 - t;
            const float* a = lines[t] + static_cast<ptrdiff_t>(stride) * t + i;
            const float* b = lines[u] + static_cast<ptrdiff_t>(stride) * u + i;
            low += k * (eightAt(a) + eightAt(b));
            high += k * (eightAt(a + 8) + eightAt(b + 8));
        }
        eightAt(out + i) = low;
        eightAt(out + i + 8) = high;
    }
    for (; i < end; ++i) {
        float sum = taps[middle] * lines[middle][static_cast<ptrdiff_t>(stride) * middle + i];
        for (int t = 0; t < middle; ++t) {
            const int u = tapCount - 1 - t;
            sum += taps[t] * (lines[t][static_cast<ptrdiff_t>(stride) * t + i] +
                              lines[u][static_cast<ptrdiff_t>(stride) * u + i]);
        }
        out[i] = sum;
    }
}

// weightedSumMirrored of two neighbouring rows at once (stride 0): out[i] from lines[0 ... tapCount
// - 1] and next[i] from lines[1 ... tapCount], the same sums in the same order, with each line read
// once for both.
template <int kMiddle>
__attribute__((always_inline)) inline int mirroredGroupsTwice(float* __restrict out, float* __restrict next,
                                                              const float* const* lines, const float* taps, int begin,
                                                              int end) {
    const float* l[2 * kMiddle + 2];
    float k[kMiddle];
    for (int t = 0; t < 2 * kMiddle + 2; ++t)
        l[t] = lines[t];
    for (int t = 0; t < kMiddle; ++t)
        k[t] = taps[t];
    const float middle = taps[kMiddle];
    int i = begin;
    for (; i + 8 <= end; i += 8) {
        Eight first = middle * eightAt(l[kMiddle] + i);
        Eight second = middle * eightAt(l[kMiddle + 1] + i);
        for (int t = 0; t < kMiddle; ++t) {
            first += k[t] * (eightAt(l[t] + i) + eightAt(l[2 * kMiddle - t] + i));
            second += k[t] * (eightAt(l[t + 1] + i) + eightAt(l[2 * kMiddle + 1 - t] + i));
        }
        eightAt(out + i) = first;
        eightAt(next + i) = second;
    }
    return i;
}

GLIMRA_WIDE_VECTORS void weightedSumMirroredTwice(float* __restrict out, float* __restrict next,
                                                  const float* const* lines, const float* taps, int tapCount, int begin,
                                                  int end) {
    const int middle = tapCount / 2;
    int i = begin;
    switch (tapCount) {
        case 3:
            i = mirroredGroupsTwice<1>(out, next, lines, taps, begin, end);
            break;
        case 5:
            i = mirroredGroupsTwice<2>(out, next, lines, taps, begin, end);
            break;
        case 7:
            i = mirroredGroupsTwice<3>(out, next, lines, taps, begin, end);
            break;
        case 9:
            i = mirroredGroupsTwice<4>(out, next, lines, taps, begin, end);
            break;
        case 11:
            i = mirroredGroupsTwice<5>(out, next, lines, taps, begin, end);
            break;
        case 13:
            i = mirroredGroupsTwice<6>(out, next, lines, taps, begin, end);
            break;
        case 15:
            i = mirroredGroupsTwice<7>(out, next, lines, taps, begin, end);
            break;
        default:
            break;
    }
    for (; i < end; ++i) {
        float sum = taps[middle] * lines[middle][i];
        float nextSum = taps[middle] * lines[middle + 1][i];
        for (int t = 0; t < middle; ++t) {
            sum += taps[t] * (lines[t][i] + lines[tapCount - 1 - t][i]);
            nextSum += taps[t] * (lines[t + 1][i] + lines[tapCount - t][i]);
        }
        out[i] = sum;
        next[i] = nextSum;
    }
}

bool mirrored(const std::vector<float>& taps) {
    if (taps.size() % 2 == 0)
        return false;
    for (size_t t = 0; t < taps.size() / 2; ++t) {
        if (taps[t] != taps[taps.size() - 1 - t])
            return false;
    }
    return true;
}

inline float luma(const float* p) {
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

// The luma of count premultiplied pixels.
GLIMRA_WIDE_VECTORS void lumaRow(const float* rgba, float* out, int count) {
    for (int x = 0; x < count; ++x)
        out[x] = luma(rgba + 4 * x);
}

// One pixel's four channels as one vector.
typedef float Quad __attribute__((vector_size(16)));

inline Quad loadQuad(const float* p) {
    Quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeQuad(float* p, Quad v) {
    std::memcpy(p, &v, sizeof v);
}
// Each channel limited to 0 ... high, NaN to 0.
inline Quad clampQuad(Quad v, Quad high) {
    v = v > 0.0f ? v : 0.0f;
    return v < high ? v : high;
}
inline Quad splat(float v) {
    return Quad{v, v, v, v};
}

// Alpha this close to 1 is 1 that rounding moved (a blur's taps sum to 1 only within rounding): a
// hundred-thousandth of a code.
constexpr float kOpaqueEnough = 1.0f - 4e-7f;

// What writing premultiplied floats to 8 bits and reading them back would clamp: alpha to 0 ... 1
// (nothing below half a code, and 1 for what only rounding kept from 1), colour to 0 ... alpha, NaN
// to 0.
inline Quad clampPremultipliedPixel(Quad v) {
    float a = graphics::clamp01(v[3]);
    a = a * 255.0f + 0.5f >= 1.0f ? a : 0.0f;
    a = a >= kOpaqueEnough ? 1.0f : a;
    v = clampQuad(v, splat(a));
    v[3] = a;
    return v;
}

// Two pixels' four channels as one vector (Eight) and lane masks for its shuffles. Always passed by
// reference: the vector's calling convention depends on the processor.
typedef int EightLanes __attribute__((vector_size(32)));

// Each pixel's alpha in all four of its lanes.
constexpr EightLanes kAlphaOfEach = {3, 3, 3, 3, 7, 7, 7, 7};
// Colour from the first vector, alpha from the second.
constexpr EightLanes kColourThenAlpha{0, 1, 2, 11, 4, 5, 6, 15};
// The alpha lanes of a pair.
constexpr EightLanes kAlphaLanes = {0, 0, 0, -1, 0, 0, 0, -1};

// clampPremultipliedPixel on two pixels at once, lane for lane the same arithmetic.
inline void clampPremultipliedPair(Eight& v) {
    if (v[3] >= 1.0f && v[7] >= 1.0f) {
        // Both alphas 1 or more: each channel limited to 0 ... 1 is all there is to it.
        v = v > 0.0f ? v : 0.0f;
        v = v < 1.0f ? v : 1.0f;
        return;
    }
    Eight a = __builtin_shuffle(v, kAlphaOfEach);
    a = a > 0.0f ? a : 0.0f;
    a = a < 1.0f ? a : 1.0f;
    a = a * 255.0f + 0.5f >= 1.0f ? a : 0.0f;
    a = a >= kOpaqueEnough ? 1.0f : a;
    v = v > 0.0f ? v : 0.0f;
    v = v < a ? v : a;
    v = __builtin_shuffle(v, a, kColourThenAlpha);
}

// clampPremultipliedPair on two pairs, with one test for the usual case of four alphas of 1 or more.
inline void clampPremultipliedPairs(Eight& first, Eight& second) {
    const EightLanes both = (first >= 1.0f) & (second >= 1.0f);  // false for NaN
    if (both[3] & both[7]) {
        first = first > 0.0f ? first : 0.0f;
        first = first < 1.0f ? first : 1.0f;
        second = second > 0.0f ? second : 0.0f;
        second = second < 1.0f ? second : 1.0f;
        return;
    }
    clampPremultipliedPair(first);
    clampPremultipliedPair(second);
}

// clampPremultipliedPair for two pixels whose alpha is exactly 1: what it gives them (colour
// held to 0 ... 1, alpha 1) without working alpha out.
inline void clampOpaquePair(Eight& v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 1.0f ? v : 1.0f;
    v = __builtin_shuffle(v, Eight{} + 1.0f, kColourThenAlpha);
}

// True when every one of count pixels has alpha exactly 1, as an opaque picture's pixels do: its
// bits are those of 1 (no other float equals 1).
inline bool allOpaque(const float* rgba, int count) {
    typedef uint32_t PairBits __attribute__((vector_size(32), aligned(4), may_alias));
    constexpr uint32_t kOne = 0x3F800000u;
    const PairBits* pairs = reinterpret_cast<const PairBits*>(rgba);
    PairBits other = {}, more = {};
    int x = 0;
    for (; x + 8 <= count; x += 8, pairs += 4) {
        other |= (pairs[0] ^ kOne) | (pairs[1] ^ kOne);
        more |= (pairs[2] ^ kOne) | (pairs[3] ^ kOne);
    }
    other |= more;
    for (; x + 2 <= count; x += 2, ++pairs)
        other |= *pairs ^ kOne;
    uint32_t alphas = other[3] | other[7];
    for (; x < count; ++x) {
        uint32_t bits;
        std::memcpy(&bits, rgba + 4 * x + 3, sizeof bits);
        alphas |= bits ^ kOne;
    }
    return alphas == 0;
}

// out = o + weight · g, each pixel clamped (clampPremultipliedPixel).
GLIMRA_WIDE_VECTORS void addClamped(const float* o, const float* g, float weight, float* out, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        Eight v = eightAt(o + 4 * x) + weight * eightAt(g + 4 * x);
        clampPremultipliedPair(v);
        eightAt(out + 4 * x) = v;
    }
    for (; x < count; ++x)
        storeQuad(out + 4 * x, clampPremultipliedPixel(loadQuad(o + 4 * x) + weight * loadQuad(g + 4 * x)));
}

// Each pixel's colour moved by amount times its luma's difference from the blurred luma, clamped
// (clampPremultipliedPixel); alpha kept.
GLIMRA_WIDE_VECTORS void sharpenByLuma(const float* o, const float* luma, const float* blurredLuma, float amount,
                                       float* out, int count) {
    constexpr int kChunk = 128;
    float detail[kChunk];
    for (int x0 = 0; x0 < count; x0 += kChunk) {
        const int n = std::min(kChunk, count - x0);
        for (int i = 0; i < n; ++i)
            detail[i] = amount * (luma[x0 + i] - blurredLuma[x0 + i]);
        const float* in = o + 4 * x0;
        float* result = out + 4 * x0;
        // Four pixels at a time, each moved by its detail (alpha kept).
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const Quad four = loadQuad(detail + i);
            const Eight& v = eightAt(in + 4 * i);
            const Eight& w = eightAt(in + 4 * i + 8);
            const Eight low = __builtin_shufflevector(four, four, 0, 0, 0, 0, 1, 1, 1, 1);
            const Eight high = __builtin_shufflevector(four, four, 2, 2, 2, 2, 3, 3, 3, 3);
            Eight first = __builtin_shuffle(v + low, v, kColourThenAlpha);
            Eight second = __builtin_shuffle(w + high, w, kColourThenAlpha);
            clampPremultipliedPairs(first, second);
            eightAt(result + 4 * i) = first;
            eightAt(result + 4 * i + 8) = second;
        }
        for (; i < n; ++i) {
            const Quad v = loadQuad(in + 4 * i);
            Quad sharpened = v + detail[i];
            sharpened[3] = v[3];
            storeQuad(result + 4 * i, clampPremultipliedPixel(sharpened));
        }
    }
}

// Premultiplied to straight colour, as reading 8-bit pixels straight would give it. Two pixels at
// a time, lane for lane the arithmetic of the one-pixel form below.
GLIMRA_WIDE_VECTORS void unpremultiply(const float* in, float* out, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        const Eight v = eightAt(in + 4 * x);
        if (v[3] >= 1.0f && v[7] >= 1.0f) {  // both opaque: the colour is already straight
            eightAt(out + 4 * x) = v;
            continue;
        }
        Eight a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);  // each pixel's alpha, clamped
        a = a > 0.0f ? a : 0.0f;
        a = a < 1.0f ? a : 1.0f;
        const Eight inv = a > 0.0f ? 1.0f / a : 0.0f;
        Eight q = v > 0.0f ? v : 0.0f;
        q = q < INFINITY ? q : INFINITY;
        q *= inv;
        q = q < 1.0f ? q : 1.0f;
        q = __builtin_shufflevector(q, a, 0, 1, 2, 11, 4, 5, 6, 15);
        eightAt(out + 4 * x) = a >= 1.0f ? v : q;
    }
    for (; x < count; ++x) {
        const Quad v = loadQuad(in + 4 * x);
        const float a = graphics::clamp01(v[3]);
        if (a >= 1.0f) {
            storeQuad(out + 4 * x, v);
            continue;
        }
        const float inv = a > 0.0f ? 1.0f / a : 0.0f;
        Quad q = clampQuad(v, splat(INFINITY)) * inv;
        q = q < 1.0f ? q : 1.0f;
        q[3] = a;
        storeQuad(out + 4 * x, q);
    }
}

// Straight colour back to premultiplied, saturating as writing it to 8 bits would.
GLIMRA_WIDE_VECTORS void premultiplyClamped(float* rgba, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        const Eight v = eightAt(rgba + 4 * x);
        Eight a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
        a = a > 0.0f ? a : 0.0f;
        a = a < 1.0f ? a : 1.0f;
        Eight q = v > 0.0f ? v : 0.0f;
        q = q < 1.0f ? q : 1.0f;
        eightAt(rgba + 4 * x) = __builtin_shufflevector(q * a, a, 0, 1, 2, 11, 4, 5, 6, 15);
    }
    for (; x < count; ++x) {
        float* p = rgba + 4 * x;
        const Quad v = loadQuad(p);
        const float a = graphics::clamp01(v[3]);
        Quad q = clampQuad(v, splat(1.0f)) * a;
        q[3] = a;
        storeQuad(p, q);
    }
}

// --- Row sources ----------------------------------------------------------------------------------

// The frame's 8-bit rows as one band sees them: rows shared with a neighbouring band come from a
// copy taken before either band wrote them.
struct SharedRows {
    int first = 0;  // frame row of the copy's first row
    std::vector<uint32_t> pixels;

    // Copies rows [first, last) of the frame.
    SharedRows(const Frame& frame, int firstRow, int last) : first(firstRow) {
        const size_t w = static_cast<size_t>(frame.width());
        pixels.resize(static_cast<size_t>(std::max(0, last - first)) * w);
        for (int y = first; y < last; ++y)
            std::memcpy(pixels.data() + static_cast<size_t>(y - first) * w, frame.row(y), sizeof(uint32_t) * w);
    }
};

class SourceRows {
public:
    SourceRows(const Frame& frame, const SharedRows* above, const SharedRows* below)
        : frame_(frame), above_(above), below_(below) {}
    int width() const { return frame_.width(); }
    int height() const { return frame_.height(); }
    // Another band took over the rows below; its edge rows are read from this copy from now on.
    void setBelow(const SharedRows* below) { below_ = below; }
    const uint32_t* codes(int y) const {
        for (const SharedRows* shared : {above_, below_}) {
            if (!shared)
                continue;
            const size_t w = static_cast<size_t>(frame_.width());
            const int rows = static_cast<int>(shared->pixels.size() / w);
            if (y >= shared->first && y < shared->first + rows)
                return shared->pixels.data() + static_cast<size_t>(y - shared->first) * w;
        }
        return frame_.row(y);
    }

private:
    const Frame& frame_;
    const SharedRows* above_;
    const SharedRows* below_;
};

// Floats [begin, end) of a row.
struct Span {
    int begin = 0;
    int end = 0;
    bool empty() const { return begin >= end; }
};

// A per-pixel stage that works on any stretch of a row in place (vignette, grain, a run of colour
// steps, the final encode): it runs inside the node before it, on each stretch of that node's row
// as soon as the stretch is made, while it is still in the nearest cache.
class PixelStep {
public:
    virtual ~PixelStep() = default;
    // Pixels [x0, x0 + count) of row y, premultiplied, at rgba.
    virtual void apply(int y, int x0, int count, float* rgba) = 0;
};

// The pixels a node makes at a time: a piece of a row that stays in the processor's nearest cache
// from one step to the next.
constexpr int kPiece = 256;

// One stage's output rows: made when first asked for and kept in a ring as long as the stages after
// it can still ask again. Rows are asked for in increasing order, give or take the reach of a blur.
class Node {
public:
    Node(int width, int channels) : width_(width), channels_(channels) {}
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Keeps at least this many consecutive rows.
    void keep(int rows) { capacity_ = std::max(capacity_, rows); }

    // A stage whose pixels this node's rows hold from now on (for nodes of whole pictures, which
    // make their rows a stretch at a time and run the stages over each stretch in turn).
    void addStep(std::unique_ptr<PixelStep> step) { steps_.push_back(std::move(step)); }

    const float* row(int y) {
        if (tags_.empty()) {
            buffer_ = ScratchBuffer(rowFloats() * static_cast<size_t>(capacity_));
            tags_.assign(static_cast<size_t>(capacity_), -1);
            spans_.assign(static_cast<size_t>(capacity_), Span{});
        }
        const size_t slot = static_cast<size_t>(y % capacity_);
        float* data = buffer_.data() + slot * rowFloats();
        if (tags_[slot] != y) {
            spans_[slot] = produce(y, data);
            tags_[slot] = y;
        }
        return data;
    }
    // The floats of row y (already asked for) outside which it is all zeros, as far as the node knows.
    Span span(int y) const { return spans_[static_cast<size_t>(y % capacity_)]; }

    int width() const { return width_; }
    size_t rowFloats() const { return static_cast<size_t>(width_) * channels_; }

protected:
    // Writes row y; returns the span outside which it is known to be zeros.
    virtual Span produce(int y, float* out) = 0;
    Span all() const { return {0, static_cast<int>(rowFloats())}; }
    // Runs the added stages over pixels [x0, x0 + count) of row y, just made at row.
    void finish(int y, int x0, int count, float* row) {
        for (const auto& step : steps_)
            step->apply(y, x0, count, row + 4 * static_cast<size_t>(x0));
    }

private:
    int width_;
    int channels_;
    int capacity_ = 2;
    std::vector<std::unique_ptr<PixelStep>> steps_;
    ScratchBuffer buffer_;
    std::vector<int> tags_;
    std::vector<Span> spans_;
};

class DecodeNode final : public Node {
public:
    explicit DecodeNode(const SourceRows& source) : Node(source.width(), 4), source_(source) {}

protected:
    Span produce(int y, float* out) override {
        const uint32_t* codes = source_.codes(y);
        for (int x0 = 0; x0 < width(); x0 += kPiece) {
            const int n = std::min(kPiece, width() - x0);
            graphics::decodePremultiplied(codes + x0, out + 4 * x0, n);
            finish(y, x0, n, out);
        }
        return all();
    }

private:
    const SourceRows& source_;
};

// What a baked run's pipeline made of the pixels it mapped itself (those of exact cells and the
// translucent ones), by pixel: one band's rows repeat many of them, row after row in still parts of
// the picture. Direct-mapped; key 0 (transparent, which the pipeline never maps) marks a free slot.
struct PipelineResults {
    static constexpr int kBits = 11;
    std::array<uint32_t, 1 << kBits> key{};
    std::array<uint32_t, 1 << kBits> value{};
    static size_t slot(uint32_t pixel) { return (pixel * 2654435761u) >> (32 - kBits); }
};

// applyPixelRun, remembering the pipeline's results in results when given.
void mapPixelRun(const PixelRun& run, uint32_t* pixels, int count, PipelineResults* results);

// A run that only scales red, green and blue (a tint after a glow, say), over count premultiplied
// pixels: while the pixels are opaque and finite, unpremultiplying leaves them as they are and
// premultiplying again only clamps, so the three steps come to v · gains clamped to 0 ... 1, alpha
// 1. Returns the pixels written, an even count, or 0 when the stretch holds a pixel that is not
// opaque or not finite: then it is for the general steps.
GLIMRA_WIDE_VECTORS int scaleOpaqueFinite(const float* in, const Eight& gains, float* out, int count) {
    typedef int Lanes __attribute__((vector_size(32)));
    Lanes finite = (Lanes){} == 0;
    Eight least = Eight{} + 1.0f;
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        const Eight v = eightAt(in + 4 * x);
        finite &= v * 0.0f == 0.0f;
        least = v < least ? v : least;
        Eight q = v * gains;
        q = q > 0.0f ? q : 0.0f;
        eightAt(out + 4 * x) = q < 1.0f ? q : 1.0f;
    }
    for (int i = 0; i < 8; ++i)
        if (!finite[i])
            return 0;
    return least[3] >= 1.0f && least[7] >= 1.0f ? x : 0;
}

// A run of per-pixel stages over pieces of a row. A baked run looks its cube up on 8-bit codes, as
// the whole-frame pass does.
class RunPieces {
public:
    explicit RunPieces(const PixelRun& run) : run_(run) {
        if (run_.cube)
            codes_.resize(kPiece);
        if (run_.exactCells)
            results_ = std::make_unique<PipelineResults>();
        if (const auto g = run_.pipeline.channelGains(); g && !run_.cube) {
            scales_ = true;
            gains_ = Eight{(*g)[0], (*g)[1], (*g)[2], 1.0f, (*g)[0], (*g)[1], (*g)[2], 1.0f};
            scaled_.resize(static_cast<size_t>(kPiece) * 4);
        }
    }

    // count (at most kPiece) premultiplied pixels at in mapped to out, which may be in.
    void fromPicture(const float* in, float* out, int count) {
        if (run_.cube) {
            graphics::encodePremultiplied(in, codes_.data(), count);
            fromCodes(codes_.data(), out, count);
            return;
        }
        int done = 0;
        if (scales_) {
            done = scaleOpaqueFinite(in, gains_, scaled_.data(), count);
            std::memcpy(out, scaled_.data(), sizeof(float) * 4 * static_cast<size_t>(done));
        }
        float* rest = out + 4 * done;
        unpremultiply(in + 4 * done, rest, count - done);
        run_.pipeline.applyToRow(rest, count - done);
        premultiplyClamped(rest, count - done);
    }

    // count (at most kPiece) 8-bit pixels mapped to out.
    void fromFrame(const uint32_t* frameCodes, float* out, int count) {
        if (run_.cube) {
            std::memcpy(codes_.data(), frameCodes, sizeof(uint32_t) * static_cast<size_t>(count));
            fromCodes(codes_.data(), out, count);
            return;
        }
        graphics::decodeStraight(frameCodes, out, count);
        run_.pipeline.applyToRow(out, count);
        premultiplyClamped(out, count);
    }

private:
    void fromCodes(uint32_t* codes, float* out, int count) {
        mapPixelRun(run_, codes, count, results_.get());
        graphics::decodePremultiplied(codes, out, count);
    }

    const PixelRun& run_;
    std::vector<uint32_t> codes_;
    std::unique_ptr<PipelineResults> results_;
    bool scales_ = false;  // the run only scales the colour, by gains_
    Eight gains_{};
    std::vector<float> scaled_;  // what the scaling made, until it is known to hold
};

// A run that starts the steps: straight from the frame's 8-bit rows.
class PixelRunNode final : public Node {
public:
    PixelRunNode(const SourceRows& source, const PixelRun& run) : Node(source.width(), 4), source_(source), run_(run) {}

protected:
    Span produce(int y, float* out) override {
        const int w = width();
        const uint32_t* frameCodes = source_.codes(y);
        for (int x0 = 0; x0 < w; x0 += kPiece) {
            const int n = std::min(kPiece, w - x0);
            run_.fromFrame(frameCodes + x0, out + 4 * x0, n);
            finish(y, x0, n, out);
        }
        return all();
    }

private:
    const SourceRows& source_;
    RunPieces run_;
};

// A run after other steps, over the stretches of the node before it.
class PixelRunStep final : public PixelStep {
public:
    explicit PixelRunStep(const PixelRun& run) : run_(run) {}
    void apply(int, int, int count, float* rgba) override { run_.fromPicture(rgba, rgba, count); }

private:
    RunPieces run_;
};

// --- Two pixels at a time -------------------------------------------------------------------------
//
// The per-pixel steps around the blurs, on two pixels (eight floats) per vector, with the same
// operations in the same order as the one-pixel forms, so that either gives the same values.

// (The helpers take their vectors by reference: by value they would pass differently with and
// without AVX.)

// clampPremultipliedPixel of both pixels of v, written to out.
inline void clampPremultipliedPair(const Eight& v, float* out) {
    Eight c = v;
    clampPremultipliedPair(c);
    eightAt(out) = c;
}

// Pixels [begin, end) of o, clamped (clampPremultipliedPixel).
GLIMRA_WIDE_VECTORS void clampPixels(const float* o, float* out, int begin, int end) {
    int x = begin;
    for (; x + 2 <= end; x += 2)
        clampPremultipliedPair(eightAt(o + 4 * x), out + 4 * x);
    for (; x < end; ++x)
        storeQuad(out + 4 * x, clampPremultipliedPixel(loadQuad(o + 4 * x)));
}

// The unsharp mask's step: each pixel moved away from its blurred value by amount, clamped.
GLIMRA_WIDE_VECTORS void sharpenAgainstBlur(const float* o, const float* b, float amount, float* out, int count) {
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const Eight v = eightAt(o + 4 * x), w = eightAt(o + 4 * x + 8);
        Eight first = v + amount * (v - eightAt(b + 4 * x));
        Eight second = w + amount * (w - eightAt(b + 4 * x + 8));
        clampPremultipliedPairs(first, second);
        eightAt(out + 4 * x) = first;
        eightAt(out + 4 * x + 8) = second;
    }
    for (; x + 2 <= count; x += 2) {
        const Eight v = eightAt(o + 4 * x);
        clampPremultipliedPair(v + amount * (v - eightAt(b + 4 * x)), out + 4 * x);
    }
    for (; x < count; ++x) {
        const Quad v = loadQuad(o + 4 * x);
        storeQuad(out + 4 * x, clampPremultipliedPixel(v + amount * (v - loadQuad(b + 4 * x))));
    }
}

// addClamped of count pixels: o + weight · g, clamped.
GLIMRA_WIDE_VECTORS void addScaledClamped(const float* o, const float* g, float weight, float* out, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2)
        clampPremultipliedPair(eightAt(o + 4 * x) + weight * eightAt(g + 4 * x), out + 4 * x);
    addClamped(o + 4 * x, g + 4 * x, weight, out + 4 * x, count - x);
}

// The export glow's light, the steps of glowPipeline in one pass: each pixel's straight colour
// (unpremultiply) darkened, clamped to 0 ... 1 (alpha too), brightened and tinted, then
// premultiplied again (premultiplyClamped). Gains of 1 stand for the steps the pipeline leaves out.
struct GlowLight {
    Eight down;  // per channel, alpha's 1
    Eight up;
    Eight tint;

    explicit GlowLight(const HighlightGlowStage& stage) {
        const auto gain = [](double stops, Eight& gains) {
            const float ev = static_cast<float>(stops);
            const float g = std::isnan(ev) || ev == 0.0f ? 1.0f : std::exp2(std::min(20.0f, std::max(-20.0f, ev)));
            gains = Eight{g, g, g, 1.0f, g, g, g, 1.0f};
        };
        gain(stage.exposureDown, down);
        gain(stage.exposureUp, up);
        tint = Eight{1, 1, 1, 1, 1, 1, 1, 1};
        if (stage.tint && std::isfinite((*stage.tint)[0]) && std::isfinite((*stage.tint)[1]) &&
            std::isfinite((*stage.tint)[2])) {
            const auto& t = *stage.tint;
            tint = Eight{t[0], t[1], t[2], 1.0f, t[0], t[1], t[2], 1.0f};
        }
    }

    // The light of the two pixels at in, written to out.
    void pair(const float* in, float* out) const {
        const Eight v = eightAt(in);
        if (in[3] >= 1.0f && in[7] >= 1.0f) {
            // Both opaque: straight already, and the light's alpha comes out as 1, which leaves the
            // premultiplied colour as it is.
            Eight q = v * down;
            q = q > 0.0f ? q : 0.0f;
            q = q < 1.0f ? q : 1.0f;
            q = q * up * tint;
            q = q > 0.0f ? q : 0.0f;
            eightAt(out) = q < 1.0f ? q : 1.0f;
            return;
        }
        Eight a = __builtin_shuffle(v, kAlphaOfEach);
        a = a > 0.0f ? a : 0.0f;
        a = a < 1.0f ? a : 1.0f;
        const Eight inv = a > 0.0f ? 1.0f / a : 0.0f;
        Eight q = v > 0.0f ? v : 0.0f;
        q = q < INFINITY ? q : INFINITY;
        q = q * inv;
        q = q < 1.0f ? q : 1.0f;
        q = kAlphaLanes ? a : q;
        q = a >= 1.0f ? v : q;
        q = q * down;
        q = q > 0.0f ? q : 0.0f;
        q = q < 1.0f ? q : 1.0f;
        q = q * up * tint;
        a = __builtin_shuffle(q, kAlphaOfEach);
        a = a > 0.0f ? a : 0.0f;
        a = a < 1.0f ? a : 1.0f;
        q = q > 0.0f ? q : 0.0f;
        q = q < 1.0f ? q : 1.0f;
        q = q * a;
        eightAt(out) = kAlphaLanes ? a : q;
    }
};

GLIMRA_WIDE_VECTORS void glowLight(const GlowLight& light, const float* o, float* g, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2)
        light.pair(o + 4 * x, g + 4 * x);
    if (x < count) {
        float in[8] = {}, out[8];
        std::memcpy(in, o + 4 * x, sizeof(float) * 4);
        light.pair(in, out);
        std::memcpy(g + 4 * x, out, sizeof(float) * 4);
    }
}

// The bloom's light: what each pixel's colour has above threshold times its alpha, with the
// brightest of those as its alpha (at most 1).
GLIMRA_WIDE_VECTORS void lightAbove(const float* o, float threshold, float* g, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        const Eight v = eightAt(o + 4 * x);
        Eight above = v - threshold * __builtin_shuffle(v, kAlphaOfEach);
        above = above > 0.0f ? above : 0.0f;
        const Eight r = __builtin_shuffle(above, EightLanes{0, 0, 0, 0, 4, 4, 4, 4});
        const Eight gr = __builtin_shuffle(above, EightLanes{1, 1, 1, 1, 5, 5, 5, 5});
        const Eight b = __builtin_shuffle(above, EightLanes{2, 2, 2, 2, 6, 6, 6, 6});
        Eight peak = r < gr ? gr : r;
        peak = peak < b ? b : peak;
        peak = peak < 1.0f ? peak : 1.0f;
        eightAt(g + 4 * x) = kAlphaLanes ? peak : above;
    }
    for (; x < count; ++x) {
        const Quad v = loadQuad(o + 4 * x);
        Quad above = v - threshold * v[3];
        above = above > 0.0f ? above : 0.0f;
        const float peak = std::max(std::max(above[0], above[1]), above[2]);
        above[3] = std::min(1.0f, peak);
        storeQuad(g + 4 * x, above);
    }
}

// Each out pixel the mean of a 2 x 2 block of two rows of light of width pixels (the last column
// repeated for an odd width): half pixels [begin, end).
GLIMRA_WIDE_VECTORS void averageBlocks(const float* top, const float* bottom, int width, float* out, int begin,
                                       int end) {
    int x = begin;
    for (; x + 2 <= end && 2 * x + 4 <= width; x += 2) {
        const Eight t0 = eightAt(top + 8 * x), t1 = eightAt(top + 8 * x + 8);
        const Eight b0 = eightAt(bottom + 8 * x), b1 = eightAt(bottom + 8 * x + 8);
        constexpr EightLanes kLeft = {0, 1, 2, 3, 8, 9, 10, 11}, kRight = {4, 5, 6, 7, 12, 13, 14, 15};
        const Eight v = 0.25f * (__builtin_shuffle(t0, t1, kLeft) + __builtin_shuffle(t0, t1, kRight) +
                                 __builtin_shuffle(b0, b1, kLeft) + __builtin_shuffle(b0, b1, kRight));
        eightAt(out + 4 * x) = v;
    }
    for (; x < end; ++x) {
        const int a = 2 * x, b = std::min(2 * x + 1, width - 1);
        for (int c = 0; c < 4; ++c)
            out[4 * x + c] = 0.25f * (top[4 * a + c] + top[4 * b + c] + bottom[4 * a + c] + bottom[4 * b + c]);
    }
}

// out = nearWeight · near + farWeight · far over floats [begin, end).
GLIMRA_WIDE_VECTORS void mixRows(const float* near, const float* far, float nearWeight, float farWeight, float* out,
                                 int begin, int end) {
    int i = begin;
    for (; i + 8 <= end; i += 8)
        eightAt(out + i) = nearWeight * eightAt(near + i) + farWeight * eightAt(far + i);
    for (; i < end; ++i)
        out[i] = nearWeight * near[i] + farWeight * far[i];
}

// The picture o plus the glow upsampled from half-size columns: pixels 2i and 2i + 1 (those below
// width) of half columns [from, to) take 3/4 of glow column i and 1/4 of its neighbour on their
// side (glow holds columns from - 1 ... to), clamped.
GLIMRA_WIDE_VECTORS void addUpsampledGlow(const float* o, const float* glow, float* out, int from, int to, int width) {
    const Quad three = splat(0.75f), one = splat(0.25f);
    int i = from;
    // Two half columns (four pixels) at a time: glow columns i - 1 ... i + 2 in two vectors.
    for (; i + 2 <= to && 2 * i + 4 <= width; i += 2) {
        const Eight before = eightAt(glow + 4 * (i - 1)), after = eightAt(glow + 4 * (i + 1));
        const Eight middle = 0.75f * __builtin_shuffle(before, EightLanes{4, 5, 6, 7, 4, 5, 6, 7});
        const Eight sides = __builtin_shuffle(before, after, EightLanes{0, 1, 2, 3, 8, 9, 10, 11});
        const Eight nextMiddle = 0.75f * __builtin_shuffle(after, EightLanes{0, 1, 2, 3, 0, 1, 2, 3});
        const Eight nextSides = __builtin_shuffle(before, after, EightLanes{4, 5, 6, 7, 12, 13, 14, 15});
        Eight first = eightAt(o + 8 * i) + middle + 0.25f * sides;
        Eight second = eightAt(o + 8 * i + 8) + nextMiddle + 0.25f * nextSides;
        clampPremultipliedPairs(first, second);
        eightAt(out + 8 * i) = first;
        eightAt(out + 8 * i + 8) = second;
    }
    for (; i < to && 2 * i + 2 <= width; ++i) {
        const Eight left = eightAt(glow + 4 * (i - 1)), right = eightAt(glow + 4 * i);
        const Eight middle = 0.75f * __builtin_shuffle(left, right, EightLanes{4, 5, 6, 7, 8, 9, 10, 11});
        const Eight sides = __builtin_shuffle(left, right, EightLanes{0, 1, 2, 3, 12, 13, 14, 15});
        clampPremultipliedPair(eightAt(o + 8 * i) + middle + 0.25f * sides, out + 8 * i);
    }
    for (; i < to; ++i) {
        const Quad middle = three * loadQuad(glow + 4 * i);
        for (int x = 2 * i, side = -1; x <= 2 * i + 1 && x < width; ++x, side += 2) {
            storeQuad(out + 4 * x,
                      clampPremultipliedPixel(loadQuad(o + 4 * x) + middle + one * loadQuad(glow + 4 * (i + side))));
        }
    }
}

// The luma of each upstream pixel.
class LumaNode final : public Node {
public:
    explicit LumaNode(Node& upstream) : Node(upstream.width(), 1), upstream_(upstream) {}

protected:
    Span produce(int y, float* out) override {
        lumaRow(upstream_.row(y), out, width());
        return all();
    }

private:
    Node& upstream_;
};

// The horizontal half of a separable blur, over a line made from each upstream row by prepare, or
// over the upstream row itself when prepare is empty.
class HorizontalBlurNode final : public Node {
public:
    using Prepare = std::function<void(const float* rgba, float* line, int count)>;

    HorizontalBlurNode(Node& upstream, int channels, const std::vector<float>& taps, EdgeMode edges, bool sparse,
                       Prepare prepare)
        : Node(upstream.width(), channels),
          upstream_(upstream),
          channels_(channels),
          taps_(taps),
          edges_(edges),
          sparse_(sparse),
          prepare_(std::move(prepare)),
          radius_(static_cast<int>(taps.size() / 2)),
          mirrored_(mirrored(taps)),
          line_(static_cast<size_t>(upstream.width() + 2 * radius_) * channels) {
        upstream_.keep(2);
    }
    int radius() const { return radius_; }

protected:
    Span produce(int y, float* out) override {
        const int w = width();
        const int c = channels_;
        const int r = radius_;
        const float* row = upstream_.row(y);
        // The upstream row as it is, where it is at least as wide as the two ends that need padding.
        const bool direct = !prepare_ && r > 0 && w >= 2 * r;
        float* line = line_.data();
        const float* first = direct ? row : line + static_cast<size_t>(r) * c;
        if (prepare_)
            prepare_(row, line + static_cast<size_t>(r) * c, w);
        else if (!direct)
            std::memcpy(line + static_cast<size_t>(r) * c, row, sizeof(float) * c * static_cast<size_t>(w));
        Span span = all();
        if (sparse_) {
            // A glow is zero wherever the picture is not bright: only its extent needs the blur.
            const int total = w * c;
            int begin = 0, end = total;
            while (begin < total && first[begin] == 0.0f)
                ++begin;
            while (end > begin && first[end - 1] == 0.0f)
                --end;
            if (begin == end) {
                std::fill(out, out + rowFloats(), 0.0f);
                return Span{};
            }
            span = {std::max(0, begin - r * c), std::min(total, end + r * c)};
            std::fill(out, out + span.begin, 0.0f);
            std::fill(out + span.end, out + total, 0.0f);
        }
        // Outputs [from, to) of the span, from a line whose float 0 is the first tap's input of
        // output origin.
        const auto blur = [&](const float* source, int origin, int from, int to) {
            from = std::max(from, span.begin);
            to = std::min(to, span.end);
            if (from >= to)
                return;
            lines_.assign(taps_.size(), source);
            (mirrored_ ? weightedSumMirrored : weightedSum)(out + origin, lines_.data(), taps_.data(),
                                                            static_cast<int>(taps_.size()), from - origin, to - origin,
                                                            c);
        };
        const size_t edge = static_cast<size_t>(r) * c;
        if (!direct) {
            pad(line, line + edge);
            pad(line + edge + static_cast<size_t>(w) * c, line + edge + static_cast<size_t>(w - 1) * c);
            blur(line, 0, 0, w * c);
            return span;
        }
        // The middle straight from the row; each end from a copy of its 2r pixels, padded.
        blur(first, static_cast<int>(edge), static_cast<int>(edge), (w - r) * c);
        std::memcpy(line + edge, first, sizeof(float) * 2 * edge);
        pad(line, line + edge);
        blur(line, 0, 0, static_cast<int>(edge));
        std::memcpy(line, first + static_cast<size_t>(w - 2 * r) * c, sizeof(float) * 2 * edge);
        pad(line + 2 * edge, line + 2 * edge - c);
        blur(line, (w - r) * c, (w - r) * c, w * c);
        return span;
    }

private:
    // The r pixels at padding: copies of the edge pixel (clamped edges) or zeros.
    void pad(float* padding, const float* edgePixel) const {
        for (int i = 0; i < radius_; ++i) {
            for (int k = 0; k < channels_; ++k)
                padding[static_cast<size_t>(i) * channels_ + k] = edges_ == EdgeMode::kClamp ? edgePixel[k] : 0.0f;
        }
    }

    Node& upstream_;
    int channels_;
    const std::vector<float>& taps_;
    EdgeMode edges_;
    bool sparse_;
    Prepare prepare_;
    int radius_;
    bool mirrored_;
    ScratchBuffer line_;
    std::vector<const float*> lines_;
};

// The rows of blurred (a height-row picture) that the vertical half of a separable blur at row y
// sums, and their weights: those around y, less rows past a transparent edge and rows of zeros.
// Returns the span (of the floats per row) outside which all of them are zeros.
Span rowsToSum(Node& blurred, const std::vector<float>& taps, EdgeMode edges, int height, int y, size_t floats,
               std::vector<const float*>& lines, std::vector<float>& weights) {
    const int r = static_cast<int>(taps.size() / 2);
    lines.clear();
    weights.clear();
    Span span{static_cast<int>(floats), 0};
    for (int t = 0; t <= 2 * r; ++t) {
        int source = y - r + t;
        if (source < 0 || source >= height) {
            if (edges == EdgeMode::kTransparent)
                continue;
            source = std::clamp(source, 0, height - 1);
        }
        const float* b = blurred.row(source);
        const Span part = blurred.span(source);
        if (part.empty())
            continue;
        span = {std::min(span.begin, part.begin), std::max(span.end, part.end)};
        lines.push_back(b);
        weights.push_back(taps[t]);
    }
    return lines.empty() ? Span{} : span;
}

// The weighted sum of the lines (zeros outside span) over floats [begin, end), written to sum from
// its start. The weights mirror when mirroredTaps and every tap has its line.
void sumRows(const std::vector<const float*>& lines, const std::vector<float>& weights, bool mirroredTaps, Span span,
             int begin, int end, float* sum, std::vector<const float*>& offset) {
    const int from = std::clamp(span.begin, begin, end), to = std::clamp(span.end, from, end);
    std::fill(sum, sum + (from - begin), 0.0f);
    std::fill(sum + (to - begin), sum + (end - begin), 0.0f);
    if (from >= to)
        return;
    offset.resize(lines.size());
    for (size_t t = 0; t < lines.size(); ++t)
        offset[t] = lines[t] + from;
    (mirroredTaps ? weightedSumMirrored : weightedSum)(sum + (from - begin), offset.data(), weights.data(),
                                                       static_cast<int>(lines.size()), 0, to - from, 0);
}

// The vertical half of a separable blur at row y of a height-row picture: the taps' weighted sum
// of the rows of blurred around y (rows past a transparent edge left out), written to sum (all
// zeros outside the returned span).
Span verticalSum(Node& blurred, const std::vector<float>& taps, bool mirroredTaps, EdgeMode edges, int height, int y,
                 float* sum, size_t floats, std::vector<const float*>& lines, std::vector<float>& weights,
                 std::vector<const float*>& offset) {
    const Span span = rowsToSum(blurred, taps, edges, height, y, floats, lines, weights);
    // Every row present (no transparent edge left one out): the taps mirror as they are.
    const bool pairs = mirroredTaps && lines.size() == taps.size();
    sumRows(lines, weights, pairs, span, 0, static_cast<int>(floats), sum, offset);
    return span;
}

// The vertical half of a separable blur, joined with the upstream row by combine(y, x, original,
// blurred, out, count) for pixels [x, x + count) of row y, which clamps each pixel it writes
// (clampPremultipliedPixel). A row is summed and joined a stretch of pixels at a time, while the
// stretch's sums are still in the nearest cache.
class BlurCombineNode final : public Node {
public:
    using Combine =
        std::function<void(int y, int x, const float* original, const float* blurred, float* out, int count)>;

    // lastRow: the last row the band asks of the last step for now. A row's sums are made with
    // those of the row before it only where the band asks for that row anyway (setReach: how far
    // below a row of the last step the rows of this one reach).
    BlurCombineNode(Node& upstream, HorizontalBlurNode& blurred, int channels, const std::vector<float>& taps,
                    EdgeMode edges, int height, Combine combine, const int& lastRow)
        : Node(upstream.width(), 4),
          upstream_(upstream),
          blurred_(blurred),
          channels_(channels),
          taps_(taps),
          edges_(edges),
          height_(height),
          combine_(std::move(combine)),
          mirrored_(mirrored(taps)),
          sum_(static_cast<size_t>(std::min(upstream.width(), kPiece)) * channels),
          lastRow_(lastRow) {
        const int r = blurred.radius();
        blurred_.keep(2 * r + 2);
        upstream_.keep(r + 3);
    }

    void setReach(int reach) { reach_ = reach; }

protected:
    Span produce(int y, float* out) override {
        const int w = width();
        const int c = channels_;
        const size_t floats = static_cast<size_t>(w) * c;
        // The sums of this row made with the row before it, or to be made now (with those of the
        // next row where the two share all but one of their rows).
        const bool made = nextRow_ == y;
        nextRow_ = -1;
        Span span{};
        bool pairs = false, twice = false;
        if (!made) {
            span = rowsToSum(blurred_, taps_, edges_, height_, y, floats, lines_, weights_);
            // Every row present (no transparent edge left one out): the taps mirror as they are.
            pairs = mirrored_ && lines_.size() == taps_.size();
            twice = pairs && span.begin == 0 && span.end == static_cast<int>(floats) && y + 1 < height_ &&
                    y + 1 <= lastRow_ + reach_ && nextRowShares(y, floats);
        }
        const float* o = upstream_.row(y);
        if (twice && next_.size() < floats)
            next_ = ScratchBuffer(floats);
        for (int x = 0; x < w; x += kPiece) {
            const int n = std::min(kPiece, w - x);
            const float* sums = sum_.data();
            if (made) {
                sums = next_.data() + static_cast<size_t>(x) * c;
            } else if (twice) {
                // Row y's rows and the one more of row y + 1.
                offset_.resize(lines_.size() + 1);
                for (size_t t = 0; t < lines_.size(); ++t)
                    offset_[t] = lines_[t] + static_cast<size_t>(x) * c;
                offset_.back() = nextLines_.back() + static_cast<size_t>(x) * c;
                weightedSumMirroredTwice(sum_.data(), next_.data() + static_cast<size_t>(x) * c, offset_.data(),
                                         taps_.data(), static_cast<int>(taps_.size()), 0, n * c);
            } else {
                sumRows(lines_, weights_, pairs, span, x * c, (x + n) * c, sum_.data(), offset_);
            }
            combine_(y, x, o + 4 * x, sums, out + 4 * x, n);
            finish(y, x, n, out);
        }
        if (twice)
            nextRow_ = y + 1;
        return all();
    }

private:
    // Whether the sums of row y + 1 take all of row y's rows but the first, and one more, with
    // every tap and no zeros (asks for that row).
    bool nextRowShares(int y, size_t floats) {
        const Span next = rowsToSum(blurred_, taps_, edges_, height_, y + 1, floats, nextLines_, nextWeights_);
        if (nextLines_.size() != taps_.size() || next.begin != 0 || next.end != static_cast<int>(floats))
            return false;
        for (size_t t = 0; t + 1 < taps_.size(); ++t) {
            if (nextLines_[t] != lines_[t + 1])
                return false;
        }
        return true;
    }

    Node& upstream_;
    HorizontalBlurNode& blurred_;
    int channels_;
    const std::vector<float>& taps_;
    EdgeMode edges_;
    int height_;
    Combine combine_;
    bool mirrored_;
    ScratchBuffer sum_;
    std::vector<const float*> lines_;
    std::vector<float> weights_;
    std::vector<const float*> offset_;
    const int& lastRow_;
    int reach_ = 0;  // how far below a row of the last step the rows of this one reach
    std::vector<const float*> nextLines_;
    std::vector<float> nextWeights_;
    ScratchBuffer next_;  // the sums of row nextRow_
    int nextRow_ = -1;
};

// --- Glows at half resolution ---------------------------------------------------------------------
//
// A wide, faint glow changes little when it is made from a half-size picture of the light: each
// half-size pixel averages 2 x 2 pixels, the blur runs on the half-size rows with a sigma less the
// spread that the averaging and the upsampling add, and every row of the picture takes the glow
// interpolated from the two nearest half-size rows and columns (weights 3/4 and 1/4).

// The half-size picture's rows of light, blurred along the row.
class HalfHorizontalNode final : public Node {
public:
    using Prepare = HorizontalBlurNode::Prepare;

    HalfHorizontalNode(Node& upstream, int height, const std::vector<float>& taps, Prepare prepare)
        : Node((upstream.width() + 1) / 2, 4),
          upstream_(upstream),
          height_(height),
          taps_(taps),
          prepare_(std::move(prepare)),
          radius_(static_cast<int>(taps.size() / 2)),
          mirrored_(mirrored(taps)),
          light_(static_cast<size_t>(kStretch) * 4 * 2),
          line_(static_cast<size_t>(width() + 2 * radius_) * 4) {
        upstream_.keep(2);
    }
    int radius() const { return radius_; }

protected:
    Span produce(int y, float* out) override {
        const int w = upstream_.width();
        const int half = width();
        const int first = 2 * y;
        const float* upper = upstream_.row(first);
        const float* lower = first + 1 < height_ ? upstream_.row(first + 1) : nullptr;
        float* line = line_.data();
        std::fill(line, line + static_cast<size_t>(radius_) * 4, 0.0f);
        std::fill(line + static_cast<size_t>(radius_ + half) * 4, line + line_.size(), 0.0f);
        float* averaged = line + static_cast<size_t>(radius_) * 4;
        // The light of both rows a stretch at a time, averaged while it is in the nearest cache.
        float* top = light_.data();
        float* bottom = lower ? top + static_cast<size_t>(kStretch) * 4 : top;
        for (int x = 0; x < w; x += kStretch) {
            const int n = std::min(kStretch, w - x);
            prepare_(upper + 4 * x, top, n);
            if (lower)
                prepare_(lower + 4 * x, bottom, n);
            averageBlocks(top, bottom, n, averaged + 2 * x, 0, (n + 1) / 2);
        }
        // The light's extent: half pixels [begin, end) hold every one that is not all zeros.
        const auto lit = [averaged](int x) {
            const float* p = averaged + 4 * x;
            return p[0] != 0.0f || p[1] != 0.0f || p[2] != 0.0f || p[3] != 0.0f;
        };
        int begin = 0, end = half;
        while (begin < half && !lit(begin))
            ++begin;
        while (end > begin && !lit(end - 1))
            --end;
        if (begin >= end) {
            std::fill(out, out + rowFloats(), 0.0f);
            return Span{};
        }
        const Span span{4 * std::max(0, begin - radius_), 4 * std::min(half, end + radius_)};
        std::fill(out, out + span.begin, 0.0f);
        std::fill(out + span.end, out + rowFloats(), 0.0f);
        lines_.assign(taps_.size(), line);
        (mirrored_ ? weightedSumMirrored : weightedSum)(out, lines_.data(), taps_.data(),
                                                        static_cast<int>(taps_.size()), span.begin, span.end, 4);
        return span;
    }

private:
    static constexpr int kStretch = 256;  // pixels of the picture, an even number

    Node& upstream_;
    int height_;
    const std::vector<float>& taps_;
    Prepare prepare_;
    int radius_;
    bool mirrored_;
    ScratchBuffer light_;
    ScratchBuffer line_;
    std::vector<const float*> lines_;
};

// The half-size rows blurred along the column too (light beyond the frame is none).
class HalfVerticalNode final : public Node {
public:
    HalfVerticalNode(HalfHorizontalNode& blurred, const std::vector<float>& taps, int halfHeight)
        : Node(blurred.width(), 4), blurred_(blurred), taps_(taps), halfHeight_(halfHeight), mirrored_(mirrored(taps)) {
        blurred_.keep(2 * blurred.radius() + 2);
    }

protected:
    Span produce(int y, float* out) override {
        return verticalSum(blurred_, taps_, mirrored_, EdgeMode::kTransparent, halfHeight_, y, out, rowFloats(), lines_,
                           weights_, offset_);
    }

private:
    HalfHorizontalNode& blurred_;
    const std::vector<float>& taps_;
    int halfHeight_;
    bool mirrored_;
    std::vector<const float*> lines_;
    std::vector<float> weights_;
    std::vector<const float*> offset_;
};

// The picture with the half-size glow, upsampled, added at an intensity.
class HalfGlowCombineNode final : public Node {
public:
    HalfGlowCombineNode(Node& upstream, HalfVerticalNode& glow, int halfRadius, int height, float intensity)
        : Node(upstream.width(), 4),
          upstream_(upstream),
          glow_(glow),
          height_(height),
          intensity_(intensity),
          column_(static_cast<size_t>(glow.width() + 2) * 4) {
        glow_.keep(4);
        // The glow of row y reads the picture's rows up to halfReach(halfRadius) below it.
        upstream_.keep(halfReach(halfRadius) + 4);
    }

    // How many rows of the picture away from a row its glow reaches.
    static int halfReach(int halfRadius) { return 2 * halfRadius + 3; }

protected:
    Span produce(int y, float* out) override {
        const int halfHeight = (height_ + 1) / 2;
        const int half = glow_.width();
        const int row = y / 2;
        const int other = std::clamp(y % 2 == 0 ? row - 1 : row + 1, 0, halfHeight - 1);
        const float* near = glow_.row(row);
        const Span nearSpan = glow_.span(row);
        const float* far = glow_.row(other);
        const Span farSpan = glow_.span(other);
        const float* o = upstream_.row(y);
        const int w = width();
        // Columns [glowBegin, glowEnd) take glow; the others are the picture, clamped.
        int glowBegin = w, glowEnd = w;
        if (!nearSpan.empty() || !farSpan.empty()) {
            // Between the two half-size rows, then between the two nearest columns (zeros outside
            // the spans).
            const auto first = [half](Span s) { return s.empty() ? half : s.begin / 4; };
            const auto last = [](Span s) { return s.empty() ? 0 : s.end / 4; };
            const int begin = std::min(first(nearSpan), first(farSpan));
            const int end = std::max(last(nearSpan), last(farSpan));
            // c holds the glow at the half-size columns [begin - 1, end + 1), the edge ones repeated.
            float* c = column_.data() + 4;
            const int from = std::max(0, begin - 1), to = std::min(half, end + 1);
            std::fill(c + 4 * from, c + 4 * begin, 0.0f);
            std::fill(c + 4 * end, c + 4 * to, 0.0f);
            mixRows(near, far, 0.75f * intensity_, 0.25f * intensity_, c, 4 * begin, 4 * end);
            storeQuad(c + 4 * (from - 1), from == 0 ? loadQuad(c) : splat(0.0f));
            storeQuad(c + 4 * to, to == half ? loadQuad(c + 4 * (half - 1)) : splat(0.0f));
            glowBegin = 2 * from;
            glowEnd = std::min(w, 2 * to);
        }
        // A stretch at a time (each starts on an even pixel, the first of a half-size column's two).
        const float* c = column_.data() + 4;
        for (int x = 0; x < w; x += kPiece) {
            const int end = std::min(w, x + kPiece);
            const int begin = std::clamp(glowBegin, x, end), last = std::clamp(glowEnd, begin, end);
            clampPixels(o, out, x, begin);
            if (begin < last)
                addUpsampledGlow(o, c, out, begin / 2, (last + 1) / 2, w);
            clampPixels(o, out, last, end);
            finish(y, x, end - x, out);
        }
        return all();
    }

private:
    Node& upstream_;
    HalfVerticalNode& glow_;
    int height_;
    float intensity_;
    ScratchBuffer column_;
};

// Vignette factor quarters kept for reuse (frame sizes and vignettes met lately).
constexpr size_t kVignetteQuarters = 4;

// A vignette's factors over the top-left quarter of a frame (the middle row and column included
// for odd sizes): the factors mirror around the frame's centre exactly, so the quarter gives them
// all. Frames of one size with one vignette share it.
struct VignetteQuarter {
    int width = 0;   // of the quarter
    int height = 0;  // of the quarter
    std::vector<float> factors;

    // The factor of pixel x of row y of the frame (frameWidth x frameHeight).
    const float* row(int y, int frameHeight) const {
        return factors.data() + static_cast<size_t>(y < height ? y : frameHeight - 1 - y) * width;
    }
};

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

std::shared_ptr<const VignetteQuarter> vignetteQuarter(const VignetteArguments& arguments, int width, int height) {
    const VignetteKey key{width, height, arguments};
    if (auto cached = vignetteQuarters().find(key))
        return *cached;
    auto quarter = std::make_shared<VignetteQuarter>();
    quarter->width = (width + 1) / 2;
    quarter->height = (height + 1) / 2;
    quarter->factors.resize(static_cast<size_t>(quarter->width) * quarter->height);
    graphics::parallelFor(quarter->height, 16, [&](int begin, int end) {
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

// out = in with each pixel's colour times its factor (alpha kept): pixel i takes factors[i], or
// with backwards factors[-i].
GLIMRA_WIDE_VECTORS void scaleColour(const float* in, const float* factors, bool backwards, float* out, int count) {
    const auto scalePair = [&](int x, const Eight& f) {
        const Eight& v = eightAt(in + 4 * x);
        eightAt(out + 4 * x) = __builtin_shuffle(v * f, v, kColourThenAlpha);
    };
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        if (backwards) {
            const Quad four = loadQuad(factors - x - 3);
            scalePair(x, __builtin_shufflevector(four, four, 3, 3, 3, 3, 2, 2, 2, 2));
            scalePair(x + 2, __builtin_shufflevector(four, four, 1, 1, 1, 1, 0, 0, 0, 0));
        } else {
            const Quad four = loadQuad(factors + x);
            scalePair(x, __builtin_shufflevector(four, four, 0, 0, 0, 0, 1, 1, 1, 1));
            scalePair(x + 2, __builtin_shufflevector(four, four, 2, 2, 2, 2, 3, 3, 3, 3));
        }
    }
    for (; x < count; ++x) {
        const Quad v = loadQuad(in + 4 * x);
        Quad scaled = v * (backwards ? factors[-x] : factors[x]);
        scaled[3] = v[3];
        storeQuad(out + 4 * x, scaled);
    }
}

class VignetteStep final : public PixelStep {
public:
    VignetteStep(const VignetteQuarter& quarter, int width, int height)
        : quarter_(quarter), width_(width), height_(height) {}

    // Pixels left of the quarter's edge take its row as it is, the others mirrored.
    void apply(int y, int x0, int count, float* rgba) override {
        const float* factors = quarter_.row(y, height_);
        const int split = std::clamp(quarter_.width, x0, x0 + count);
        scaleColour(rgba, factors + x0, false, rgba, split - x0);
        if (split < x0 + count)
            scaleColour(rgba + 4 * (split - x0), factors + (width_ - 1 - split), true, rgba + 4 * (split - x0),
                        x0 + count - split);
    }

private:
    const VignetteQuarter& quarter_;
    int width_;
    int height_;
};

// Laying one noise pixel over a picture pixel at an opacity (source over): the pixel becomes
// source + keep · picture, clamped (clampPremultipliedPixel); keep holds one factor four times.
struct GrainTerms {
    Quad source;
    Quad keep;
};

// out = terms[codes[x]].source + terms[codes[x]].keep · in, each pixel clamped.
GLIMRA_WIDE_VECTORS void layGrain(const float* in, const uint8_t* codes, const GrainTerms* terms, float* out,
                                  int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        const GrainTerms& first = terms[codes[x]];
        const GrainTerms& second = terms[codes[x + 1]];
        const Eight source = __builtin_shufflevector(first.source, second.source, 0, 1, 2, 3, 4, 5, 6, 7);
        const Eight keep = __builtin_shufflevector(first.keep, second.keep, 0, 1, 2, 3, 4, 5, 6, 7);
        Eight v = source + eightAt(in + 4 * x) * keep;
        clampPremultipliedPair(v);
        eightAt(out + 4 * x) = v;
    }
    for (; x < count; ++x) {
        const GrainTerms& t = terms[codes[x]];
        storeQuad(out + 4 * x, clampPremultipliedPixel(t.source + loadQuad(in + 4 * x) * t.keep));
    }
}

// layGrain where every code keeps the same share of the picture, keep (four times the factor).
// With opaqueStaysOpaque, every code over a pixel of alpha 1 gives alpha 1.
GLIMRA_WIDE_VECTORS void layGrainKeeping(const float* in, const uint8_t* codes, const Quad* sources, Quad keep,
                                         bool opaqueStaysOpaque, float* out, int count) {
    const Eight keepBoth = __builtin_shufflevector(keep, keep, 0, 1, 2, 3, 4, 5, 6, 7);
    int x = 0;
    if (opaqueStaysOpaque && allOpaque(in, count)) {
        for (; x + 2 <= count; x += 2) {
            const Eight source =
                __builtin_shufflevector(sources[codes[x]], sources[codes[x + 1]], 0, 1, 2, 3, 4, 5, 6, 7);
            Eight v = source + eightAt(in + 4 * x) * keepBoth;
            clampOpaquePair(v);
            eightAt(out + 4 * x) = v;
        }
    }
    for (; x + 2 <= count; x += 2) {
        const Eight source = __builtin_shufflevector(sources[codes[x]], sources[codes[x + 1]], 0, 1, 2, 3, 4, 5, 6, 7);
        Eight v = source + eightAt(in + 4 * x) * keepBoth;
        clampPremultipliedPair(v);
        eightAt(out + 4 * x) = v;
    }
    for (; x < count; ++x)
        storeQuad(out + 4 * x, clampPremultipliedPixel(sources[codes[x]] + loadQuad(in + 4 * x) * keep));
}

// The grey level of each of count pixels; false when any of them is not opaque grey.
GLIMRA_WIDE_VECTORS bool greyCodes(const uint32_t* pixels, uint8_t* codes, int count) {
    uint32_t other = 0;
    for (int x = 0; x < count; ++x) {
        const uint32_t p = pixels[x];
        codes[x] = static_cast<uint8_t>(p);
        other |= (p ^ 0xFF000000u ^ (p & 0xFFu) * 0x010101u);
    }
    return other == 0;
}

// Noise laid over the picture at an opacity (source over), from a texture whose top-left corner
// lies on the frame's, or made for the row (over the texture's extent when the noise is the
// texture's own). The terms of every opaque grey noise pixel (all of the grain's own) come from a
// table by code.
class GrainStep final : public PixelStep {
public:
    GrainStep(const GrainStage& stage, const GrainNoise* noise)
        : stage_(stage), noise_(noise), opacity_(std::min(stage.opacity, 1.0f)) {
        const float* linear = graphics::detail::srgbCodeToLinearTable();
        for (int code = 0; code < 256; ++code)
            light_[code] = linear[code] * opacity_;
        // By the noise's own codes, or by the texture's grey levels.
        for (int code = 0; code < 256; ++code) {
            const uint8_t c = static_cast<uint8_t>(code);
            byCode_[c] = termsFor(noise_ ? noise_->level(c) : 0xFF000000u | c * 0x010101u);
            sources_[c] = byCode_[c].source;
            sameKeep_ = sameKeep_ && byCode_[c].keep[0] == byCode_[0].keep[0];
            const Quad overOpaque = clampPremultipliedPixel(byCode_[c].source + splat(1.0f) * byCode_[c].keep);
            opaqueStaysOpaque_ = opaqueStaysOpaque_ && overOpaque[3] == 1.0f;
        }
    }

    // Pixels past the texture's extent keep the picture.
    void apply(int y, int x0, int count, float* rgba) override {
        const Frame& texture = stage_.texture;
        if (texture)
            count = y < texture.height() ? std::clamp(texture.width() - x0, 0, count) : 0;
        uint8_t codes[kPiece];
        for (int start = 0; start < count; start += kPiece) {
            const int n = std::min(kPiece, count - start);
            float* p = rgba + 4 * start;
            if (noise_) {
                noise_->codes(y, x0 + start, n, codes);
            } else if (!greyCodes(texture.row(y) + x0 + start, codes, n)) {
                layAny(p, texture.row(y) + x0 + start, p, n);
                continue;
            }
            if (sameKeep_)
                layGrainKeeping(p, codes, sources_.data(), byCode_[0].keep, opaqueStaysOpaque_, p, n);
            else
                layGrain(p, codes, byCode_.data(), p, n);
        }
    }

private:
    GrainTerms termsFor(uint32_t p) const {
        if (p >> 24 == 255)
            return {Quad{light_[(p >> 16) & 0xFF], light_[(p >> 8) & 0xFF], light_[p & 0xFF], opacity_},
                    splat(1.0f - opacity_)};
        float s[4];
        graphics::decodePremultiplied(&p, s, 1);
        return {loadQuad(s) * opacity_, splat(1.0f - s[3] * opacity_)};
    }

    // Texture pixels of any colour and alpha, one by one.
    void layAny(const float* in, const uint32_t* grain, float* out, int count) const {
        for (int x = 0; x < count; ++x) {
            const GrainTerms t = termsFor(grain[x]);
            storeQuad(out + 4 * x, clampPremultipliedPixel(t.source + loadQuad(in + 4 * x) * t.keep));
        }
    }

    const GrainStage& stage_;
    const GrainNoise* noise_;
    float opacity_;
    std::array<float, 256> light_{};
    std::array<GrainTerms, 256> byCode_{};
    std::array<Quad, 256> sources_{};  // byCode_'s sources alone
    bool sameKeep_ = true;             // every code keeps the same share (all opaque noise does)
    bool opaqueStaysOpaque_ = true;    // over a pixel of alpha 1, every code gives alpha 1
};

// --- The steps, prepared once per frame -----------------------------------------------------------

struct PreparedStep {
    std::vector<float> taps;
    bool halfSize = false;  // a glow made at half size, with taps for the half-size picture
    std::optional<GrainNoise> noise;
    std::shared_ptr<const VignetteQuarter> vignette;
};

// Rows a band claims at a time from its region.
constexpr int kRowsPerClaim = 16;
// Glows whose blur would be narrower than this at half size keep their full size.
constexpr double kLeastHalfSizeSigma = 0.5;

float clampedAmount(float amount) {
    return std::clamp(amount, -10.0f, 10.0f);
}

// The last step: the picture's pixels to 8 bits, into the frame.
struct EncodeStep final : PixelStep {
    Frame* frame = nullptr;
    void apply(int y, int x0, int count, float* rgba) override {
        graphics::encodePremultiplied(rgba, frame->row(y) + x0, count);
    }
};

class Band {
public:
    Band(const std::vector<StreamStep>& steps, const std::vector<PreparedStep>& prepared, const SourceRows& source)
        : source_(source), height_(source.height()) {
        for (size_t i = 0; i < steps.size(); ++i)
            std::visit([&](const auto& step) { add(step, prepared[i]); }, steps[i]);
        setReaches();
        auto encode = std::make_unique<EncodeStep>();
        encode_ = encode.get();
        last_ = &decoded();
        last_->addStep(std::move(encode));
    }

    // The last node's rows, written to the frame as they are made.
    void render(Frame& frame, int begin, int end) {
        encode_->frame = &frame;
        lastRow_ = end - 1;
        for (int y = begin; y < end; ++y)
            last_->row(y);
    }

private:
    template <typename N, typename... Args>
    N& make(Args&&... args) {
        auto node = std::make_unique<N>(std::forward<Args>(args)...);
        N& result = *node;
        nodes_.push_back(std::move(node));
        return result;
    }

    Node& decoded() {
        if (!current_)
            current_ = &make<DecodeNode>(source_);
        return *current_;
    }

    // A blur of lines made by prepare, joined with the picture by combine.
    void addBlur(int channels, const std::vector<float>& taps, EdgeMode edges, bool sparse,
                 HorizontalBlurNode::Prepare prepare, BlurCombineNode::Combine combine) {
        Node& upstream = decoded();
        auto& blurred = make<HorizontalBlurNode>(upstream, channels, taps, edges, sparse, std::move(prepare));
        addCombine(upstream, blurred, channels, taps, edges, std::move(combine));
    }

    void addCombine(Node& upstream, HorizontalBlurNode& blurred, int channels, const std::vector<float>& taps,
                    EdgeMode edges, BlurCombineNode::Combine combine) {
        auto& node =
            make<BlurCombineNode>(upstream, blurred, channels, taps, edges, height_, std::move(combine), lastRow_);
        reaches_.push_back({&node, blurred.radius()});
        current_ = &node;
    }

    // Each blur's reach from the last step: the reach of the steps after it.
    void setReaches() {
        int reach = 0;
        for (auto it = reaches_.rbegin(); it != reaches_.rend(); ++it) {
            if (it->node)
                it->node->setReach(reach);
            reach += it->rows;
        }
    }

    // A glow made at half size (the taps are the half-size blur's) added at an intensity.
    void addHalfSizeGlow(const std::vector<float>& taps, HalfHorizontalNode::Prepare light, float intensity) {
        Node& upstream = decoded();
        auto& rows = make<HalfHorizontalNode>(upstream, height_, taps, std::move(light));
        auto& glow = make<HalfVerticalNode>(rows, taps, (height_ + 1) / 2);
        current_ = &make<HalfGlowCombineNode>(upstream, glow, rows.radius(), height_, intensity);
        reaches_.push_back({nullptr, HalfGlowCombineNode::halfReach(rows.radius())});
    }

    void add(const PixelRun& run, const PreparedStep&) {
        if (current_)
            current_->addStep(std::make_unique<PixelRunStep>(run));
        else
            current_ = &make<PixelRunNode>(source_, run);
    }

    void add(const UnsharpMaskStage* stage, const PreparedStep& prepared) {
        const float amount = clampedAmount(stage->intensity);
        addBlur(4, prepared.taps, EdgeMode::kClamp, false, nullptr,
                [amount](int, int, const float* o, const float* b, float* out, int count) {
                    sharpenAgainstBlur(o, b, amount, out, count);
                });
    }

    void add(const BloomStage* stage, const PreparedStep& prepared) {
        const float threshold = graphics::BloomParams{}.threshold;
        const float intensity = std::clamp(stage->intensity, 0.0f, 10.0f);
        const auto light = [threshold](const float* o, float* g, int count) { lightAbove(o, threshold, g, count); };
        if (prepared.halfSize) {
            addHalfSizeGlow(prepared.taps, light, intensity);
            return;
        }
        addBlur(4, prepared.taps, EdgeMode::kTransparent, true, light,
                [intensity](int, int, const float* o, const float* g, float* out, int count) {
                    addScaledClamped(o, g, intensity, out, count);
                });
    }

    void add(const HighlightGlowStage* stage, const PreparedStep& prepared) {
        const float opacity = std::min(stage->opacity, 1.0f);
        const auto light = [glow = GlowLight(*stage)](const float* o, float* g, int count) {
            glowLight(glow, o, g, count);
        };
        if (prepared.halfSize) {
            addHalfSizeGlow(prepared.taps, light, opacity);
            return;
        }
        addBlur(4, prepared.taps, EdgeMode::kTransparent, false, light,
                [opacity](int, int, const float* o, const float* g, float* out, int count) {
                    addScaledClamped(o, g, opacity, out, count);
                });
    }

    // The luma is made once per row, for the blur and for the sharpening.
    void add(const SharpenLuminanceStage* stage, const PreparedStep& prepared) {
        const float amount = clampedAmount(stage->sharpness);
        Node& upstream = decoded();
        Node& luma = make<LumaNode>(upstream);
        auto& blurred = make<HorizontalBlurNode>(luma, 1, prepared.taps, EdgeMode::kClamp, false, nullptr);
        luma.keep(blurred.radius() + 3);
        addCombine(upstream, blurred, 1, prepared.taps, EdgeMode::kClamp,
                   [amount, &luma](int y, int x, const float* o, const float* blurredLuma, float* out, int count) {
                       sharpenByLuma(o, luma.row(y) + x, blurredLuma, amount, out, count);
                   });
    }

    void add(const VignetteStage*, const PreparedStep& prepared) {
        decoded().addStep(std::make_unique<VignetteStep>(*prepared.vignette, source_.width(), height_));
    }

    void add(const GrainStage* stage, const PreparedStep& prepared) {
        decoded().addStep(std::make_unique<GrainStep>(*stage, prepared.noise ? &*prepared.noise : nullptr));
    }

    const SourceRows& source_;
    int height_;
    std::vector<std::unique_ptr<Node>> nodes_;
    Node* current_ = nullptr;  // null: the frame's own rows
    Node* last_ = nullptr;     // the node that writes the frame
    EncodeStep* encode_ = nullptr;
    int lastRow_ = -1;  // of the rows asked for now
    struct Reach {
        BlurCombineNode* node;  // null for a glow at half size
        int rows;
    };
    std::vector<Reach> reaches_;  // of the blurs, in order
};

// Hands the frame's rows to the threads. Each thread streams down a region of its own, a few rows
// at a time, so that the rows around a region's edges, which both neighbours make, are made twice
// per thread and not per small band. A thread that has finished its region takes the lower half of
// the region with the most rows left, copying the rows around the new edge first (no band has
// written them yet: the owner stays at least the reach above the split), so that one late thread
// does not hold up the frame. Every row comes out the same wherever the edges fall.
class RowScheduler {
public:
    RowScheduler(const Frame& frame, int regions, int reach) : frame_(frame), reach_(reach), regionCount_(regions) {}

    // Renders region index unless another thread has taken it, then regions no thread has started
    // and halves of others while any is worth taking.
    void run(int index, const std::vector<StreamStep>& steps, const std::vector<PreparedStep>& prepared, Frame& frame) {
        // The first thread to come copies the rows around the edges while the others wake up.
        std::call_once(divided_, [this] { divide(); });
        Region* region = nullptr;
        {
            std::lock_guard lock(mutex_);
            Region& own = regions_[static_cast<size_t>(index)];
            region = own.started ? nullptr : &own;
            own.started = true;
        }
        if (!region)
            region = steal();
        while (region) {
            render(*region, steps, prepared, frame);
            region = steal();
        }
    }

private:
    struct Region {
        int next = 0;  // first row not yet claimed
        int end = 0;
        const SharedRows* above = nullptr;
        const SharedRows* below = nullptr;
        bool started = false;  // a thread has it
    };

    // One region per thread, with the rows around their edges copied (before any band starts).
    void divide() {
        const int height = frame_.height();
        for (int r = 0; r < regionCount_; ++r) {
            const int begin = static_cast<int>(static_cast<int64_t>(height) * r / regionCount_);
            const int end = static_cast<int>(static_cast<int64_t>(height) * (r + 1) / regionCount_);
            const SharedRows* above = nullptr;
            if (r > 0) {
                above = &copyAround(begin);
                regions_.back().below = above;
            }
            regions_.push_back({begin, end, above, nullptr});
        }
    }

    // The rows within the reach of a region edge, as they are before any band writes (mutex_ held
    // or not yet shared).
    const SharedRows& copyAround(int edge) {
        return copies_.emplace_back(frame_, std::max(0, edge - reach_), std::min(frame_.height(), edge + reach_));
    }

    void render(Region& region, const std::vector<StreamStep>& steps, const std::vector<PreparedStep>& prepared,
                Frame& frame) {
        std::unique_lock lock(mutex_);
        if (region.next >= region.end)
            return;
        SourceRows source(frame_, region.above, region.below);
        lock.unlock();
        Band band(steps, prepared, source);
        for (;;) {
            lock.lock();
            source.setBelow(region.below);
            const int begin = region.next;
            const int end = std::min(region.end, begin + kRowsPerClaim);
            region.next = std::max(begin, end);
            lock.unlock();
            if (begin >= end)
                return;
            band.render(frame, begin, end);
        }
    }

    // A region no thread has started, whole (a thread that runs the regions one after another, as
    // when the frame is rendered inside another parallel loop, splits none); otherwise the lower
    // half of the region with the most rows left, as a region of its own; null when no region has
    // enough left to pay for the rows the new edge makes twice.
    Region* steal() {
        std::lock_guard lock(mutex_);
        Region* most = nullptr;
        for (Region& r : regions_) {
            if (!r.started) {
                r.started = true;
                return &r;
            }
            if (!most || r.end - r.next > most->end - most->next)
                most = &r;
        }
        const int left = most ? most->end - most->next : 0;
        if (left < std::max(3 * reach_, 2 * kRowsPerClaim))
            return nullptr;
        const int split = most->next + left / 2;
        const SharedRows& copy = copyAround(split);
        Region& taken = regions_.emplace_back(Region{split, most->end, &copy, most->below, true});
        most->end = split;
        most->below = &copy;
        return &taken;
    }

    const Frame& frame_;
    int reach_;
    int regionCount_;
    std::once_flag divided_;
    std::mutex mutex_;
    std::deque<Region> regions_;     // addresses stay valid as it grows
    std::deque<SharedRows> copies_;  // likewise
};

// The blur taps of a stage that blurs, or nothing.
std::optional<double> blurSigma(const StreamStep& step) {
    if (const auto* s = std::get_if<const UnsharpMaskStage*>(&step))
        return (*s)->radius;
    if (const auto* s = std::get_if<const BloomStage*>(&step))
        return (*s)->radius;
    if (const auto* s = std::get_if<const HighlightGlowStage*>(&step))
        return (*s)->blurRadius;
    if (const auto* s = std::get_if<const SharpenLuminanceStage*>(&step))
        return (*s)->radius;
    return std::nullopt;
}

// For a glow wide enough to be made at half size, the sigma of the half-size blur: what is left
// of the glow's spread (its variance, in pixels squared) once the 2 x 2 averaging (1/4) and the
// upsampling (3/4) have taken theirs, in half-size pixels.
std::optional<float> halfSizeSigma(const StreamStep& step, double sigma) {
    if (!std::holds_alternative<const BloomStage*>(step) && !std::holds_alternative<const HighlightGlowStage*>(step))
        return std::nullopt;
    const double variance = sigma * sigma - 1.0;
    if (!(variance >= 4 * kLeastHalfSizeSigma * kLeastHalfSizeSigma))
        return std::nullopt;
    return static_cast<float>(std::sqrt(variance / 4));
}

}  // namespace

ExactCells::ExactCells(int cubeSize) : cells(static_cast<size_t>(cubeSize - 1)) {
    // As ColorCube::applyToPixels places an opaque code.
    for (int code = 0; code < 256; ++code) {
        const float f = static_cast<float>(code) * static_cast<float>(cubeSize - 1) / 255.0f;
        axis[code] = static_cast<uint16_t>(std::min(static_cast<int>(f), cubeSize - 2));
    }
    flags.assign(cells * cells * cells, 0);
}

namespace {

// True when all eight pixels are pixel.
inline bool repeats(const uint32_t* eight, uint32_t pixel) {
    const uint64_t twice = uint64_t{pixel} << 32 | pixel;
    uint64_t words[4];
    std::memcpy(words, eight, sizeof words);
    return ((words[0] ^ twice) | (words[1] ^ twice) | (words[2] ^ twice) | (words[3] ^ twice)) == 0;
}

void mapPixelRun(const PixelRun& run, uint32_t* pixels, int count, PipelineResults* results) {
    constexpr int kSegment = 256;
    float rgba[kSegment * 4];
    const auto direct = [&](uint32_t* segment, int n) {
        graphics::decodeStraight(segment, rgba, n);
        run.pipeline.applyToRow(rgba, n);
        graphics::encodeStraight(rgba, segment, n);
    };
    if (!run.cube) {
        for (int x = 0; x < count; x += kSegment)
            direct(pixels + x, std::min(kSegment, count - x));
        return;
    }
    if (!run.exactCells) {
        run.cube->applyToPixels(pixels, count, run.strength);
        return;
    }
    // The pixels the cube may not stand for are set aside, the cube maps the rest, and the pipeline
    // maps the set-aside ones, each run of one value once.
    const ExactCells& exact = *run.exactCells;
    for (int x0 = 0; x0 < count; x0 += kSegment) {
        const int n = std::min(kSegment, count - x0);
        uint32_t* segment = pixels + x0;
        uint16_t where[kSegment];  // the set-aside pixels
        uint16_t which[kSegment];  // the entry of aside that holds each one's value
        uint32_t aside[kSegment];
        int found = 0, values = 0;
        // Flat areas repeat a pixel many times over: its answer is kept for the next one (no pixel
        // reads as the transparent pixel that last starts at, whose answer is no).
        uint32_t last = 0;
        bool lastAside = false;
        // The entries are written whether or not the pixel is set aside (then the next overwrites
        // them): which pixels are is hard to foresee, and a wrong guess costs more than a store.
        const auto sort = [&](int i) {
            const uint32_t p = segment[i];
            if (p != last) {
                const uint32_t a = p >> 24;
                last = p;
                lastAside = (a == 255 && exact.flags[exact.cellOf(p)]) || (a != 255 && a != 0);
                aside[values] = p;
                values += lastAside ? 1 : 0;
            }
            where[found] = static_cast<uint16_t>(i);
            which[found] = static_cast<uint16_t>(values - 1);
            found += lastAside ? 1 : 0;
        };
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            // Eight pixels that repeat the last one at once.
            if (repeats(segment + i, last)) {
                if (lastAside) {
                    for (int k = 0; k < 8; ++k) {
                        where[found + k] = static_cast<uint16_t>(i + k);
                        which[found + k] = static_cast<uint16_t>(values - 1);
                    }
                    found += 8;
                }
                continue;
            }
            for (int k = i; k < i + 8; ++k)
                sort(k);
        }
        for (; i < n; ++i)
            sort(i);
        run.cube->applyToPixels(segment, n, run.strength);
        if (found == 0)
            continue;
        // Values met before take their results; the others go through the pipeline.
        uint32_t misses[kSegment];
        uint16_t missed[kSegment];  // the entry of aside that each miss came from
        int missCount = 0;
        for (int v = 0; v < values; ++v) {
            const size_t slot = results ? PipelineResults::slot(aside[v]) : 0;
            if (results && results->key[slot] == aside[v]) {
                aside[v] = results->value[slot];
            } else {
                missed[missCount] = static_cast<uint16_t>(v);
                misses[missCount++] = aside[v];
            }
        }
        direct(misses, missCount);
        for (int m = 0; m < missCount; ++m) {
            uint32_t& value = aside[missed[m]];
            if (results) {
                const size_t slot = PipelineResults::slot(value);
                results->key[slot] = value;
                results->value[slot] = misses[m];
            }
            value = misses[m];
        }
        for (int i = 0; i < found; ++i)
            segment[where[i]] = aside[which[i]];
    }
}

}  // namespace

void applyPixelRun(const PixelRun& run, uint32_t* pixels, int count) {
    mapPixelRun(run, pixels, count, nullptr);
}

VignetteArguments vignetteArguments(const VignetteStage& stage, int width, int height) {
    // The library measures distance from the centre in units of the half diagonal.
    const double halfDiagonal = 0.5 * std::hypot(width, height);
    const float radius = halfDiagonal > 0 ? static_cast<float>(stage.radius / halfDiagonal) : 0.5f;
    return {std::min(stage.intensity, 1.0f), radius, std::max(stage.falloff, 0.05f)};
}

graphics::ColorPipeline glowPipeline(const HighlightGlowStage& stage) {
    graphics::ColorPipeline pipeline;
    pipeline.exposure(static_cast<float>(stage.exposureDown)).clamp({0, 0, 0, 0}, {1, 1, 1, 1});
    pipeline.exposure(static_cast<float>(stage.exposureUp));
    if (stage.tint) {
        graphics::ColorMatrix matrix;
        for (int c = 0; c < 3; ++c)
            matrix.m[c][c] = (*stage.tint)[c];
        pipeline.matrix(matrix);
    }
    return pipeline;
}

bool canStream(const RecipeStage& stage) {
    const auto blurs = [](double sigma) { return !graphics::gaussianBlurTaps(static_cast<float>(sigma)).empty(); };
    if (const auto* s = std::get_if<UnsharpMaskStage>(&stage))
        return blurs(s->radius);
    if (const auto* s = std::get_if<BloomStage>(&stage))
        return blurs(s->radius);
    if (const auto* s = std::get_if<HighlightGlowStage>(&stage))
        return blurs(s->blurRadius);
    if (const auto* s = std::get_if<SharpenLuminanceStage>(&stage))
        return blurs(s->radius);
    return std::holds_alternative<VignetteStage>(stage) || std::holds_alternative<GrainStage>(stage);
}

void renderStreamed(const std::vector<StreamStep>& steps, Frame& frame, bool halfSizeGlows) {
    if (!frame || steps.empty())
        return;
    frame.makeWritable();
    const int width = frame.width();
    const int height = frame.height();

    std::vector<PreparedStep> prepared(steps.size());
    int reach = 0;  // how far, in rows, the last step's row depends on the frame's rows
    for (size_t i = 0; i < steps.size(); ++i) {
        if (const std::optional<double> sigma = blurSigma(steps[i])) {
            const std::optional<float> halfSigma =
                halfSizeGlows ? halfSizeSigma(steps[i], *sigma) : std::optional<float>();
            prepared[i].halfSize = halfSigma.has_value();
            prepared[i].taps = graphics::gaussianBlurTaps(halfSigma ? *halfSigma : static_cast<float>(*sigma));
            const int radius = static_cast<int>(prepared[i].taps.size() / 2);
            reach += halfSigma ? HalfGlowCombineNode::halfReach(radius) : radius;
        }
        if (const auto* grain = std::get_if<const GrainStage*>(&steps[i])) {
            // A texture the cache made holds noise that is faster made again than read.
            const GrainStage& stage = **grain;
            const std::optional<float> contrast =
                stage.texture ? CinematicTextureCache::noiseContrastOf(stage.texture) : stage.contrast;
            if (contrast)
                prepared[i].noise.emplace(*contrast);
        }
        if (const auto* vignette = std::get_if<const VignetteStage*>(&steps[i]))
            prepared[i].vignette = vignetteQuarter(vignetteArguments(**vignette, width, height), width, height);
    }

    // One region per thread, each at least twice the reach high so that it reads only its two
    // neighbours' rows.
    const int threads = graphics::parallelThreadCount();
    const int regions = std::max(1, std::min(threads, height / std::max(2 * reach + 1, 16)));
    RowScheduler scheduler(frame, regions, reach);
    graphics::parallelFor(regions, 1, [&](int begin, int end) {
        for (int r = begin; r < end; ++r)
            scheduler.run(r, steps, prepared, frame);
    });
}

}  // namespace glimra::render::detail
