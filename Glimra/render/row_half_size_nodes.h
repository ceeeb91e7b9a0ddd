#pragma once

// The row stream's glows made at half size: the light averaged over 2 x 2 blocks, blurred on the
// half-size rows and added back upsampled.
//
// Internal to the row stream. Thread: any; one band's nodes are used by one thread.

#include <algorithm>
#include <functional>
#include <vector>

#include "Glimra/render/row_blur_nodes.h"
#include "Glimra/render/row_nodes.h"
#include "Glimra/render/row_vectors.h"

namespace glimra::render::detail {

// Each out pixel the mean of a 2 x 2 block of two rows of light of width pixels (the last column
// repeated for an odd width): half pixels [begin, end).
void averageBlocks(const float* top, const float* bottom, int width, float* out, int begin, int end);

// out = nearWeight · near + farWeight · far over floats [begin, end).
void mixRows(const float* near, const float* far, float nearWeight, float farWeight, float* out, int begin, int end);

// The picture o plus the glow upsampled from half-size columns: pixels 2i and 2i + 1 (those below
// width) of half columns [from, to) take 3/4 of glow column i and 1/4 of its neighbour on their
// side (glow holds columns from - 1 ... to), clamped.
void addUpsampledGlow(const float* o, const float* glow, float* out, int from, int to, int width);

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

}  // namespace glimra::render::detail
