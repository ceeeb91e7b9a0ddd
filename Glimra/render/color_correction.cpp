/*
 * Stores the ten adjustments as a JSON object and translates them into recipe stages. One table of
 * keys and member pointers drives both encoding and decoding, so the two cannot disagree about a
 * key. The processor compares fields with their neutral values and appends stages for those that
 * differ, behind whatever the recipe already holds.
 */
#include "Glimra/render/color_correction.h"

namespace glimra::render {

namespace {

// The fields in their stored order, with their keys.
constexpr std::pair<const char*, float ColorCorrection::*> kFields[] = {
    {"brightness", &ColorCorrection::brightness},
    {"contrast", &ColorCorrection::contrast},
    {"saturation", &ColorCorrection::saturation},
    {"temperature", &ColorCorrection::temperature},
    {"tint", &ColorCorrection::tint},
    {"highlights", &ColorCorrection::highlights},
    {"shadows", &ColorCorrection::shadows},
    {"vibrance", &ColorCorrection::vibrance},
    {"exposure", &ColorCorrection::exposure},
    {"gamma", &ColorCorrection::gamma},
};

constexpr double kNeutralKelvin = 6500;
constexpr double kKelvinPerTemperature = 3000;
constexpr double kTintUnitsPerTint = 50;

}  // namespace

json::Json encodeColorCorrection(const ColorCorrection& correction) {
    json::Json object = json::Json::object();
    for (const auto& [key, field] : kFields)
        object[key] = correction.*field;
    return object;
}

ColorCorrection decodeColorCorrection(const json::Json& object) {
    ColorCorrection correction;
    // A missing key throws here, so the caller never receives a partly filled correction.
    for (const auto& [key, field] : kFields)
        correction.*field = json::requiredValue<float>(object, key);
    return correction;
}

const ColorCorrectionProcessor& ColorCorrectionProcessor::shared() {
    static const ColorCorrectionProcessor processor;
    return processor;
}

ImageRecipe ColorCorrectionProcessor::applyColorCorrection(const ColorCorrection& c, ImageRecipe recipe) const {
    auto& stages = recipe.stages;
    if (c.exposure != 0)
        stages.push_back(ExposureStage{c.exposure});
    // The three values share one stage, so changing one of them also passes on the other two at
    // their current, possibly neutral, values.
    if (c.brightness != 0 || c.contrast != 1 || c.saturation != 1) {
        stages.push_back(ColorControlsStage{c.brightness, c.contrast, c.saturation});
    }
    if (c.temperature != 0 || c.tint != 0) {
        const double temperature = c.temperature;
        const double tint = c.tint;
        // Temperature moves only the first pair and tint only the second. Temperature 0.5 with
        // tint -0.5 gives {8000, 0} and {6500, -25}.
        stages.push_back(TemperatureTintStage{{kNeutralKelvin + kKelvinPerTemperature * temperature, 0},
                                              {kNeutralKelvin, kTintUnitsPerTint * tint}});
    }
    // The stage's neutral highlight amount is 1 while the field's is 0, hence the shift: -0.25
    // becomes 0.75.
    if (c.highlights != 0 || c.shadows != 0)
        stages.push_back(HighlightShadowStage{c.highlights + 1, c.shadows});
    if (c.vibrance != 0)
        stages.push_back(VibranceStage{c.vibrance});
    if (c.gamma != 1)
        stages.push_back(GammaStage{c.gamma});
    return recipe;
}

}  // namespace glimra::render
