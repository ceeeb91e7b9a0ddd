#pragma once

// The generated colour transforms of the film looks: 31 profiles, each a parameter set for one
// fixed fourteen-step transform, and two swatch colours that stand for it on a thumbnail.
//
// Thread: any. Everything here is constant data and pure functions.

#include <array>
#include <string_view>

#include "platform/foundation/enum_strings.h"
#include "platform/graphics/pixel_types.h"

namespace glimra::render {

// In declaration order, which is also the order of allCinematicLUTProfiles() and of the prewarm.
enum class CinematicLUTProfile {
    kodak2383,
    kodak2393,
    fuji3513,
    fuji3521,
    vision3250d,
    vision3500t,
    cinestill800t,
    bleachBypass,
    duneDust,
    neonNoir,
    dayForNight,
    storm,
    forestFog,
    steelCity,
    goldenPrint,
    pastelPrint,
    aquaPunch,
    silverRich,
    streetGritBW,
    infraredMono,
    warmPaper,
    blockbusterTealOrange,
    matrixGreen,
    midnightChrome,
    sunsetCinema,
    cinema01,
    cinema02,
    clarityBoost,
    warmPop,
    coolDepth,
    skinGlow,
};

inline constexpr int kCinematicLUTProfileCount = 31;
const std::array<CinematicLUTProfile, kCinematicLUTProfileCount>& allCinematicLUTProfiles();

using Rgb = std::array<float, 3>;

// One profile's transform parameters (see applyProfileTransform for how each is used).
struct CinematicLUTParameters {
    float contrastStrength = 0;  // steepness of the contrast curve (used as at least 0.01)
    float contrastPivot = 0;     // level the contrast curve turns around
    float gammaExponent = 1;     // power after the contrast curve (used as at least 0.001)
    float saturation = 1;        // around luma
    float vibrance = 0;          // extra saturation for weak colours (negative: less)
    float warmth = 0;            // red up and blue down (negative: cooler)
    float redBlueBias = 0;       // a smaller red-up, blue-down gain that leaves green alone
    float orangeHueShift = 0;    // hue shifts (fractions of the wheel) of three hue bands
    float tealHueShift = 0;
    float blueHueShift = 0;
    float orangeSaturationGain = 0;  // saturation gains of the same bands
    float tealSaturationGain = 0;
    float blueSaturationGain = 0;
    Rgb mixRowRed{1, 0, 0};  // rows of the channel mixing matrix
    Rgb mixRowGreen{0, 1, 0};
    Rgb mixRowBlue{0, 0, 1};
    Rgb shadowTint{0.5f, 0.5f, 0.5f};  // 0.5 per channel is neutral
    Rgb highlightTint{0.5f, 0.5f, 0.5f};
    float shadowTintStrength = 0;
    float highlightTintStrength = 0;
    float shoulder = 0;          // highlight roll-off; 0 or less: none
    float fade = 0;              // > 0 lifts blacks, < 0 crushes shadows
    float shadowSaturation = 1;  // saturation factors by luma zone
    float midtoneSaturation = 1;
    float highlightSaturation = 1;
    float colorDensity = 0;  // extra saturation by chroma, strongest in the mid-tones

    bool operator==(const CinematicLUTParameters&) const = default;
};

const CinematicLUTParameters& profileParameters(CinematicLUTProfile profile);

// The profile's transform of one colour (straight sRGB-encoded values; input clamped to 0 ... 1),
// giving a colour in 0 ... 1.
Rgb applyProfileTransform(Rgb color, const CinematicLUTParameters& parameters);

// A colour from hue (fraction of the wheel, any value: the sector is floor(6 hue) modulo 6),
// saturation and value (both clamped to 0 ... 1), by the usual six-sector formula.
Rgb hsvToRgb(float hue, float saturation, float value);

// The two opaque swatch colours (sRGB) of the profile.
std::array<graphics::Color, 2> profileSwatchColors(CinematicLUTProfile profile);

}  // namespace glimra::render

namespace glimra {
template <>
struct EnumStrings<render::CinematicLUTProfile> {
    using P = render::CinematicLUTProfile;
    static constexpr std::pair<P, std::string_view> kTable[] = {
        {P::kodak2383, "kodak2383"},
        {P::kodak2393, "kodak2393"},
        {P::fuji3513, "fuji3513"},
        {P::fuji3521, "fuji3521"},
        {P::vision3250d, "vision3250d"},
        {P::vision3500t, "vision3500t"},
        {P::cinestill800t, "cinestill800t"},
        {P::bleachBypass, "bleachBypass"},
        {P::duneDust, "duneDust"},
        {P::neonNoir, "neonNoir"},
        {P::dayForNight, "dayForNight"},
        {P::storm, "storm"},
        {P::forestFog, "forestFog"},
        {P::steelCity, "steelCity"},
        {P::goldenPrint, "goldenPrint"},
        {P::pastelPrint, "pastelPrint"},
        {P::aquaPunch, "aquaPunch"},
        {P::silverRich, "silverRich"},
        {P::streetGritBW, "streetGritBW"},
        {P::infraredMono, "infraredMono"},
        {P::warmPaper, "warmPaper"},
        {P::blockbusterTealOrange, "blockbusterTealOrange"},
        {P::matrixGreen, "matrixGreen"},
        {P::midnightChrome, "midnightChrome"},
        {P::sunsetCinema, "sunsetCinema"},
        {P::cinema01, "cinema01"},
        {P::cinema02, "cinema02"},
        {P::clarityBoost, "clarityBoost"},
        {P::warmPop, "warmPop"},
        {P::coolDepth, "coolDepth"},
        {P::skinGlow, "skinGlow"},
    };
};
}  // namespace glimra
