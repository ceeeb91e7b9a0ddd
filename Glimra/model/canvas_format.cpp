/*
 * Gives each export canvas its title and pixel size, and converts the canvas background to and
 * from JSON. The two lookups are plain switches without a default label, which lets a compiler
 * warn when a new format is left out of one of them. The JSON pair shares its thirteen keys, so a
 * renamed key must change on both sides or stored settings stop decoding.
 */
#include "Glimra/model/canvas_format.h"

#include "Glimra/model/model_json.h"

namespace glimra::model {

std::string_view displayName(CanvasFormat format) {
    switch (format) {
        case CanvasFormat::youtube:
            return "YouTube";
        case CanvasFormat::youtubeShort:
            return "YouTube Short";
        case CanvasFormat::tiktok:
            return "TikTok / Reel";
        case CanvasFormat::instagram:
            return "Instagram Reel";
        case CanvasFormat::instagramPost:
            return "Instagram Post";
        case CanvasFormat::twitter:
            return "Twitter / X";
        case CanvasFormat::appStorePreview67:
            return "App Store 6.7\"";
        case CanvasFormat::appStorePreview61:
            return "App Store 6.1\"";
        case CanvasFormat::appStorePreview55:
            return "App Store 5.5\"";
        case CanvasFormat::appStorePreviewIPad:
            return "App Store iPad";
    }
    // Only a value cast from outside the enumeration gets here.
    return "";
}

// Formats are grouped by size rather than by platform: the 6.7 and 6.1 inch previews share 886 x
// 1920, while the 5.5 inch one joins the vertical video formats at 1080 x 1920. A value outside
// the enumeration gets the youtube size.
Size pixelSize(CanvasFormat format) {
    switch (format) {
        case CanvasFormat::youtube:
            return {1920, 1080};
        case CanvasFormat::instagramPost:
        case CanvasFormat::twitter:
            return {1080, 1080};
        case CanvasFormat::appStorePreview67:
        case CanvasFormat::appStorePreview61:
            return {886, 1920};
        case CanvasFormat::appStorePreviewIPad:
            return {2048, 2732};
        case CanvasFormat::youtubeShort:
        case CanvasFormat::tiktok:
        case CanvasFormat::instagram:
        case CanvasFormat::appStorePreview55:
            return {1080, 1920};
    }
    return {1920, 1080};
}

json::Json toJson(const CanvasBackground& b) {
    json::Json object = json::Json::object();
    object["style"] = json::enumValue(b.style);
    object["primaryColor"] = b.primaryColor;
    object["secondaryColor"] = b.secondaryColor;
    object["gradientAngle"] = b.gradientAngle;
    // The whole list is written, whatever the style, as are the other members; switching styles
    // therefore keeps the settings of the unused ones.
    object["animatedGradientColors"] = b.animatedGradientColors;
    object["animatedGradientSpeed"] = json::enumValue(b.animatedGradientSpeed);
    object["animatedGradientDirection"] = json::enumValue(b.animatedGradientDirection);
    object["blurredSource"] = b.blurredSource;
    object["insetPercent"] = b.insetPercent;
    object["cornerRadius"] = b.cornerRadius;
    object["shadowEnabled"] = b.shadowEnabled;
    object["shadowRadius"] = b.shadowRadius;
    // The one float member. Plain assignment would widen it to double, where 0.1f reads as about
    // 0.10000000149, so it goes through floatJson.
    object["shadowOpacity"] = floatJson(b.shadowOpacity);
    return object;
}

}  // namespace glimra::model

namespace glimra::json {

// The initializers follow the declaration order of CanvasBackground, as C++ demands. A member
// added there but not here would silently keep its default after loading, while one added here
// makes settings stored without its key undecodable.
model::CanvasBackground JsonDecoder<model::CanvasBackground>::decode(const Json& v) {
    using model::VideoBackground;
    return {
        .style = requiredValue<model::CanvasBackground::Style>(v, "style"),
        .primaryColor = requiredValue<std::string>(v, "primaryColor"),
        .secondaryColor = requiredValue<std::string>(v, "secondaryColor"),
        .gradientAngle = requiredValue<double>(v, "gradientAngle"),
        .animatedGradientColors = requiredValue<std::vector<std::string>>(v, "animatedGradientColors"),
        .animatedGradientSpeed = requiredValue<VideoBackground::AnimatedGradientSpeed>(v, "animatedGradientSpeed"),
        .animatedGradientDirection =
            requiredValue<VideoBackground::AnimatedGradientDirection>(v, "animatedGradientDirection"),
        .blurredSource = requiredValue<bool>(v, "blurredSource"),
        .insetPercent = requiredValue<double>(v, "insetPercent"),
        .cornerRadius = requiredValue<double>(v, "cornerRadius"),
        .shadowEnabled = requiredValue<bool>(v, "shadowEnabled"),
        .shadowRadius = requiredValue<double>(v, "shadowRadius"),
        .shadowOpacity = requiredValue<float>(v, "shadowOpacity"),
    };
}

}  // namespace glimra::json
