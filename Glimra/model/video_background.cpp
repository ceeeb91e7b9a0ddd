/*
 * Supplies the ready-made video backgrounds, tells whether a background names an image, and turns
 * backgrounds and cursor highlight settings into JSON and back. The presets start from a default
 * VideoBackground and change a few fields, so a new default in the struct reaches them too.
 * Writing and reading are separate hand-kept lists that meet in their key texts: a key renamed in
 * toJson has to be renamed in the matching decode as well. The only shared state is the constant
 * preset list.
 */
#include "Glimra/model/video_background.h"

#include "platform/foundation/text.h"

namespace glimra::model {
namespace {

using Style = VideoBackground::BackgroundStyle;

// Fields other than the style and the two colours keep the struct's defaults, such as angle 135
// and inset 0.08. The texts are taken by value and moved on, so a literal argument is turned into
// a string just once.
VideoBackground withStyle(Style style, std::string primary, std::string secondary) {
    VideoBackground background;
    background.style = style;
    background.primaryColor = std::move(primary);
    background.secondaryColor = std::move(secondary);
    return background;
}

// The palette replaces the three default colours instead of adding to them. Speed stays medium and
// direction circular, and the primary and secondary colours keep their defaults.
VideoBackground animated(std::vector<std::string> colors) {
    VideoBackground background;
    background.style = Style::animatedGradient;
    background.animatedGradientColors = std::move(colors);
    return background;
}

// Presets that differ from the defaults in more than style and colours are built up as locals
// first; the rest are made directly in the list.
std::vector<VideoBackground::Preset> makePresets() {
    VideoBackground glimraRed = withStyle(Style::gradient, "#1a0000", "#DD2B23");
    glimraRed.gradientAngle = 160;
    // The second colour repeats the struct's default secondaryColor, so this solid preset differs
    // from a default background there in nothing; "Pure Black" does the same.
    VideoBackground cleanWhite = withStyle(Style::solid, "#f5f5f5", "#16213e");
    // A fraction, not a percentage: 0.1 of a shorter side of 1080 is a margin of 108, where the
    // default 0.08 gives 86.4.
    cleanWhite.insetPercent = 0.1;
    cleanWhite.shadowRadius = 40;
    VideoBackground frostedDark;
    frostedDark.style = Style::frostedGlass;
    frostedDark.insetPercent = 0.06;
    // Copied after the style and inset are set, so the warm variant takes over frosted glass and
    // inset 0.06 and changes only the tint. A later change to frostedDark below this line would
    // not reach it.
    VideoBackground frostedWarm = frostedDark;
    frostedWarm.frostedTintColor = "#2E1A1A";
    frostedWarm.frostedTintOpacity = 0.25;
    // Sets no colours, so "Aurora" shows the struct's default palette; editing that default
    // changes this preset.
    VideoBackground aurora;
    aurora.style = Style::animatedGradient;

    return {
        {"None", VideoBackground{}},
        {"Dark Blue", withStyle(Style::gradient, "#0f0c29", "#302b63")},
        {"Midnight", withStyle(Style::gradient, "#0a0a0a", "#1a1a2e")},
        {"Ocean", withStyle(Style::gradient, "#1a2980", "#26d0ce")},
        {"Sunset", withStyle(Style::gradient, "#ee9ca7", "#ffdde1")},
        {"Purple Haze", withStyle(Style::gradient, "#7b2ff7", "#c471f5")},
        {"Forest", withStyle(Style::gradient, "#134e5e", "#71b280")},
        {"Glimra Red", glimraRed},
        {"Clean White", cleanWhite},
        {"Pure Black", withStyle(Style::solid, "#000000", "#16213e")},
        {"Aurora", aurora},
        {"Sunset Flow", animated({"#FF512F", "#DD2476", "#FF6B35"})},
        {"Ocean Drift", animated({"#0F2027", "#2C5364", "#00B4DB"})},
        {"Neon Night", animated({"#7B2FF7", "#2196F3", "#FF1493"})},
        {"Ember", animated({"#1A0000", "#B22222", "#FF8C00"})},
        {"Frosted Dark", frostedDark},
        {"Frosted Warm", frostedWarm},
    };
}

}  // namespace

// The list is built on the first call, and C++ makes other threads wait until that is done. It
// then lives until the program exits, so callers may keep the reference.
const std::vector<VideoBackground::Preset>& VideoBackground::presets() {
    static const std::vector<Preset> kPresets = makePresets();
    return kPresets;
}

// An absent path, an empty one and one of white space alone all give false.
bool VideoBackground::hasCustomImage() const {
    if (!customImageRelativePath)
        return false;
    const std::string_view path = *customImageRelativePath;
    // The loop has no step of its own: nextCodePoint moves offset past the character it reads.
    // Going by code points rather than bytes lets white space of several bytes count as one
    // character. For a path of two spaces and "a", the third round returns true.
    for (size_t offset = 0; offset < path.size();) {
        if (!text::isWhiteSpace(text::nextCodePoint(path, offset)))
            return true;
    }
    return false;
}

// Fields are written whatever the style, so settings of a style not in use survive saving.
json::Json toJson(const VideoBackground& b) {
    json::Json object = json::Json::object();
    object["style"] = json::enumValue(b.style);
    object["primaryColor"] = b.primaryColor;
    object["secondaryColor"] = b.secondaryColor;
    // The key is left out when there is no value, which decode reads back as no value. An empty
    // text is still written, so the two states stay distinct and the background compares equal
    // after a round trip.
    if (b.customImageRelativePath)
        object["customImageRelativePath"] = *b.customImageRelativePath;
    if (b.customImageOriginalFilename)
        object["customImageOriginalFilename"] = *b.customImageOriginalFilename;
    object["customImagePixelWidth"] = b.customImagePixelWidth;
    object["customImagePixelHeight"] = b.customImagePixelHeight;
    object["gradientAngle"] = b.gradientAngle;
    object["insetPercent"] = b.insetPercent;
    object["cornerRadius"] = b.cornerRadius;
    object["shadowEnabled"] = b.shadowEnabled;
    object["shadowRadius"] = b.shadowRadius;
    object["shadowOpacity"] = b.shadowOpacity;
    object["animatedGradientColors"] = b.animatedGradientColors;
    object["animatedGradientSpeed"] = json::enumValue(b.animatedGradientSpeed);
    object["animatedGradientDirection"] = json::enumValue(b.animatedGradientDirection);
    object["particleOverlayEnabled"] = b.particleOverlayEnabled;
    object["particleStyle"] = json::enumValue(b.particleStyle);
    object["particleDensity"] = json::enumValue(b.particleDensity);
    object["particleOpacity"] = b.particleOpacity;
    object["particleTintColor"] = b.particleTintColor;
    object["frostedBlurRadius"] = b.frostedBlurRadius;
    object["frostedTintColor"] = b.frostedTintColor;
    object["frostedTintOpacity"] = b.frostedTintOpacity;
    object["frostedSaturationBoost"] = b.frostedSaturationBoost;
    object["frostedNoiseAmount"] = b.frostedNoiseAmount;
    return object;
}

json::Json toJson(const CursorHighlightConfig& c) {
    json::Json object = json::Json::object();
    object["enabled"] = c.enabled;
    object["glowColor"] = c.glowColor;
    object["glowRadius"] = c.glowRadius;
    object["glowOpacity"] = c.glowOpacity;
    object["clickRippleEnabled"] = c.clickRippleEnabled;
    object["clickRippleColor"] = c.clickRippleColor;
    object["clickRippleMaxRadius"] = c.clickRippleMaxRadius;
    return object;
}

}  // namespace glimra::model

namespace glimra::json {

// Only the two image texts may be missing. The other fields go through requiredValue with no
// fallback, so the struct's defaults never fill a gap; a new field read this way would also be
// demanded of JSON saved before it existed.
model::VideoBackground JsonDecoder<model::VideoBackground>::decode(const Json& v) {
    using B = model::VideoBackground;
    // Designated initialisers must follow the order in which the struct declares its fields, so a
    // field moved there has to move here too.
    return {
        .style = requiredValue<B::BackgroundStyle>(v, "style"),
        .primaryColor = requiredValue<std::string>(v, "primaryColor"),
        .secondaryColor = requiredValue<std::string>(v, "secondaryColor"),
        .customImageRelativePath = optionalValue<std::string>(v, "customImageRelativePath"),
        .customImageOriginalFilename = optionalValue<std::string>(v, "customImageOriginalFilename"),
        .customImagePixelWidth = requiredValue<int64_t>(v, "customImagePixelWidth"),
        .customImagePixelHeight = requiredValue<int64_t>(v, "customImagePixelHeight"),
        .gradientAngle = requiredValue<double>(v, "gradientAngle"),
        .insetPercent = requiredValue<double>(v, "insetPercent"),
        .cornerRadius = requiredValue<double>(v, "cornerRadius"),
        .shadowEnabled = requiredValue<bool>(v, "shadowEnabled"),
        .shadowRadius = requiredValue<double>(v, "shadowRadius"),
        .shadowOpacity = requiredValue<double>(v, "shadowOpacity"),
        .animatedGradientColors = requiredValue<std::vector<std::string>>(v, "animatedGradientColors"),
        .animatedGradientSpeed = requiredValue<B::AnimatedGradientSpeed>(v, "animatedGradientSpeed"),
        .animatedGradientDirection = requiredValue<B::AnimatedGradientDirection>(v, "animatedGradientDirection"),
        .particleOverlayEnabled = requiredValue<bool>(v, "particleOverlayEnabled"),
        .particleStyle = requiredValue<B::ParticleOverlayStyle>(v, "particleStyle"),
        .particleDensity = requiredValue<B::ParticleDensity>(v, "particleDensity"),
        .particleOpacity = requiredValue<double>(v, "particleOpacity"),
        .particleTintColor = requiredValue<std::string>(v, "particleTintColor"),
        .frostedBlurRadius = requiredValue<double>(v, "frostedBlurRadius"),
        .frostedTintColor = requiredValue<std::string>(v, "frostedTintColor"),
        .frostedTintOpacity = requiredValue<double>(v, "frostedTintOpacity"),
        .frostedSaturationBoost = requiredValue<double>(v, "frostedSaturationBoost"),
        .frostedNoiseAmount = requiredValue<double>(v, "frostedNoiseAmount"),
    };
}

// All seven keys are required, the ripple settings too even when "enabled" is false.
model::CursorHighlightConfig JsonDecoder<model::CursorHighlightConfig>::decode(const Json& v) {
    return {
        .enabled = requiredValue<bool>(v, "enabled"),
        .glowColor = requiredValue<std::string>(v, "glowColor"),
        .glowRadius = requiredValue<double>(v, "glowRadius"),
        .glowOpacity = requiredValue<double>(v, "glowOpacity"),
        .clickRippleEnabled = requiredValue<bool>(v, "clickRippleEnabled"),
        .clickRippleColor = requiredValue<std::string>(v, "clickRippleColor"),
        .clickRippleMaxRadius = requiredValue<double>(v, "clickRippleMaxRadius"),
    };
}

}  // namespace glimra::json
