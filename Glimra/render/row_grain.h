#pragma once

// The row stream's grain: noise laid over the picture at an opacity, code by code.
//
// Internal to the row stream. Thread: any; one band's steps are used by one thread.

#include <array>
#include <cstdint>
#include <optional>

#include "Glimra/render/grain_noise.h"
#include "Glimra/render/image_recipe.h"
#include "Glimra/render/row_nodes.h"

namespace glimra::render::detail {

// Laying one noise pixel over a picture pixel at an opacity (source over): the pixel becomes
// source + keep · picture, clamped (clampPremultipliedPixel); keep holds one factor four times.
struct GrainTerms {
    Quad source;
    Quad keep;
};

// out = terms[codes[x]].source + terms[codes[x]].keep · in, each pixel clamped.
void layGrain(const float* in, const uint8_t* codes, const GrainTerms* terms, float* out, int count);

// layGrain where every code keeps the same share of the picture, keep (four times the factor).
// With opaqueStaysOpaque, every code over a pixel of alpha 1 gives alpha 1.
void layGrainKeeping(const float* in, const uint8_t* codes, const Quad* sources, Quad keep, bool opaqueStaysOpaque,
                     float* out, int count);

// The grey level of each of count pixels; false when any of them is not opaque grey.
bool greyCodes(const uint32_t* pixels, uint8_t* codes, int count);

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

}  // namespace glimra::render::detail
