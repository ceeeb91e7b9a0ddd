/*
 * Computes the colour transform that defines each look, one RGB value at a time, and supplies the
 * profile list and swatch colours. applyProfileTransform runs a fixed chain: saturation and
 * vibrance, warmth, hue bands, channel mix, split tint, saturation by brightness, density, then
 * the tone curve of each channel. Each step reads the result of the one before and is followed by
 * a clamp to 0..1, so reordering steps changes the look. The functions keep no state between calls
 * apart from the profile list, which is built once.
 */
#include "Glimra/render/cinematic_lut_profile.h"

#include <algorithm>
#include <cmath>

namespace glimra::render {

namespace {

// The weights add up to 1, so a grey keeps its own value as luma.
float luma(const Rgb& c) {
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}
float clamp01(float v) {
    return std::min(std::max(v, 0.0f), 1.0f);
}
void clamp01(Rgb& c) {
    for (float& v : c)
        v = clamp01(v);
}
float maxOf(const Rgb& c) {
    return std::max(c[0], std::max(c[1], c[2]));
}
float minOf(const Rgb& c) {
    return std::min(c[0], std::min(c[1], c[2]));
}
// exp and pow are taken in double and brought back to float.
float expf64(float x) {
    return static_cast<float>(std::exp(static_cast<double>(x)));
}
float powf64(float x, float y) {
    return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}
// The fractional part with the sign of x, plus 1 when negative.
float wrapUnit(float x) {
    const float f = std::fmod(x, 1.0f);
    return f < 0 ? f + 1 : f;
}

struct Hsv {
    float h, s, v;
};

// Hue is in turns (0 to 1), not degrees, and stays 0 for near-greys, where dividing by a tiny
// delta would be unstable. Example: (0.2, 0.6, 0.4) has v 0.6 and delta 0.4, so s is 0.667 and h
// is (0.2 / 0.4 + 2) / 6 = 0.417.
Hsv toHsv(const Rgb& c) {
    const float v = maxOf(c);
    const float delta = v - minOf(c);
    const float s = v == 0 ? 0 : delta / v;
    float h = 0;
    if (delta > 0.0001f) {
        if (v == c[0])
            h = std::fmod((c[1] - c[2]) / delta, 6.0f);
        else if (v == c[1])
            h = (c[2] - c[0]) / delta + 2;
        else
            h = (c[0] - c[1]) / delta + 4;
        h /= 6;
        // Happens when red is largest and blue exceeds green: (1, 0, 0.5) gives -0.083, which
        // becomes 0.917.
        if (h < 0)
            h += 1;
    }
    return {h, s, v};
}

// Bell-shaped weight, 1 at the centre and about 0.37 one width away. Distance is taken the short
// way round the hue circle: h 0.98 is 0.105 from centre 0.085, not 0.895.
float bandWeight(float h, float centre, float width) {
    const float d = std::abs(h - centre);
    const float distance = std::min(d, 1 - d);
    const float x = distance / width;
    return expf64(-(x * x));
}

// The three weights come from the original hue, so one shift does not feed the next, and
// overlapping bands add up. Gains multiply the saturation, so a pure grey stays grey.
void shiftHueBands(Rgb& c, const CinematicLUTParameters& p) {
    const Hsv hsv = toHsv(c);
    const float w1 = bandWeight(hsv.h, 0.085f, 0.075f);
    const float w2 = bandWeight(hsv.h, 0.52f, 0.09f);
    const float w3 = bandWeight(hsv.h, 0.62f, 0.08f);
    const float h = wrapUnit(hsv.h + p.orangeHueShift * w1 + p.tealHueShift * w2 + p.blueHueShift * w3);
    const float s =
        clamp01(hsv.s * (1 + p.orangeSaturationGain * w1 + p.tealSaturationGain * w2 + p.blueSaturationGain * w3));
    c = hsvToRgb(h, s, hsv.v);
}

float dot(const Rgb& row, const Rgb& c) {
    return row[0] * c[0] + row[1] * c[1] + row[2] * c[2];
}

// Sigmoid rescaled so that inputs 0 and 1 still map to 0 and 1; s0 is its raw value at 0. With k 1
// and pivot 0.5, x = 0.75 gives (0.881 - 0.018) / 0.964, about 0.895.
float contrastCurve(float x, float k, float pivot, float s0, float range) {
    const float sigma = 1 / (1 + expf64(-8 * k * (x - pivot)));
    const float s = (sigma - s0) / range;
    return s >= 1 ? 1 : (s < 0 ? 0 : s);
}

// Steps 10 to 13 on one channel: contrast curve, gamma, shoulder, fade.
float toneChannel(float x, const CinematicLUTParameters& p) {
    // With k at 0 the sigmoid would be flat, s0 and every sample would be 0.5, and all inputs
    // would come out as 0. The floor keeps a nearly straight line instead.
    const float k = std::max(p.contrastStrength, 0.01f);
    const float s0 = 1 / (1 + expf64(-8 * k * (0 - p.contrastPivot)));
    const float s1 = 1 / (1 + expf64(-8 * k * (1 - p.contrastPivot)));
    x = contrastCurve(x, k, p.contrastPivot, s0, std::max(s1 - s0, 0.0001f));
    x = powf64(std::max(x, 0.0f), std::max(p.gammaExponent, 0.001f));
    if (p.shoulder > 0)
        x = 1 - powf64(std::max(1 - x, 0.0f), 1 / (1 + 1.8f * p.shoulder));
    // Positive fade lifts black and leaves white alone: 0.5 turns 0 into 0.08. Negative fade
    // darkens the middle: -0.5 uses exponent 1.7, so 0.5 drops to about 0.31.
    if (p.fade > 0)
        x = clamp01(x + (1 - x) * p.fade * 0.16f);
    else if (p.fade < 0)
        x = clamp01(powf64(std::max(x, 0.0f), 1 + 1.4f * std::abs(p.fade)));
    return x;
}

}  // namespace

const std::array<CinematicLUTProfile, kCinematicLUTProfileCount>& allCinematicLUTProfiles() {
    static const auto profiles = [] {
        std::array<CinematicLUTProfile, kCinematicLUTProfileCount> all{};
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = EnumStrings<CinematicLUTProfile>::kTable[i].first;
        return all;
    }();
    return profiles;
}

Rgb hsvToRgb(float hue, float saturation, float value) {
    const float v = clamp01(value), s = clamp01(saturation);
    const float h6 = hue * 6;
    // The double modulo folds negative hues too: hue -0.1 gives floor(-0.6) = -1, hence sector 5.
    // A hue of exactly 1 lands in sector 0.
    const int sector = ((static_cast<int>(std::floor(h6)) % 6) + 6) % 6;
    const float f = h6 - std::floor(h6);
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
        case 0:
            return {v, t, p};
        case 1:
            return {q, v, p};
        case 2:
            return {p, v, t};
        case 3:
            return {p, q, v};
        case 4:
            return {t, p, v};
        default:
            return {v, p, q};
    }
}

Rgb applyProfileTransform(Rgb c, const CinematicLUTParameters& p) {
    clamp01(c);
    const float l = luma(c);
    for (float& v : c)
        v = l + p.saturation * (v - l);
    const float chroma = maxOf(c) - minOf(c);
    // Weak colours gain most: with vibrance 0.5, chroma 0.2 stretches the distance from l by 1.4,
    // chroma 0.9 only by 1.05.
    for (float& v : c)
        v = v + (v - l) * p.vibrance * (1 - chroma);
    clamp01(c);

    c[0] *= 1 + 0.16f * p.warmth + 0.04f * p.redBlueBias;
    c[1] *= 1 - 0.03f * std::abs(p.warmth);
    c[2] *= 1 - 0.16f * p.warmth - 0.04f * p.redBlueBias;
    clamp01(c);

    shiftHueBands(c, p);

    // All three dot products read the old c before the assignment replaces it.
    c = {dot(p.mixRowRed, c), dot(p.mixRowGreen, c), dot(p.mixRowBlue, c)};
    clamp01(c);

    const float l2 = luma(c);
    // Black gets the full shadow tint and white the full highlight tint; a tint channel of 0.5 is
    // neutral. The max keeps rounding from handing pow a negative base, which would give NaN.
    const float ws = powf64(std::max(0.0f, 1 - l2), 1.35f);
    const float wh = powf64(std::max(0.0f, l2), 1.2f);
    for (int i = 0; i < 3; ++i) {
        c[i] += ws * p.shadowTintStrength * (p.shadowTint[i] - 0.5f) +
                wh * p.highlightTintStrength * (p.highlightTint[i] - 0.5f);
    }
    clamp01(c);

    const float t = clamp01(luma(c));
    const float base = p.shadowSaturation + t * (p.highlightSaturation - p.shadowSaturation);
    const float z = (t - 0.5f) / 0.28f;
    // The midtone factor peaks at t = 0.5: shadow 0.8, highlight 1.2 and midtone 1.1 give 1.0 *
    // 1.1 there. A negative f would flip colours to their opposites, hence the floor at 0.
    const float f = std::max(0.0f, base * (1 + (p.midtoneSaturation - 1) * expf64(-(z * z))));
    for (float& v : c)
        v = t + (v - t) * f;
    clamp01(c);

    if (p.colorDensity != 0) {
        const float l4 = luma(c);
        const float chroma4 = maxOf(c) - minOf(c);
        const float w = std::max(1 - 1.6f * std::abs(l4 - 0.5f), 0.2f);
        // Greys are untouched because chroma4 is 0. At luma 0.5, chroma 0.4 and colorDensity 0.5,
        // the stretch is 1 + 0.5 * 0.4 * 2.2 = 1.44.
        const float density = 1 + p.colorDensity * chroma4 * w * 2.2f;
        for (float& v : c)
            v = l4 + (v - l4) * density;
        clamp01(c);
    }

    for (float& v : c)
        v = toneChannel(v, p);
    clamp01(c);
    return c;
}

std::array<graphics::Color, 2> profileSwatchColors(CinematicLUTProfile profile) {
    struct Pair {
        Rgb first, second;
    };
    // Rows are indexed by the enum's numeric value, so they must keep its order. A row left out at
    // the end would still compile and yield zeros. These colours are not derived from the
    // transform.
    static constexpr Pair kSwatches[kCinematicLUTProfileCount] = {
        {{0.82f, 0.63f, 0.37f}, {0.18f, 0.23f, 0.3f}},  {{0.86f, 0.58f, 0.32f}, {0.11f, 0.16f, 0.24f}},
        {{0.67f, 0.74f, 0.45f}, {0.15f, 0.24f, 0.29f}}, {{0.61f, 0.72f, 0.57f}, {0.16f, 0.2f, 0.25f}},
        {{0.84f, 0.67f, 0.44f}, {0.18f, 0.22f, 0.27f}}, {{0.48f, 0.68f, 0.86f}, {0.13f, 0.17f, 0.27f}},
        {{0.96f, 0.46f, 0.3f}, {0.12f, 0.24f, 0.36f}},  {{0.72f, 0.71f, 0.65f}, {0.1f, 0.12f, 0.14f}},
        {{0.78f, 0.6f, 0.39f}, {0.17f, 0.2f, 0.22f}},   {{0.54f, 0.44f, 0.93f}, {0.1f, 0.2f, 0.34f}},
        {{0.32f, 0.46f, 0.7f}, {0.06f, 0.09f, 0.16f}},  {{0.46f, 0.53f, 0.6f}, {0.08f, 0.1f, 0.13f}},
        {{0.58f, 0.66f, 0.58f}, {0.14f, 0.2f, 0.18f}},  {{0.61f, 0.66f, 0.71f}, {0.11f, 0.13f, 0.18f}},
        {{0.95f, 0.74f, 0.44f}, {0.27f, 0.21f, 0.16f}}, {{0.91f, 0.71f, 0.8f}, {0.66f, 0.8f, 0.9f}},
        {{0.36f, 0.79f, 0.9f}, {0.12f, 0.27f, 0.42f}},  {{0.8f, 0.8f, 0.8f}, {0.23f, 0.23f, 0.23f}},
        {{0.66f, 0.66f, 0.66f}, {0.12f, 0.12f, 0.12f}}, {{0.9f, 0.9f, 0.9f}, {0.3f, 0.3f, 0.3f}},
        {{0.86f, 0.79f, 0.64f}, {0.36f, 0.3f, 0.24f}},  {{0.84f, 0.55f, 0.35f}, {0.16f, 0.33f, 0.5f}},
        {{0.48f, 0.74f, 0.5f}, {0.08f, 0.14f, 0.1f}},   {{0.5f, 0.62f, 0.78f}, {0.08f, 0.11f, 0.2f}},
        {{0.93f, 0.62f, 0.4f}, {0.3f, 0.19f, 0.17f}},   {{0.77f, 0.63f, 0.45f}, {0.14f, 0.25f, 0.37f}},
        {{0.63f, 0.58f, 0.82f}, {0.1f, 0.18f, 0.34f}},  {{0.62f, 0.77f, 0.86f}, {0.16f, 0.24f, 0.3f}},
        {{0.9f, 0.68f, 0.52f}, {0.32f, 0.24f, 0.2f}},   {{0.56f, 0.67f, 0.83f}, {0.1f, 0.16f, 0.28f}},
        {{0.91f, 0.7f, 0.6f}, {0.29f, 0.2f, 0.2f}},
    };
    const Pair& pair = kSwatches[static_cast<size_t>(profile)];
    return {graphics::Color{pair.first[0], pair.first[1], pair.first[2], 1},
            graphics::Color{pair.second[0], pair.second[1], pair.second[2], 1}};
}

}  // namespace glimra::render
