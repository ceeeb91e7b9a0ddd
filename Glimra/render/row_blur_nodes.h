#pragma once

// The row stream's blurs: the horizontal and vertical halves of a separable blur, the luma rows the
// luminance sharpening blurs, the light a bloom or glow blurs, and how each joins the picture.
//
// Internal to the row stream. Thread: any; one band's nodes are used by one thread.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "Glimra/render/image_recipe.h"
#include "Glimra/render/row_nodes.h"
#include "Glimra/render/row_vectors.h"

namespace glimra::render::detail {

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
void clampPixels(const float* o, float* out, int begin, int end);

// The unsharp mask's step: each pixel moved away from its blurred value by amount, clamped.
void sharpenAgainstBlur(const float* o, const float* b, float amount, float* out, int count);

// addClamped of count pixels: o + weight · g, clamped.
void addScaledClamped(const float* o, const float* g, float weight, float* out, int count);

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
        Eight a = GLIMRA_ALPHA_OF_EACH(v);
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
        a = GLIMRA_ALPHA_OF_EACH(q);
        a = a > 0.0f ? a : 0.0f;
        a = a < 1.0f ? a : 1.0f;
        q = q > 0.0f ? q : 0.0f;
        q = q < 1.0f ? q : 1.0f;
        q = q * a;
        eightAt(out) = kAlphaLanes ? a : q;
    }
};

void glowLight(const GlowLight& light, const float* o, float* g, int count);

// The bloom's light: what each pixel's colour has above threshold times its alpha, with the
// brightest of those as its alpha (at most 1).
void lightAbove(const float* o, float threshold, float* g, int count);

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
               std::vector<const float*>& lines, std::vector<float>& weights);

// The weighted sum of the lines (zeros outside span) over floats [begin, end), written to sum from
// its start. The weights mirror when mirroredTaps and every tap has its line.
void sumRows(const std::vector<const float*>& lines, const std::vector<float>& weights, bool mirroredTaps, Span span,
             int begin, int end, float* sum, std::vector<const float*>& offset);

// The vertical half of a separable blur at row y of a height-row picture: the taps' weighted sum
// of the rows of blurred around y (rows past a transparent edge left out), written to sum (all
// zeros outside the returned span).
Span verticalSum(Node& blurred, const std::vector<float>& taps, bool mirroredTaps, EdgeMode edges, int height, int y,
                 float* sum, size_t floats, std::vector<const float*>& lines, std::vector<float>& weights,
                 std::vector<const float*>& offset);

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

}  // namespace glimra::render::detail
