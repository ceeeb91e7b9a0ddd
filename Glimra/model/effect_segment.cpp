/*
 * Looks up the fixed icon, colour and category of an effect type, and converts effect segments to
 * and from JSON. The three lookups share one constant table through a single search function.
 * Writing and reading name the same keys, so a key changed on one side must change on the other,
 * or a segment written here cannot be read back. Times are stored and read as they stand; only
 * duration() holds them to a range.
 */
#include "Glimra/model/effect_segment.h"

#include <algorithm>
#include <cmath>

#include "Glimra/model/model_json.h"

namespace glimra::model {
namespace {

// The views point at string literals, so what the lookups return stays valid for the whole run.
struct EffectTypeInfo {
    EffectType type;
    std::string_view iconName;
    std::string_view colorHex;
    EffectCategory category;
};

// A new effect type needs a row here as well as its name in EnumStrings; without the row, info()
// would give it the filter's icon, colour and category.
constexpr EffectTypeInfo kEffectTypes[] = {
    {EffectType::filter, "camera.filters", "A855F7", EffectCategory::visual},
    {EffectType::blur, "aqi.medium", "38BDF8", EffectCategory::visual},
    {EffectType::zoomPan, "arrow.up.left.and.arrow.down.right", "34D399", EffectCategory::motion},
    {EffectType::shake, "waveform.path", "FB923C", EffectCategory::motion},
    {EffectType::glitch, "square.stack.3d.forward.dottedline", "F43F5E", EffectCategory::motion},
    {EffectType::speedRamp, "gauge.with.dots.needle.67percent", "FBBF24", EffectCategory::motion},
    {EffectType::vignette, "circle.bottomhalf.filled", "8B5CF6", EffectCategory::visual},
    {EffectType::grain, "circle.grid.3x3", "A78BFA", EffectCategory::visual},
    {EffectType::chromaticAberration, "rainbow", "EC4899", EffectCategory::visual},
    {EffectType::lightLeak, "sun.max.fill", "FCD34D", EffectCategory::visual},
    {EffectType::lensFlare, "sparkle", "F9A8D4", EffectCategory::visual},
    {EffectType::flash, "bolt.fill", "FFFFFF", EffectCategory::transition},
    {EffectType::fadeToBlack, "moon.fill", "6B7280", EffectCategory::transition},
    {EffectType::colorFlash, "paintpalette.fill", "EF4444", EffectCategory::transition},
};

// Searches by type instead of indexing by the enum's number, so the rows need not follow the order
// of the enum.
const EffectTypeInfo& info(EffectType type) {
    for (const EffectTypeInfo& entry : kEffectTypes) {
        if (entry.type == type)
            return entry;
    }
    return kEffectTypes[0];  // unreachable: the table lists every type
}

// A time held to 0 ... 12 hours; negative, infinite and NaN times count as 0.
double heldTime(double t) {
    constexpr double kLongest = 43200;
    // Finiteness is tested before the upper limit, so 50000 becomes 43200 (12 hours of 3600
    // seconds) but an infinite time becomes 0, not 12 hours.
    return std::isfinite(t) && t >= 0 ? std::min(t, kLongest) : 0;
}

}  // namespace

std::string_view effectIconName(EffectType type) {
    return info(type).iconName;
}

Color effectColor(EffectType type) {
    return colorFromHex(info(type).colorHex);
}

EffectCategory effectCategory(EffectType type) {
    return info(type).category;
}

double EffectSegment::duration() const {
    // Each end is held before the subtraction: a segment from -5 to 10 lasts 10 seconds, not 15.
    // An end before its start, or an infinite end, would give a negative difference and counts as
    // 0.
    return std::max(0.0, heldTime(endTime) - heldTime(startTime));
}

json::Json toJson(const EffectSegment& s) {
    json::Json o = json::Json::object();
    o["id"] = toJson(s.id);
    // Enums are stored by their EnumStrings names, so rewording a name there also changes the
    // stored form.
    o["effectType"] = json::enumValue(s.effectType);
    o["startTime"] = s.startTime;
    o["endTime"] = s.endTime;
    // An absent filter leaves the key out instead of writing null; the decoder takes either as no
    // filter.
    if (s.filterId)
        o["filterId"] = *s.filterId;
    o["filterIntensity"] = floatJson(s.filterIntensity);
    // Absent and 0 stay distinct in the stored form, although the effect order treats them alike.
    if (s.layerOrder)
        o["layerOrder"] = *s.layerOrder;
    o["blurType"] = json::enumValue(s.blurType);
    o["blurIntensity"] = floatJson(s.blurIntensity);
    o["blurRect"] = toJson(s.blurRect);
    o["zoomKeyframes"] = toJsonArray(s.zoomKeyframes);
    o["shakeIntensity"] = floatJson(s.shakeIntensity);
    o["shakeFrequency"] = floatJson(s.shakeFrequency);
    o["glitchIntensity"] = floatJson(s.glitchIntensity);
    o["glitchFrequency"] = floatJson(s.glitchFrequency);
    o["speedMultiplier"] = floatJson(s.speedMultiplier);
    o["vignetteIntensity"] = floatJson(s.vignetteIntensity);
    o["vignetteRadius"] = floatJson(s.vignetteRadius);
    o["grainIntensity"] = floatJson(s.grainIntensity);
    o["chromaticOffset"] = floatJson(s.chromaticOffset);
    o["lightLeakStyle"] = s.lightLeakStyle;
    o["lightLeakIntensity"] = floatJson(s.lightLeakIntensity);
    o["flarePosition"] = toJson(s.flarePosition);
    o["flareIntensity"] = floatJson(s.flareIntensity);
    o["flashColor"] = s.flashColor;
    o["flashIntensity"] = floatJson(s.flashIntensity);
    o["fadeToColor"] = s.fadeToColor;
    o["colorFlashColor"] = s.colorFlashColor;
    return o;
}

}  // namespace glimra::model

namespace glimra::json {

model::EffectSegment JsonDecoder<model::EffectSegment>::decode(const Json& v) {
    // Designated initialisers must follow the order in which the struct declares its members, and
    // they are evaluated in that order, so with several bad keys the first one listed is the one
    // refused. The member defaults in the struct, such as a blur intensity of 20, do not stand in
    // for a missing key.
    return model::EffectSegment{
        .id = requiredValue<Uuid>(v, "id"),
        .effectType = requiredValue<model::EffectType>(v, "effectType"),
        .startTime = requiredValue<double>(v, "startTime"),
        .endTime = requiredValue<double>(v, "endTime"),
        .filterId = optionalValue<std::string>(v, "filterId"),
        .filterIntensity = requiredValue<float>(v, "filterIntensity"),
        .layerOrder = optionalValue<int>(v, "layerOrder"),
        .blurType = requiredValue<model::BlurType>(v, "blurType"),
        .blurIntensity = requiredValue<float>(v, "blurIntensity"),
        .blurRect = requiredValue<model::Rect>(v, "blurRect"),
        .zoomKeyframes = requiredValue<std::vector<model::ZoomPanKeyframe>>(v, "zoomKeyframes"),
        .shakeIntensity = requiredValue<float>(v, "shakeIntensity"),
        .shakeFrequency = requiredValue<float>(v, "shakeFrequency"),
        .glitchIntensity = requiredValue<float>(v, "glitchIntensity"),
        .glitchFrequency = requiredValue<float>(v, "glitchFrequency"),
        .speedMultiplier = requiredValue<float>(v, "speedMultiplier"),
        .vignetteIntensity = requiredValue<float>(v, "vignetteIntensity"),
        .vignetteRadius = requiredValue<float>(v, "vignetteRadius"),
        .grainIntensity = requiredValue<float>(v, "grainIntensity"),
        .chromaticOffset = requiredValue<float>(v, "chromaticOffset"),
        .lightLeakStyle = requiredValue<int>(v, "lightLeakStyle"),
        .lightLeakIntensity = requiredValue<float>(v, "lightLeakIntensity"),
        .flarePosition = requiredValue<model::Point>(v, "flarePosition"),
        .flareIntensity = requiredValue<float>(v, "flareIntensity"),
        .flashColor = requiredValue<std::string>(v, "flashColor"),
        .flashIntensity = requiredValue<float>(v, "flashIntensity"),
        .fadeToColor = requiredValue<std::string>(v, "fadeToColor"),
        .colorFlashColor = requiredValue<std::string>(v, "colorFlashColor"),
    };
}

}  // namespace glimra::json
