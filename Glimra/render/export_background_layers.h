#pragma once

// What an export draws behind the video on its own: the background layer of each background style,
// the particle layer above it, the particle pictures, and the blurred still of the recording that
// the frosted-glass look puts behind the video. Colour texts are read by colorFromHex
// (compositor_colors.h): six hexadecimal digits, otherwise opaque white.
//
// Thread: any; every call builds new values and shares nothing (the wallpaper picture comes from
// WallpaperCache::shared()).

#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "Glimra/model/video_background.h"
#include "Glimra/render/export_layer.h"
#include "platform/composition/composition.h"
#include "platform/composition/media_sources.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"

namespace glimra::render {

enum class VideoBackgroundRendererError {
    renderFailed = -1,  // "Failed to render blurred frame"
};

// The category named "VideoBackgroundRenderer"; its message() gives each code's description.
const std::error_category& videoBackgroundRendererCategory();
Error videoBackgroundRendererError(VideoBackgroundRendererError code);

// Periods of the animated gradient's colour cycle by speed: slow 12 s, medium 8 s, fast 5 s.
double animatedGradientPeriod(model::VideoBackground::AnimatedGradientSpeed speed);

// The background layer for the style, of frame (0, 0, width, height): black for none, the primary
// colour for solid, a two-colour gradient for gradient and mesh (gradientAngle 0 runs left to
// right, 90 top to bottom), the wallpaper picture filling the frame (or the primary colour with a
// faint grid of dots every 30 pixels when there is none), an animated gradient cycling its colours
// every period, and for frosted glass black under the frosted tint.
Layer makeBackgroundLayer(const model::VideoBackground& background, double width, double height);

// The particle layer over the whole frame, or nothing when the overlay is off. The particles come
// from a simulation seeded with `seed`.
inline constexpr uint32_t kParticleSeed = 0x9A27C3u;
std::optional<Layer> makeParticleEmitterLayer(const model::VideoBackground& background, double width, double height,
                                              uint32_t seed = kParticleSeed);

// The particle pictures, side x side pixels in the tint (null for a side below 1): a soft disc
// fading from alpha 0.8 at the centre to nothing at the edge, a solid disc filling the picture,
// and a four-pointed star whose tips touch the middle of each edge and whose waist has radius
// side / 8.
graphics::Frame makeBokehParticleImage(graphics::Color tint, int side);
graphics::Frame makeDustParticleImage(graphics::Color tint, int side);
graphics::Frame makeStarParticleImage(graphics::Color tint, int side);

// A `width` × `height` still of the composition's picture at `time` (its first video track shown
// upright, decoded no larger than the output), blurred with a Gaussian of standard deviation
// `radius` whose edge pixels extend outwards (so the rim keeps its brightness), then scaled evenly
// until it covers the output, centred: where the still's aspect differs from the output's, the
// excess is cut equally from both sides.
// Fails with the frame generator's error unchanged, or with renderFailed when no picture results
// (an output side that is not positive, no picture at that time).
Result<graphics::Frame> makeBlurredFrameImage(std::shared_ptr<const composition::Composition> asset,
                                              const MediaTime& time, double radius, int width, int height,
                                              std::shared_ptr<composition::MediaSources> sources = nullptr);

}  // namespace glimra::render
