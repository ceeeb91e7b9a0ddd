#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/model/video_background.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"

// The canvases of the batch canvas export and the background painted behind the sources on them.
// The settings keep the chosen formats by their raw values and the background as JSON.
//
// Thread: any (values).
namespace glimra::model {

enum class CanvasFormat {
    youtube,
    youtubeShort,
    tiktok,
    instagram,
    instagramPost,
    twitter,
    appStorePreview67,
    appStorePreview61,
    appStorePreview55,
    appStorePreviewIPad,
};

// The title shown to the user and written to the export log.
std::string_view displayName(CanvasFormat format);
// The size in pixels of the canvas the export renders.
Size pixelSize(CanvasFormat format);

struct CanvasBackground {
    enum class Style { solid, gradient, animatedGradient, blurred, transparent };

    Style style = Style::gradient;
    std::string primaryColor = "#0a0a0a";
    std::string secondaryColor = "#1a1a2e";
    double gradientAngle = 135;  // degrees
    std::vector<std::string> animatedGradientColors{"#00D2FF", "#7B2FF7", "#FF6B9D"};
    VideoBackground::AnimatedGradientSpeed animatedGradientSpeed = VideoBackground::AnimatedGradientSpeed::medium;
    VideoBackground::AnimatedGradientDirection animatedGradientDirection =
        VideoBackground::AnimatedGradientDirection::circular;
    bool blurredSource = false;
    double insetPercent = 0;  // of the canvas's shorter side
    double cornerRadius = 0;
    bool shadowEnabled = false;
    double shadowRadius = 0;
    float shadowOpacity = 0.5f;

    bool operator==(const CanvasBackground&) const = default;
};

json::Json toJson(const CanvasBackground& background);

}  // namespace glimra::model

namespace glimra {

template <>
struct EnumStrings<model::CanvasFormat> {
    using E = model::CanvasFormat;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::youtube, "youtube"},
        {E::youtubeShort, "youtubeShort"},
        {E::tiktok, "tiktok"},
        {E::instagram, "instagram"},
        {E::instagramPost, "instagramPost"},
        {E::twitter, "twitter"},
        {E::appStorePreview67, "appStorePreview67"},
        {E::appStorePreview61, "appStorePreview61"},
        {E::appStorePreview55, "appStorePreview55"},
        {E::appStorePreviewIPad, "appStorePreviewIPad"},
    };
};

template <>
struct EnumStrings<model::CanvasBackground::Style> {
    using E = model::CanvasBackground::Style;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::solid, "Solid"},           {E::gradient, "Gradient"},       {E::animatedGradient, "Animated Gradient"},
        {E::blurred, "Blurred Video"}, {E::transparent, "Transparent"},
    };
};

namespace json {
// All 13 members are required.
template <>
struct JsonDecoder<model::CanvasBackground> {
    static model::CanvasBackground decode(const Json& value);
};
}  // namespace json

}  // namespace glimra
