/*
 * Row arithmetic for blurs on premultiplied pixels of four floats, alpha last. Bands pass
 * lightAbove or glowLight to make the light that a glow blurs, and addScaledClamped or
 * sharpenAgainstBlur to join the blurred row with the picture. The vertical half of a blur goes
 * through verticalSum, which has rowsToSum gather row pointers and weights, then sumRows add them
 * up. The pixel loops work on pairs and finish an odd last pixel separately, so they stay within
 * count.
 */
#include "Glimra/render/row_blur_nodes.h"

#include <cmath>

namespace glimra::render::detail {

GLIMRA_WIDE_VECTORS void clampPixels(const float* o, float* out, int begin, int end) {
    int x = begin;
    for (; x + 2 <= end; x += 2)
        clampPremultipliedPair(eightAt(o + 4 * x), out + 4 * x);
    for (; x < end; ++x)
        storeQuad(out + 4 * x, clampPremultipliedPixel(loadQuad(o + 4 * x)));
}

// Adds amount times the difference from the blur, then clamps: 0.6 over a blur of 0.4 at amount
// 0.5 gives 0.7. A negative amount softens instead, and -1 gives the blur itself.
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

GLIMRA_WIDE_VECTORS void addScaledClamped(const float* o, const float* g, float weight, float* out, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2)
        clampPremultipliedPair(eightAt(o + 4 * x) + weight * eightAt(g + 4 * x), out + 4 * x);
    addClamped(o + 4 * x, g + 4 * x, weight, out + 4 * x, count - x);
}

GLIMRA_WIDE_VECTORS void glowLight(const GlowLight& light, const float* o, float* g, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2)
        light.pair(o + 4 * x, g + 4 * x);
    // The last odd pixel goes through a zero-padded pair, so nothing past the row's end is read or
    // written.
    if (x < count) {
        float in[8] = {}, out[8];
        std::memcpy(in, o + 4 * x, sizeof(float) * 4);
        light.pair(in, out);
        std::memcpy(g + 4 * x, out, sizeof(float) * 4);
    }
}

// The threshold is scaled by alpha because the colours are premultiplied: at threshold 0.8, a red
// of 0.5 under alpha 0.5 leaves 0.5 - 0.4 = 0.1.
GLIMRA_WIDE_VECTORS void lightAbove(const float* o, float threshold, float* g, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        const Eight v = eightAt(o + 4 * x);
        Eight above = v - threshold * GLIMRA_ALPHA_OF_EACH(v);
        above = above > 0.0f ? above : 0.0f;
        const Eight r = __builtin_shufflevector(above, above, 0, 0, 0, 0, 4, 4, 4, 4);
        const Eight gr = __builtin_shufflevector(above, above, 1, 1, 1, 1, 5, 5, 5, 5);
        const Eight b = __builtin_shufflevector(above, above, 2, 2, 2, 2, 6, 6, 6, 6);
        // The peak takes only the three colours, since the fourth lane still holds what is left of
        // alpha. It becomes the light's alpha, capped at 1.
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

// Lists the rows under the taps centred on y. With height 10, y 0 and radius 2, kClamp lists rows
// 0, 0, 0, 1, 2, while kTransparent lists 0, 1, 2 with the last three taps, not rescaled, so light
// fades at the edge. The pointers must stay valid until they are summed, while later rows are
// being made.
Span rowsToSum(Node& blurred, const std::vector<float>& taps, EdgeMode edges, int height, int y, size_t floats,
               std::vector<const float*>& lines, std::vector<float>& weights) {
    const int r = static_cast<int>(taps.size() / 2);
    lines.clear();
    weights.clear();
    // Starts inverted so that the first non-empty row sets both ends.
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
        // Every listed row is later read across this joint span, so it must hold valid values
        // beyond its own part too.
        span = {std::min(span.begin, part.begin), std::max(span.end, part.end)};
        lines.push_back(b);
        weights.push_back(taps[t]);
    }
    return lines.empty() ? Span{} : span;
}

// Positions are in floats, and sum[0] stands for begin. Whatever lies outside span is zeroed; an
// empty span makes from equal to, and the two fills then clear everything.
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

// The lists are the caller's scratch space, refilled on each call.
Span verticalSum(Node& blurred, const std::vector<float>& taps, bool mirroredTaps, EdgeMode edges, int height, int y,
                 float* sum, size_t floats, std::vector<const float*>& lines, std::vector<float>& weights,
                 std::vector<const float*>& offset) {
    const Span span = rowsToSum(blurred, taps, edges, height, y, floats, lines, weights);
    // Every row present (no transparent edge left one out): the taps mirror as they are.
    const bool pairs = mirroredTaps && lines.size() == taps.size();
    sumRows(lines, weights, pairs, span, 0, static_cast<int>(floats), sum, offset);
    return span;
}

}  // namespace glimra::render::detail
