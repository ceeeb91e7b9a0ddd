#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Glimra/model/cinematic_filter_id.h"
#include "Glimra/model/color.h"
#include "Glimra/model/geometry.h"
#include "Glimra/model/zoom_pan.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"
#include "platform/foundation/uuid.h"

// Effect segments: one visual or motion effect, or one colour-filter layer, over a time range of the
// project's timeline. Every segment carries the parameters of every effect type; only those of its
// own type take effect. The editor makes and changes segments, the compositor draws them, the
// timeline shows them as blocks in the type's colour.
//
// Thread: any (values and constant tables).
namespace glimra::model {

// Grouping of the effect types in the effects panel; `all` stands for no filtering. Not stored.
enum class EffectCategory { all, motion, visual, transition };

enum class EffectType {
    filter,
    blur,
    zoomPan,
    shake,
    glitch,
    speedRamp,
    vignette,
    grain,
    chromaticAberration,
    lightLeak,
    lensFlare,
    flash,
    fadeToBlack,
    colorFlash,
};

enum class BlurType { gaussian, pixelate, motion, zoom };

// The name of a type is its stored string (enumToString). The symbol name names an icon of the
// application's symbol set; the colour is the opaque accent of the type's timeline blocks.
std::string_view effectIconName(EffectType type);
Color effectColor(EffectType type);
EffectCategory effectCategory(EffectType type);

struct EffectSegment {
    Uuid id = Uuid::random();
    EffectType effectType = EffectType::filter;
    double startTime = 0;  // seconds on the project's timeline
    double endTime = 0;

    // filter
    std::optional<CinematicFilterId> filterId;
    float filterIntensity = 1.0f;
    std::optional<int> layerOrder;  // position in the stack of filter layers
    // blur
    BlurType blurType = BlurType::gaussian;
    float blurIntensity = 20.0f;
    Rect blurRect{{0, 0}, {1, 1}};  // normalised to the frame
    // zoomPan
    std::vector<ZoomPanKeyframe> zoomKeyframes;
    // shake
    float shakeIntensity = 10.0f;
    float shakeFrequency = 15.0f;
    // glitch
    float glitchIntensity = 0.5f;
    float glitchFrequency = 8.0f;
    // speedRamp
    float speedMultiplier = 2.0f;
    // vignette
    float vignetteIntensity = 1.0f;
    float vignetteRadius = 1.0f;
    // grain
    float grainIntensity = 0.3f;
    // chromaticAberration
    float chromaticOffset = 5.0f;
    // lightLeak
    int lightLeakStyle = 0;
    float lightLeakIntensity = 0.6f;
    // lensFlare
    Point flarePosition{0.5, 0.3};  // normalised to the frame
    float flareIntensity = 0.7f;
    // flash, fadeToBlack, colorFlash: hexadecimal colour digits
    std::string flashColor = "FFFFFF";
    float flashIntensity = 1.0f;
    std::string fadeToColor = "000000";
    std::string colorFlashColor = "FF0000";

    // Seconds covered, with each end held to 0 ... 12 hours (an end that is negative or not a finite
    // number counts as 0); never negative.
    double duration() const;

    bool operator==(const EffectSegment&) const = default;
};

// Every key is written; "filterId" and "layerOrder" only when present.
json::Json toJson(const EffectSegment& segment);

}  // namespace glimra::model

namespace glimra {

template <>
struct EnumStrings<model::EffectCategory> {
    using E = model::EffectCategory;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::all, "All"}, {E::motion, "Motion"}, {E::visual, "Visual"}, {E::transition, "Transitions"}};
};

template <>
struct EnumStrings<model::EffectType> {
    using E = model::EffectType;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::filter, "Filter"},
        {E::blur, "Blur"},
        {E::zoomPan, "Zoom/Pan"},
        {E::shake, "Shake"},
        {E::glitch, "Glitch"},
        {E::speedRamp, "Speed Ramp"},
        {E::vignette, "Vignette"},
        {E::grain, "Grain"},
        {E::chromaticAberration, "Chromatic Aberration"},
        {E::lightLeak, "Light Leak"},
        {E::lensFlare, "Lens Flare"},
        {E::flash, "Flash"},
        {E::fadeToBlack, "Fade to Black"},
        {E::colorFlash, "Color Flash"},
    };
};

template <>
struct EnumStrings<model::BlurType> {
    using E = model::BlurType;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::gaussian, "Gaussian"}, {E::pixelate, "Pixelate"}, {E::motion, "Motion"}, {E::zoom, "Zoom"}};
};

}  // namespace glimra

namespace glimra::json {

// Requires every key but "filterId" and "layerOrder" (absent when missing or null); nothing is
// clamped or repaired while reading.
template <>
struct JsonDecoder<model::EffectSegment> {
    static model::EffectSegment decode(const Json& value);
};

}  // namespace glimra::json
