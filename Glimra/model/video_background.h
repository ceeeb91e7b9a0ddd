#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"

// What surrounds and accompanies the video in the output: the background canvas with the inset of
// the video over it, the glow and click ripples around the pointer, and the canvas orientation.
// Colours are hex texts, kept exactly as written. Every field keeps its value whatever the style,
// so switching styles loses no setting; nothing here checks ranges, the renderers take the values
// as they stand.
//
// Thread: any (values). VideoBackground::presets() is built once, safely from any thread.
namespace glimra::model {

enum class CanvasOrientation { horizontal, vertical };

struct VideoBackground {
    enum class BackgroundStyle { none, solid, gradient, meshGradient, wallpaper, animatedGradient, frostedGlass };
    enum class AnimatedGradientSpeed { slow, medium, fast };
    enum class AnimatedGradientDirection { circular, linear, radial };
    enum class ParticleOverlayStyle { bokeh, dust, sparkle };
    enum class ParticleDensity { sparse, medium, dense };

    BackgroundStyle style = BackgroundStyle::none;
    std::string primaryColor = "#1a1a2e";
    std::string secondaryColor = "#16213e";
    std::optional<std::string> customImageRelativePath;  // relative to the projects folder
    std::optional<std::string> customImageOriginalFilename;
    int64_t customImagePixelWidth = 0;
    int64_t customImagePixelHeight = 0;
    double gradientAngle = 135;  // degrees
    double insetPercent = 0.08;  // margin around the video as a fraction of the output's shorter side
    double cornerRadius = 12;    // of the inset video
    bool shadowEnabled = true;
    double shadowRadius = 30;
    double shadowOpacity = 0.5;
    std::vector<std::string> animatedGradientColors{"#00D2FF", "#7B2FF7", "#FF6B9D"};
    AnimatedGradientSpeed animatedGradientSpeed = AnimatedGradientSpeed::medium;
    AnimatedGradientDirection animatedGradientDirection = AnimatedGradientDirection::circular;
    bool particleOverlayEnabled = false;
    ParticleOverlayStyle particleStyle = ParticleOverlayStyle::bokeh;
    ParticleDensity particleDensity = ParticleDensity::medium;
    double particleOpacity = 0.3;
    std::string particleTintColor = "#FFFFFF";
    double frostedBlurRadius = 30;
    std::string frostedTintColor = "#1A1A2E";
    double frostedTintOpacity = 0.3;
    double frostedSaturationBoost = 1.5;
    double frostedNoiseAmount = 0.03;

    // The 17 named backgrounds in the order the inspector shows them, "None" (the default) first.
    using Preset = std::pair<std::string, VideoBackground>;
    static const std::vector<Preset>& presets();

    // Whether the image path holds anything but white space. Neither the other image fields nor the
    // file system are consulted.
    bool hasCustomImage() const;

    // Field by field: texts exactly (colour case matters), numbers numerically (NaN equals nothing).
    bool operator==(const VideoBackground&) const = default;
};

struct CursorHighlightConfig {
    bool enabled = false;  // without it nothing is drawn for the cursor, ripples included
    std::string glowColor = "#FFDD00";
    double glowRadius = 20;  // the glow is a circle twice this across
    double glowOpacity = 0.4;
    bool clickRippleEnabled = true;
    std::string clickRippleColor = "#FFDD00";
    double clickRippleMaxRadius = 40;

    bool operator==(const CursorHighlightConfig&) const = default;
};

json::Json toJson(const VideoBackground& background);
json::Json toJson(const CursorHighlightConfig& config);

}  // namespace glimra::model

namespace glimra {

template <>
struct EnumStrings<model::CanvasOrientation> {
    static constexpr std::pair<model::CanvasOrientation, std::string_view> kTable[] = {
        {model::CanvasOrientation::horizontal, "horizontal"}, {model::CanvasOrientation::vertical, "vertical"}};
};

template <>
struct EnumStrings<model::VideoBackground::BackgroundStyle> {
    using E = model::VideoBackground::BackgroundStyle;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::none, "None"},
        {E::solid, "Solid Color"},
        {E::gradient, "Gradient"},
        {E::meshGradient, "Mesh"},
        {E::wallpaper, "Wallpaper"},
        {E::animatedGradient, "Animated Gradient"},
        {E::frostedGlass, "Frosted Glass"},
    };
};

template <>
struct EnumStrings<model::VideoBackground::AnimatedGradientSpeed> {
    using E = model::VideoBackground::AnimatedGradientSpeed;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::slow, "Slow"}, {E::medium, "Medium"}, {E::fast, "Fast"}};
};

template <>
struct EnumStrings<model::VideoBackground::AnimatedGradientDirection> {
    using E = model::VideoBackground::AnimatedGradientDirection;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::circular, "Circular"}, {E::linear, "Linear"}, {E::radial, "Radial"}};
};

template <>
struct EnumStrings<model::VideoBackground::ParticleOverlayStyle> {
    using E = model::VideoBackground::ParticleOverlayStyle;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::bokeh, "Bokeh"}, {E::dust, "Dust Motes"}, {E::sparkle, "Sparkle"}};
};

template <>
struct EnumStrings<model::VideoBackground::ParticleDensity> {
    using E = model::VideoBackground::ParticleDensity;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::sparse, "Sparse"}, {E::medium, "Medium"}, {E::dense, "Dense"}};
};

namespace json {
template <>
struct JsonDecoder<model::VideoBackground> {
    static model::VideoBackground decode(const Json& value);
};
template <>
struct JsonDecoder<model::CursorHighlightConfig> {
    static model::CursorHighlightConfig decode(const Json& value);
};
}  // namespace json

}  // namespace glimra
