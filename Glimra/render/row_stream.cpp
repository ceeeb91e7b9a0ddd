#include "Glimra/render/row_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Glimra/render/row_nodes.h"
#include "platform/graphics/color_space.h"
#include "platform/graphics/image_ops.h"

namespace glimra::render::detail {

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

}  // namespace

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

}  // namespace glimra::render::detail
