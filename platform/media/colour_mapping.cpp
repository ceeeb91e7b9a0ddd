#include "platform/media/colour_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "platform/graphics/color_space.h"
#include "platform/graphics/wide_vectors.h"

namespace glimra::media::detail {
namespace {

using graphics::clamp01;
using graphics::detail::kTransferSegments;
using graphics::detail::lerpTable;

struct LumaWeights {
    double r, b;
};

LumaWeights matrixWeights(int matrix) {
    switch (matrix) {
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            return {0.299, 0.114};
        case AVCOL_SPC_SMPTE240M:
            return {0.212, 0.087};
        case AVCOL_SPC_FCC:
            return {0.30, 0.11};
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return {0.2627, 0.0593};
        default:
            return {0.2126, 0.0722};
    }
}

// The most light encoded as it is, in units of SDR white: BT.2020 colours reach 1.7 in BT.709
// primaries, and the tone curve's highlights beyond the peak 1.4.
constexpr float kLargestLight = 4.0f;

constexpr int kRun = 256;  // pixels mapped together

// Linear BT.2020 light in BT.709 primaries (both white at D65).
constexpr float kWideToBt709[3][3] = {
    {1.660491f, -0.587641f, -0.072850f}, {-0.124550f, 1.132900f, -0.008349f}, {-0.018151f, -0.100579f, 1.118730f}};

// HLG's signal to scene light in [0, 1].
double hlgSceneLight(double signal) {
    constexpr double a = 0.17883277, b = 1.0 - 4.0 * a;
    const double c = 0.5 - a * std::log(4.0 * a);
    if (signal <= 0.5)
        return signal * signal / 3.0;
    return (std::exp((signal - c) / a) + b) / 12.0;
}

// PQ's signal to light in cd/m2.
double pqLight(double signal) {
    constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0, c1 = 3424.0 / 4096.0,
                     c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    const double p = std::pow(signal, 1.0 / m2);
    return 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

// Light in units of SDR white (100 cd/m2) for a signal of the transfer, on a BT.1886 display for the
// SDR curves (gamma 2.4).
double linearLight(PictureTransfer transfer, double signal) {
    switch (transfer) {
        case PictureTransfer::hlg:
            // A display of 1000 cd/m2 (ten times SDR white) with its system gamma of 1.2, applied to
            // each component as players do.
            return 10.0 * std::pow(hlgSceneLight(signal), 1.2);
        case PictureTransfer::pq:
            return pqLight(signal) / 100.0;
        case PictureTransfer::standard:
            break;
    }
    return std::pow(signal, 2.4);
}

// The filmic curve John Hable made for games, as players use it to bring HDR light to SDR.
inline float hable(float x) {
    constexpr float a = 0.15f, b = 0.50f, c = 0.10f, d = 0.20f, e = 0.02f, f = 0.30f;
    return (x * (x * a + b * c) + d * e) / (x * (x * a + b) + d * f) - e / f;
}

template <typename Function>
std::vector<float> tabulate(Function function) {
    // A guard entry after the grid's end, which lerpTable reads at 1.
    std::vector<float> table(kTransferSegments + 2);
    for (int i = 0; i <= kTransferSegments; ++i)
        table[i] = static_cast<float>(function(static_cast<double>(i) / kTransferSegments));
    table[kTransferSegments + 1] = table[kTransferSegments];
    return table;
}

inline uint8_t toCode(float v) {
    return static_cast<uint8_t>(clamp01(v) * 255.0f + 0.5f);
}

GLIMRA_WIDE_VECTORS void toSignal(const SignalReading reading, const uint16_t* __restrict y,
                                  const uint16_t* __restrict cb, const uint16_t* __restrict cr, float* __restrict r,
                                  float* __restrict g, float* __restrict b, int run) {
    for (int i = 0; i < run; ++i) {
        const float luma = (static_cast<float>(y[i]) - reading.yOffset) * reading.yScale;
        const float blue = (static_cast<float>(cb[i]) - 32768.0f) * reading.cScale;
        const float red = (static_cast<float>(cr[i]) - 32768.0f) * reading.cScale;
        r[i] = luma + reading.crToR * red;
        g[i] = luma - reading.cbToG * blue - reading.crToG * red;
        b[i] = luma + reading.cbToB * blue;
    }
}

GLIMRA_WIDE_VECTORS void storeCodes(const float* __restrict r, const float* __restrict g, const float* __restrict b,
                                    const uint16_t* __restrict alpha, uint8_t* __restrict bgra, int run) {
    for (int i = 0; i < run; ++i) {
        bgra[4 * i] = toCode(b[i]);
        bgra[4 * i + 1] = toCode(g[i]);
        bgra[4 * i + 2] = toCode(r[i]);
        bgra[4 * i + 3] = alpha ? static_cast<uint8_t>(alpha[i] >> 8) : 255;
    }
}

GLIMRA_WIDE_VECTORS void toBt709Primaries(float* __restrict r, float* __restrict g, float* __restrict b, int run) {
    for (int i = 0; i < run; ++i) {
        const float wr = r[i], wg = g[i], wb = b[i];
        r[i] = kWideToBt709[0][0] * wr + kWideToBt709[0][1] * wg + kWideToBt709[0][2] * wb;
        g[i] = kWideToBt709[1][0] * wr + kWideToBt709[1][1] * wg + kWideToBt709[1][2] * wb;
        b[i] = kWideToBt709[2][0] * wr + kWideToBt709[2][1] * wg + kWideToBt709[2][2] * wb;
    }
}

// One factor for all three components keeps the hue; the brightest one decides it.
GLIMRA_WIDE_VECTORS void toneMap(float* __restrict r, float* __restrict g, float* __restrict b, int run,
                                 float invHablePeak) {
    for (int i = 0; i < run; ++i) {
        const float brightest = std::max(std::max(r[i], g[i]), std::max(b[i], 1e-6f));
        const float factor = hable(brightest) * invHablePeak / brightest;
        r[i] *= factor;
        g[i] *= factor;
        b[i] *= factor;
    }
}

GLIMRA_WIDE_VECTORS void rootsOfLight(const float* __restrict r, const float* __restrict g, const float* __restrict b,
                                      float (*__restrict root)[kRun], int run) {
    constexpr float scale = 1.0f / kLargestLight;
    for (int i = 0; i < run; ++i) {
        root[0][i] = std::sqrt(std::abs(r[i]) * scale);
        root[1][i] = std::sqrt(std::abs(g[i]) * scale);
        root[2][i] = std::sqrt(std::abs(b[i]) * scale);
    }
}

// A colour beyond BT.709 is clipped as an 8-bit BT.709 signal of video range clips it (the movie is
// one): its luma and chroma codes to [0, 255], then the colour to [0, 1]. This keeps what players
// that convert through such a signal show. Colours within BT.709 stay as they are.
GLIMRA_WIDE_VECTORS void clipAsVideoSignal(float* __restrict r, float* __restrict g, float* __restrict b, int run) {
    constexpr float kr = 0.2126f, kb = 0.0722f, kg = 1.0f - kr - kb;
    for (int i = 0; i < run; ++i) {
        const float luma = std::clamp(kr * r[i] + kg * g[i] + kb * b[i], -16.0f / 219.0f, 239.0f / 219.0f);
        const float blue = std::clamp((b[i] - luma) * (0.5f / (1.0f - kb)), -128.0f / 224.0f, 127.0f / 224.0f);
        const float red = std::clamp((r[i] - luma) * (0.5f / (1.0f - kr)), -128.0f / 224.0f, 127.0f / 224.0f);
        r[i] = luma + 2.0f * (1.0f - kr) * red;
        b[i] = luma + 2.0f * (1.0f - kb) * blue;
        g[i] = (luma - kr * r[i] - kb * b[i]) * (1.0f / kg);
    }
}

}  // namespace

ColourMapping::ColourMapping(const PictureColours& colours) : colours_(colours) {
    // Samples arrive shifted up to 16 bits, so video range sits at 16 and 235 (240) times 256 for
    // every depth; full range spans the depth's largest code, shifted likewise.
    const int bits = std::clamp(colours.bits, 8, 16);
    const float fullScale = static_cast<float>(((1 << bits) - 1) << (16 - bits));
    reading_.yOffset = colours.fullRange ? 0.0f : 16.0f * 256.0f;
    reading_.yScale = colours.fullRange ? 1.0f / fullScale : 1.0f / (219.0f * 256.0f);
    reading_.cScale = colours.fullRange ? 1.0f / fullScale : 1.0f / (224.0f * 256.0f);
    const LumaWeights w = matrixWeights(colours.matrix);
    const double g = 1.0 - w.r - w.b;
    reading_.crToR = static_cast<float>(2.0 * (1.0 - w.r));
    reading_.cbToB = static_cast<float>(2.0 * (1.0 - w.b));
    reading_.cbToG = static_cast<float>(2.0 * w.b * (1.0 - w.b) / g);
    reading_.crToG = static_cast<float>(2.0 * w.r * (1.0 - w.r) / g);

    linearWork_ = colours.wideGamut || colours.transfer != PictureTransfer::standard;
    if (!linearWork_)
        return;
    const PictureTransfer transfer = colours.transfer;
    toLinear_ = tabulate([transfer](double signal) { return linearLight(transfer, signal); });
    if (transfer != PictureTransfer::standard)
        invHablePeak_ = 1.0f / hable(std::max(colours.peak, 1.0f));
    fromLinear_ = tabulate([](double root) { return std::pow(root * root * kLargestLight, 1.0 / 2.4); });
}

void ColourMapping::mapRow(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, const uint16_t* alpha,
                           uint8_t* bgra, int count) const {
    // In runs of pixels, each step over the whole run, so that all but the table look-ups work on
    // several pixels at once.
    alignas(32) float r[kRun], g[kRun], b[kRun];
    for (int begin = 0; begin < count; begin += kRun) {
        const int run = std::min(kRun, count - begin);
        toSignal(reading_, y + begin, cb + begin, cr + begin, r, g, b, run);
        if (linearWork_)
            mapLight(r, g, b, run);
        storeCodes(r, g, b, alpha ? alpha + begin : nullptr, bgra + 4 * static_cast<ptrdiff_t>(begin), run);
    }
}

void ColourMapping::mapLight(float* r, float* g, float* b, int run) const {
    const float* toLinear = toLinear_.data();
    for (int i = 0; i < run; ++i) {
        r[i] = lerpTable(toLinear, r[i]);
        g[i] = lerpTable(toLinear, g[i]);
        b[i] = lerpTable(toLinear, b[i]);
    }
    if (colours_.wideGamut)
        toBt709Primaries(r, g, b, run);
    if (colours_.transfer != PictureTransfer::standard)
        toneMap(r, g, b, run, invHablePeak_);
    // Light outside [0, 1] (colours beyond BT.709, highlights beyond the tone curve's peak) keeps its
    // sign and its excess, up to kLargestLight, until the signal is clipped.
    alignas(32) float root[3][kRun];
    rootsOfLight(r, g, b, root, run);
    const float* fromLinear = fromLinear_.data();
    for (int i = 0; i < run; ++i) {
        r[i] = std::copysign(lerpTable(fromLinear, root[0][i]), r[i]);
        g[i] = std::copysign(lerpTable(fromLinear, root[1][i]), g[i]);
        b[i] = std::copysign(lerpTable(fromLinear, root[2][i]), b[i]);
    }
    clipAsVideoSignal(r, g, b, run);
}

}  // namespace glimra::media::detail
