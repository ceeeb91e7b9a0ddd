#pragma once

// The row stream's nodes: a stage's output rows made when first asked for and kept in a ring, the
// rows of the frame as one band reads them, the per-pixel steps that run inside a node, and the
// nodes and steps of a run of per-pixel stages.
//
// Internal to the row stream. Thread: any; one band's nodes are used by one thread.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "Glimra/render/row_stream.h"
#include "Glimra/render/row_vectors.h"

namespace glimra::render::detail {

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
int scaleOpaqueFinite(const float* in, const Eight& gains, float* out, int count);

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

}  // namespace glimra::render::detail
