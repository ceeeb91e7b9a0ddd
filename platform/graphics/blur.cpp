#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/graphics/color_space.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"

namespace glimra::graphics {

namespace {

constexpr float kMaxSigma = 1000.0f;
constexpr float kMaxDirectSigma = 4.0f;  // above this, three box passes are cheaper and close enough
constexpr int kStripPixels = 16;         // columns per vertical band: the band stays in L2
constexpr int kRowsPerBand = 8;
// From this sigma on, the image is blurred at a k-times lower resolution with k = sigma / 6: the
// result has no detail that the coarser grid could not hold, and the cost no longer grows with
// the kernel's reach beyond the edges.
constexpr float kMinDownsampleSigma = 12.0f;
constexpr float kDownsampleSigmaPerCell = 6.0f;

struct BlurPlan {
    std::vector<float> kernel;  // sampled Gaussian, 2 * padding + 1 taps; empty for box passes
    int boxRadius[3] = {0, 0, 0};
    int padding = 0;  // pixels each side of a line that the passes can reach
};

BlurPlan planBlur(float sigma) {
    BlurPlan plan;
    if (sigma <= kMaxDirectSigma) {
        const int radius = static_cast<int>(std::ceil(3.0f * sigma));
        plan.kernel.resize(2 * radius + 1);
        double total = 0;
        for (int i = -radius; i <= radius; ++i)
            total += std::exp(-0.5 * i * i / (double(sigma) * sigma));
        for (int i = -radius; i <= radius; ++i)
            plan.kernel[i + radius] = static_cast<float>(std::exp(-0.5 * i * i / (double(sigma) * sigma)) / total);
        plan.padding = radius;
        return plan;
    }
    // Three boxes of odd widths wl or wl + 2 whose combined variance is closest to sigma^2.
    const double s2 = double(sigma) * sigma;
    int wl = static_cast<int>(std::floor(std::sqrt(12.0 * s2 / 3.0 + 1.0)));
    if (wl % 2 == 0)
        --wl;
    const int m = static_cast<int>(std::lround((12.0 * s2 - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0)));
    for (int i = 0; i < 3; ++i) {
        plan.boxRadius[i] = ((i < m ? wl : wl + 2) - 1) / 2;
        plan.padding += plan.boxRadius[i];
    }
    return plan;
}

// Box-filters elements [begin, end) of a line of elements of v floats each. The caller keeps
// begin - radius >= 0 and end + radius <= the line's length, so the loops need no bounds checks.
template <int kV>
void boxPass(const float* __restrict in, float* __restrict out, int begin, int end, int radius, int runtimeV,
             float* scratch) {
    const int v = kV > 0 ? kV : runtimeV;
    // Elements of a few floats keep their running sums in registers; wide strips keep them in scratch.
    float local[kV > 0 ? kV : 1];
    float* __restrict sum = kV > 0 ? local : scratch;
    const float inv = 1.0f / static_cast<float>(2 * radius + 1);
    for (int k = 0; k < v; ++k)
        sum[k] = 0.0f;
    for (int j = begin - radius; j <= begin + radius; ++j) {
        const float* src = in + static_cast<size_t>(j) * v;
        for (int k = 0; k < v; ++k)
            sum[k] += src[k];
    }
    for (int k = 0; k < v; ++k)
        out[static_cast<size_t>(begin) * v + k] = sum[k] * inv;
    for (int i = begin + 1; i < end; ++i) {
        float* dst = out + static_cast<size_t>(i) * v;
        const float* add = in + static_cast<size_t>(i + radius) * v;
        const float* sub = in + static_cast<size_t>(i - radius - 1) * v;
        for (int k = 0; k < v; ++k) {
            sum[k] += add[k] - sub[k];
            dst[k] = sum[k] * inv;
        }
    }
}

template <int kV>
void kernelPass(const float* in, float* out, int begin, int end, const std::vector<float>& kernel, int runtimeV) {
    const int v = kV > 0 ? kV : runtimeV;
    const int radius = static_cast<int>(kernel.size() / 2);
    for (int i = begin; i < end; ++i) {
        float* dst = out + static_cast<size_t>(i) * v;
        const float* src = in + static_cast<size_t>(i - radius) * v;
        for (int k = 0; k < v; ++k)
            dst[k] = 0.0f;
        for (int t = 0; t <= 2 * radius; ++t) {
            const float w = kernel[t];
            for (int k = 0; k < v; ++k)
                dst[k] += w * src[static_cast<size_t>(t) * v + k];
        }
    }
}

// Blurs a line of length = count + 2 * padding elements held in a (b is scratch of the same
// size); returns the buffer whose elements [padding, padding + count) hold the result. Each pass
// only computes the span that later passes read.
template <int kV>
float* filterLine(const BlurPlan& plan, float* a, float* b, int length, int v, float* sum) {
    if (!plan.kernel.empty()) {
        kernelPass<kV>(a, b, plan.padding, length - plan.padding, plan.kernel, v);
        return b;
    }
    const int r0 = plan.boxRadius[0], r1 = plan.boxRadius[1], r2 = plan.boxRadius[2];
    boxPass<kV>(a, b, r0, length - r0, r0, v, sum);
    boxPass<kV>(b, a, r0 + r1, length - r0 - r1, r1, v, sum);
    boxPass<kV>(a, b, r0 + r1 + r2, length - r0 - r1 - r2, r2, v, sum);
    return b;
}

// Fills the padding either side of [pad, pad + count) elements of v floats.
void fillPadding(float* line, int count, int pad, int v, EdgeMode edges) {
    const size_t bytes = static_cast<size_t>(v) * sizeof(float);
    float* first = line + static_cast<size_t>(pad) * v;
    float* last = line + static_cast<size_t>(pad + count - 1) * v;
    for (int i = 0; i < pad; ++i) {
        float* before = line + static_cast<size_t>(i) * v;
        float* after = line + static_cast<size_t>(pad + count + i) * v;
        if (edges == EdgeMode::kClamp) {
            std::memcpy(before, first, bytes);
            std::memcpy(after, last, bytes);
        } else {
            std::memset(before, 0, bytes);
            std::memset(after, 0, bytes);
        }
    }
}

// Blurs lines of one length along themselves: fill input() with the line's pixels, and run()
// gives the blurred line. Holds the padded scratch lines.
template <int C>
class RowFilter {
public:
    RowFilter(const BlurPlan& plan, int width, EdgeMode edges)
        : plan_(plan),
          width_(width),
          edges_(edges),
          a_(static_cast<size_t>(width + 2 * plan.padding) * C),
          b_(static_cast<size_t>(width + 2 * plan.padding) * C) {}

    float* input() { return a_.data() + static_cast<size_t>(plan_.padding) * C; }

    const float* run() {
        fillPadding(a_.data(), width_, plan_.padding, C, edges_);
        float sum[C];
        const float* result = filterLine<C>(plan_, a_.data(), b_.data(), width_ + 2 * plan_.padding, C, sum);
        return result + static_cast<size_t>(plan_.padding) * C;
    }

private:
    const BlurPlan& plan_;
    const int width_;
    const EdgeMode edges_;
    ScratchBuffer a_, b_;
};

// Blurs a width x height image of C floats per pixel held in `image` along y, in strips of
// columns; store(x0, count, y, src) takes count finished pixels of row y starting at column x0
// (it may write them back into the image: a strip is read whole before it is stored).
template <int C, typename Store>
void blurColumns(const BlurPlan& plan, int width, int height, EdgeMode edges, const float* image, Store&& store) {
    const int pad = plan.padding;
    const int strips = (width + kStripPixels - 1) / kStripPixels;
    parallelFor(strips, 1, [&](int begin, int end) {
        const int length = height + 2 * pad;
        const size_t size = static_cast<size_t>(length) * kStripPixels * C;
        ScratchBuffer a(size), b(size);
        float sum[kStripPixels * C];
        for (int strip = begin; strip < end; ++strip) {
            const int x0 = strip * kStripPixels;
            const int count = std::min(kStripPixels, width - x0);
            const int v = count * C;
            for (int y = 0; y < height; ++y) {
                std::memcpy(a.data() + static_cast<size_t>(pad + y) * v,
                            image + (static_cast<size_t>(y) * width + x0) * C, sizeof(float) * v);
            }
            fillPadding(a.data(), height, pad, v, edges);
            const float* result = filterLine<0>(plan, a.data(), b.data(), length, v, sum);
            for (int y = 0; y < height; ++y)
                store(x0, count, y, result + static_cast<size_t>(pad + y) * v);
        }
    });
}

// Separable blur of a width x height image of C floats per pixel. load(y, dst) supplies row y;
// store(x0, count, y, src) takes count finished pixels of row y starting at column x0.
template <int C, typename Load, typename Store>
void fullResolutionBlur(int width, int height, float sigma, EdgeMode edges, Load&& load, Store&& store) {
    const BlurPlan plan = planBlur(sigma);
    // Left uninitialised: every element is written before it is read.
    ScratchBuffer between(static_cast<size_t>(width) * height * C);
    parallelFor(height, kRowsPerBand, [&](int begin, int end) {
        RowFilter<C> rows(plan, width, edges);
        for (int y = begin; y < end; ++y) {
            load(y, rows.input());
            std::memcpy(between.data() + static_cast<size_t>(y) * width * C, rows.run(), sizeof(float) * width * C);
        }
    });
    blurColumns<C>(plan, width, height, edges, between.data(), store);
}

// Where each full-resolution pixel centre falls on a grid of k-pixel cells that has one extra
// cell before the first: cell index and the fraction towards the next cell.
void cellPositions(int count, int k, std::vector<int>& cell, std::vector<float>& fraction) {
    cell.resize(count);
    fraction.resize(count);
    for (int i = 0; i < count; ++i) {
        const float p = (static_cast<float>(i) + 0.5f) / static_cast<float>(k) + 0.5f;
        cell[i] = static_cast<int>(p);
        fraction[i] = p - static_cast<float>(cell[i]);
    }
}

// The first pixel of each of `cells` cells given every pixel's cell (non-decreasing), plus the
// pixel count at the end: the pixels of cell c are [first[c], first[c + 1]).
std::vector<int> cellStarts(const std::vector<int>& cell, int cells) {
    std::vector<int> first(static_cast<size_t>(cells) + 1, static_cast<int>(cell.size()));
    for (int i = static_cast<int>(cell.size()) - 1; i >= 0; --i)
        first[cell[i]] = i;
    for (int c = cells - 1; c >= 0; --c)
        first[c] = std::min(first[c], first[c + 1]);
    return first;
}

// C floats of one pixel as one value: a four-lane vector for colour, so each pixel is one vector
// operation, and a plain float for one channel.
#if defined(__GNUC__)
typedef float Float4 __attribute__((vector_size(16)));
template <int C>
using Lanes = std::conditional_t<C == 4, Float4, float>;
#else
template <int C>
using Lanes = float;  // the loops below then only serve C == 1
#endif

template <int C>
inline Lanes<C> loadLanes(const float* p) {
    Lanes<C> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int C>
inline void storeLanes(float* p, Lanes<C> v) {
    std::memcpy(p, &v, sizeof v);
}

// Splats one row of pixels onto its cells: each pixel gives 1 - t of itself to its own cell and t
// to the next. Cell by cell, so the sums stay in registers; a cell adds its share from the previous
// cell's pixels first, then its own, in pixel order.
template <int C>
void splatRow(const float* line, const std::vector<int>& first, const float* fraction, float* cells) {
    static_assert(sizeof(Lanes<C>) == C * sizeof(float));
    Lanes<C> carry = Lanes<C>{};
    const int count = static_cast<int>(first.size()) - 1;
    for (int c = 0; c < count; ++c) {
        Lanes<C> sum = carry;
        carry = Lanes<C>{};
        for (int x = first[c]; x < first[c + 1]; ++x) {
            const float t = fraction[x];
            const Lanes<C> v = loadLanes<C>(line + static_cast<size_t>(x) * C);
            sum += v - v * t;
            carry += v * t;
        }
        storeLanes<C>(cells + static_cast<size_t>(c) * C, sum);
    }
}

// The inverse: every pixel interpolates linearly between its cell and the next.
template <int C>
void interpolateRow(const float* cells, const std::vector<int>& first, const float* fraction, float* line) {
    const int count = static_cast<int>(first.size()) - 1;
    for (int c = 0; c + 1 < count; ++c) {
        const Lanes<C> base = loadLanes<C>(cells + static_cast<size_t>(c) * C);
        const Lanes<C> step = loadLanes<C>(cells + static_cast<size_t>(c + 1) * C) - base;
        for (int x = first[c]; x < first[c + 1]; ++x)
            storeLanes<C>(line + static_cast<size_t>(x) * C, base + step * fraction[x]);
    }
}

// Splats the image onto a coarse grid with bilinear weights (which keeps every pixel's light and
// centre of mass), blurs the grid, and interpolates it back bilinearly. The two bilinear steps
// and the cell size add variance, which the coarse sigma leaves out.
template <int C, typename Load, typename Store>
void downsampledBlur(int width, int height, float sigma, EdgeMode edges, Load&& load, Store&& store) {
    const int k = static_cast<int>(sigma / kDownsampleSigmaPerCell);
    const float lowSigma = std::sqrt(std::max(1.0f, sigma * sigma - static_cast<float>(k * k) / 3.0f)) / k;
    std::vector<int> xCell, yCell;
    std::vector<float> xFraction, yFraction;
    cellPositions(width, k, xCell, xFraction);
    cellPositions(height, k, yCell, yFraction);
    const int lowWidth = xCell.back() + 2;
    const int lowHeight = yCell.back() + 2;
    const std::vector<int> xFirst = cellStarts(xCell, lowWidth);

    // With clamped edges a cell holds the weighted mean of the pixels it covers, so edge pixels stand
    // in for the missing ones; with transparent edges missing pixels count as transparent.
    std::vector<float> xWeight(lowWidth, 0.0f), yWeight(lowHeight, 0.0f);
    for (int x = 0; x < width; ++x) {
        xWeight[xCell[x]] += 1.0f - xFraction[x];
        xWeight[xCell[x] + 1] += xFraction[x];
    }
    for (int y = 0; y < height; ++y) {
        yWeight[yCell[y]] += 1.0f - yFraction[y];
        yWeight[yCell[y] + 1] += yFraction[y];
    }
    const float fullCell = static_cast<float>(k);
    for (float& w : xWeight)
        w = edges == EdgeMode::kClamp ? (w > 0.0f ? 1.0f / w : 0.0f) : 1.0f / fullCell;
    for (float& w : yWeight)
        w = edges == EdgeMode::kClamp ? (w > 0.0f ? 1.0f / w : 0.0f) : 1.0f / fullCell;

    // The grid's rows are splatted and blurred along x band by band, its columns then blurred along y.
    const BlurPlan plan = planBlur(lowSigma);
    const size_t lowRowFloats = static_cast<size_t>(lowWidth) * C;
    ScratchBuffer low(lowRowFloats * lowHeight);
    // Bands of coarse rows; the full-resolution rows on a band boundary are read by both bands.
    parallelFor(lowHeight, 2, [&](int begin, int end) {
        std::fill(low.data() + begin * lowRowFloats, low.data() + end * lowRowFloats, 0.0f);
        ScratchBuffer line(static_cast<size_t>(width) * C);
        ScratchBuffer splat(lowRowFloats);
        for (int y = 0; y < height; ++y) {
            const int cy = yCell[y];
            if (cy + 1 < begin || cy >= end)
                continue;
            load(y, line.data());
            splatRow<C>(line.data(), xFirst, xFraction.data(), splat.data());
            const float t = yFraction[y];
            if (cy >= begin) {
                float* row = low.data() + cy * lowRowFloats;
                for (size_t i = 0; i < lowRowFloats; ++i)
                    row[i] += splat[i] * (1.0f - t);
            }
            if (cy + 1 < end) {
                float* row = low.data() + (cy + 1) * lowRowFloats;
                for (size_t i = 0; i < lowRowFloats; ++i)
                    row[i] += splat[i] * t;
            }
        }
        RowFilter<C> rows(plan, lowWidth, edges);
        for (int cy = begin; cy < end; ++cy) {
            float* row = low.data() + cy * lowRowFloats;
            for (int cx = 0; cx < lowWidth; ++cx)
                for (int ch = 0; ch < C; ++ch)
                    row[cx * C + ch] *= xWeight[cx] * yWeight[cy];
            // The last cell on an axis can receive no weight at all; with clamped edges it repeats
            // its neighbour rather than pulling darkness in.
            if (edges == EdgeMode::kClamp && xWeight[lowWidth - 1] == 0.0f) {
                for (int ch = 0; ch < C; ++ch)
                    row[(lowWidth - 1) * C + ch] = row[(lowWidth - 2) * C + ch];
            }
            std::memcpy(rows.input(), row, sizeof(float) * lowRowFloats);
            std::memcpy(row, rows.run(), sizeof(float) * lowRowFloats);
        }
    });
    // Rows are blurred alone, so the blurred neighbour is the neighbour's blur.
    if (edges == EdgeMode::kClamp && yWeight[lowHeight - 1] == 0.0f) {
        std::memcpy(low.data() + (lowHeight - 1) * lowRowFloats, low.data() + (lowHeight - 2) * lowRowFloats,
                    sizeof(float) * lowRowFloats);
    }
    blurColumns<C>(plan, lowWidth, lowHeight, edges, low.data(), [&](int x0, int count, int y, const float* src) {
        std::memcpy(low.data() + y * lowRowFloats + static_cast<size_t>(x0) * C, src, sizeof(float) * count * C);
    });

    parallelFor(height, kRowsPerBand, [&](int begin, int end) {
        ScratchBuffer line(static_cast<size_t>(width) * C);
        ScratchBuffer between(lowRowFloats);
        for (int y = begin; y < end; ++y) {
            const float* upper = low.data() + yCell[y] * lowRowFloats;
            const float* lower = upper + lowRowFloats;
            const float ty = yFraction[y];
            for (size_t i = 0; i < lowRowFloats; ++i)
                between[i] = upper[i] + (lower[i] - upper[i]) * ty;
            interpolateRow<C>(between.data(), xFirst, xFraction.data(), line.data());
            store(0, width, y, line.data());
        }
    });
}

template <int C, typename Load, typename Store>
void separableBlur(int width, int height, float sigma, EdgeMode edges, Load&& load, Store&& store) {
    if (sigma >= kMinDownsampleSigma) {
        downsampledBlur<C>(width, height, sigma, edges, load, store);
    } else {
        fullResolutionBlur<C>(width, height, sigma, edges, load, store);
    }
}

// NaN, zero and negative sigmas mean no blur.
bool usableSigma(float& sigma) {
    if (!(sigma > 0.0f))
        return false;
    sigma = std::min(sigma, kMaxSigma);
    return true;
}

void blurFloat(FloatImage& image, float sigma, EdgeMode edges) {
    const int width = image.width();
    separableBlur<4>(
        width, image.height(), sigma, edges,
        [&](int y, float* dst) { std::memcpy(dst, image.row(y), sizeof(float) * 4 * width); },
        [&](int x0, int count, int y, const float* src) {
            std::memcpy(image.row(y) + 4 * x0, src, sizeof(float) * 4 * count);
        });
}

// Writes f(original, blurred, out) for every pixel into the frame, where both images are float.
template <typename Combine>
void combineIntoFrame(Frame& frame, const FloatImage& original, const FloatImage& other, Combine&& combine) {
    const int width = frame.width();
    parallelFor(frame.height(), kRowsPerBand, [&](int begin, int end) {
        ScratchBuffer line(static_cast<size_t>(width) * 4);
        for (int y = begin; y < end; ++y) {
            const float* o = original.row(y);
            const float* b = other.row(y);
            for (int x = 0; x < width; ++x)
                combine(o + 4 * x, b + 4 * x, line.data() + 4 * x);
            encodePremultiplied(line.data(), frame.row(y), width);
        }
    });
}

inline float luma(const float* p) {
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

}  // namespace

std::vector<float> gaussianBlurTaps(float sigma) {
    if (!usableSigma(sigma) || sigma >= kMinDownsampleSigma)
        return {};
    BlurPlan plan = planBlur(sigma);
    if (!plan.kernel.empty())
        return std::move(plan.kernel);
    // The three boxes one after the other are one filter: their convolution.
    std::vector<float> taps{1.0f};
    for (int radius : plan.boxRadius) {
        const float weight = 1.0f / static_cast<float>(2 * radius + 1);
        std::vector<float> wider(taps.size() + 2 * radius, 0.0f);
        for (size_t i = 0; i < taps.size(); ++i)
            for (int j = 0; j <= 2 * radius; ++j)
                wider[i + j] += taps[i] * weight;
        taps = std::move(wider);
    }
    return taps;
}

void gaussianBlur(FloatImage& image, float sigma, EdgeMode edges) {
    if (image.empty() || !usableSigma(sigma))
        return;
    blurFloat(image, sigma, edges);
}

void gaussianBlur(Frame& frame, float sigma, EdgeMode edges) {
    if (!frame || !usableSigma(sigma))
        return;
    frame.makeWritable();
    const int width = frame.width();
    separableBlur<4>(
        width, frame.height(), sigma, edges, [&](int y, float* dst) { decodePremultiplied(frame.row(y), dst, width); },
        [&](int x0, int count, int y, const float* src) { encodePremultiplied(src, frame.row(y) + x0, count); });
}

void unsharpMask(Frame& frame, float sigma, float amount) {
    if (!frame || !usableSigma(sigma) || std::isnan(amount) || amount == 0.0f)
        return;
    amount = std::clamp(amount, -10.0f, 10.0f);
    frame.makeWritable();
    const FloatImage original = FloatImage::fromFrame(frame);
    FloatImage blurred = original;
    blurFloat(blurred, sigma, EdgeMode::kClamp);
    combineIntoFrame(frame, original, blurred, [amount](const float* o, const float* b, float* out) {
        for (int c = 0; c < 4; ++c)
            out[c] = o[c] + amount * (o[c] - b[c]);
    });
}

void sharpenLuminance(Frame& frame, float sigma, float amount) {
    if (!frame || !usableSigma(sigma) || std::isnan(amount) || amount == 0.0f)
        return;
    amount = std::clamp(amount, -10.0f, 10.0f);
    frame.makeWritable();
    const int width = frame.width();
    const int height = frame.height();
    const FloatImage original = FloatImage::fromFrame(frame);
    ScratchBuffer lumaPlane(static_cast<size_t>(width) * height);
    separableBlur<1>(
        width, height, sigma, EdgeMode::kClamp,
        [&](int y, float* dst) {
            const float* src = original.row(y);
            for (int x = 0; x < width; ++x)
                dst[x] = luma(src + 4 * x);
        },
        [&](int x0, int count, int y, const float* src) {
            std::memcpy(lumaPlane.data() + static_cast<size_t>(y) * width + x0, src, sizeof(float) * count);
        });
    parallelFor(height, kRowsPerBand, [&](int begin, int end) {
        ScratchBuffer line(static_cast<size_t>(width) * 4);
        for (int y = begin; y < end; ++y) {
            const float* o = original.row(y);
            const float* blurredLuma = lumaPlane.data() + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const float detail = amount * (luma(o + 4 * x) - blurredLuma[x]);
                for (int c = 0; c < 3; ++c)
                    line[4 * x + c] = o[4 * x + c] + detail;
                line[4 * x + 3] = o[4 * x + 3];
            }
            encodePremultiplied(line.data(), frame.row(y), width);
        }
    });
}

void applyBloom(Frame& frame, const BloomParams& params) {
    float sigma = params.sigma;
    if (!frame || !usableSigma(sigma) || std::isnan(params.intensity) || params.intensity == 0.0f)
        return;
    const float intensity = std::clamp(params.intensity, 0.0f, 10.0f);
    const float threshold = std::isnan(params.threshold) ? 0.8f : std::max(0.0f, params.threshold);
    frame.makeWritable();
    const FloatImage original = FloatImage::fromFrame(frame);
    FloatImage glow(original.width(), original.height());
    parallelFor(glow.height(), kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* o = original.row(y);
            float* g = glow.row(y);
            for (int x = 0; x < glow.width(); ++x) {
                float peak = 0.0f;
                for (int c = 0; c < 3; ++c) {
                    g[4 * x + c] = std::max(0.0f, o[4 * x + c] - threshold * o[4 * x + 3]);
                    peak = std::max(peak, g[4 * x + c]);
                }
                g[4 * x + 3] = std::min(1.0f, peak);
            }
        }
    });
    blurFloat(glow, sigma, EdgeMode::kTransparent);
    combineIntoFrame(frame, original, glow, [intensity](const float* o, const float* g, float* out) {
        for (int c = 0; c < 4; ++c)
            out[c] = o[c] + intensity * g[c];
    });
}

}  // namespace glimra::graphics
