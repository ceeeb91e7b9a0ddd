#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Glimra/model/geometry.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"

// How the captions of a project look: one CaptionStyleConfig for every caption, and the list of
// named caption presets. Colours are hex colour texts; sizes and distances are in reference pixels
// of an output 1920 pixels wide, scaled to the real output width when drawn. Nothing here is
// clamped or checked: the compositor and the settings use every field as it is.
//
// Thread: any (values).
namespace glimra::model {

// The named caption presets; the stored string is also the display name. A preset is a name only.
enum class CaptionStyle {
    none,
    tiktokBold,
    reelsPop,
    youtubeSubtle,
    minimalWhite,
    karaoke,
    typewriter,
    neon,
    cinematic,
    handwritten,
    captionsFocus,
    captionsStudio,
    captionsMinimal,
};

struct CaptionStyleConfig {
    // Weight of the system font used when no installed font is named `fontName`.
    enum class FontWeight { regular, medium, semibold, bold, heavy, black };
    // Vertical anchor of the caption block, which is always centred horizontally.
    enum class CaptionPosition { topCenter, center, bottomCenter };
    // Entrance animation of every caption.
    enum class CaptionAnimation {
        none,
        fadeIn,
        popIn,
        scaleUp,
        typewriter,
        slideUp,
        bounceIn,
        glitch,
        neonFlicker,
        elastic,
        magneticSnap,
        liquidMorph,
        wordReveal,
    };

    std::string fontName = "SF Pro Display";
    double fontSize = 48;
    FontWeight fontWeight = FontWeight::bold;
    std::string textColor = "#FFFFFF";
    std::optional<std::string> strokeColor = "#000000";  // no outline when absent
    double strokeWidth = 2;                              // percentage of the font size
    std::optional<std::string> shadowColor = "#000000";  // no shadow when absent
    double shadowRadius = 4;
    Size shadowOffset{0, 2};                     // width to the right, height downwards
    std::optional<std::string> backgroundColor;  // rounded box behind the text; none when absent
    Size backgroundPadding{0, 0};                // how far the box reaches beyond the text block
    double backgroundCornerRadius = 8;
    CaptionPosition position = CaptionPosition::bottomCenter;
    double verticalOffset = 0.1;  // centre line from the anchoring edge, fraction of the output height
    double maxWidth = 0.85;       // widest text block, fraction of the output width
    CaptionAnimation animation = CaptionAnimation::fadeIn;
    bool highlightCurrentWord = false;
    std::optional<std::string> highlightColor;             // text colour of the spoken word
    std::optional<std::string> activeWordBackgroundColor;  // only drawn together with a highlight
    bool allCaps = false;
    double lineSpacing = 4;
    double letterSpacing = 0;  // 0: none
    double rotation = 0;       // degrees about the block's centre, counter-clockwise

    bool operator==(const CaptionStyleConfig&) const = default;
};

// All 23 keys; the five optional colours only when present.
json::Json toJson(const CaptionStyleConfig& config);

}  // namespace glimra::model

namespace glimra {

template <>
struct EnumStrings<model::CaptionStyle> {
    using E = model::CaptionStyle;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::none, "None"},
        {E::tiktokBold, "TikTok Bold"},
        {E::reelsPop, "Reels Pop"},
        {E::youtubeSubtle, "YouTube Subtle"},
        {E::minimalWhite, "Minimal White"},
        {E::karaoke, "Karaoke"},
        {E::typewriter, "Typewriter"},
        {E::neon, "Neon Glow"},
        {E::cinematic, "Cinematic"},
        {E::handwritten, "Handwritten"},
        {E::captionsFocus, "Captions Focus"},
        {E::captionsStudio, "Captions Studio"},
        {E::captionsMinimal, "Captions Minimal"},
    };
};

template <>
struct EnumStrings<model::CaptionStyleConfig::FontWeight> {
    using E = model::CaptionStyleConfig::FontWeight;
    static constexpr std::pair<E, std::string_view> kTable[] = {{E::regular, "regular"},   {E::medium, "medium"},
                                                                {E::semibold, "semibold"}, {E::bold, "bold"},
                                                                {E::heavy, "heavy"},       {E::black, "black"}};
};

template <>
struct EnumStrings<model::CaptionStyleConfig::CaptionPosition> {
    using E = model::CaptionStyleConfig::CaptionPosition;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::topCenter, "topCenter"}, {E::center, "center"}, {E::bottomCenter, "bottomCenter"}};
};

template <>
struct EnumStrings<model::CaptionStyleConfig::CaptionAnimation> {
    using E = model::CaptionStyleConfig::CaptionAnimation;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::none, "none"},
        {E::fadeIn, "fadeIn"},
        {E::popIn, "popIn"},
        {E::scaleUp, "scaleUp"},
        {E::typewriter, "typewriter"},
        {E::slideUp, "slideUp"},
        {E::bounceIn, "bounceIn"},
        {E::glitch, "glitch"},
        {E::neonFlicker, "neonFlicker"},
        {E::elastic, "elastic"},
        {E::magneticSnap, "magneticSnap"},
        {E::liquidMorph, "liquidMorph"},
        {E::wordReveal, "wordReveal"},
    };
};

}  // namespace glimra

namespace glimra::json {

// Requires every key but the five optional colours (absent when missing or null); never falls
// back on a default.
template <>
struct JsonDecoder<model::CaptionStyleConfig> {
    static model::CaptionStyleConfig decode(const Json& value);
};

}  // namespace glimra::json
