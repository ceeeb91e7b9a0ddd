#pragma once

// The row stream's vignette: its factors over a quarter of the frame, shared by frames of one size
// and vignette, and the step that scales each row by them.
//
// Internal to the row stream. Thread: any; the quarters' cache is locked.

#include <memory>
#include <vector>

#include "Glimra/render/row_nodes.h"
#include "Glimra/render/row_stream.h"

namespace glimra::render::detail {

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

std::shared_ptr<const VignetteQuarter> vignetteQuarter(const VignetteArguments& arguments, int width, int height);

// out = in with each pixel's colour times its factor (alpha kept): pixel i takes factors[i], or
// with backwards factors[-i].
void scaleColour(const float* in, const float* factors, bool backwards, float* out, int count);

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

}  // namespace glimra::render::detail
