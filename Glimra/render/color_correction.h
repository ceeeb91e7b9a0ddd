#pragma once

// Ten colour adjustments and the object that turns them into recipe stages.
//
// Thread: any. ColorCorrection is a plain value; ColorCorrectionProcessor keeps no state.

#include "Glimra/render/image_recipe.h"
#include "platform/foundation/json.h"

namespace glimra::render {

struct ColorCorrection {
    float brightness = 0;   // added to every channel
    float contrast = 1;     // factor around mid grey
    float saturation = 1;   // factor around luma; 0 gives grey
    float temperature = 0;  // warmth; one unit moves the neutral by 3000 K
    float tint = 0;         // green (< 0) to magenta (> 0); one unit is 50 tint units
    float highlights = 0;   // added to the highlight amount 1
    float shadows = 0;      // shadow lift
    float vibrance = 0;     // saturates weak colours more
    float exposure = 0;     // stops
    float gamma = 1;        // power

    // Exactly neutral in every field: callers skip the correction.
    bool isIdentity() const { return *this == ColorCorrection{}; }
    bool operator==(const ColorCorrection&) const = default;
};

// {"brightness": ..., ..., "gamma": ...}: all ten keys are required; other keys are ignored.
json::Json encodeColorCorrection(const ColorCorrection& correction);
// Throws json::JsonError (use inside json::decode).
ColorCorrection decodeColorCorrection(const json::Json& object);

class ColorCorrectionProcessor {
public:
    // The process-wide instance, created on first use. Thread: any.
    static const ColorCorrectionProcessor& shared();

    // The recipe with the correction's stages appended, in this order and each only when it does
    // something: exposure, colour controls (brightness, contrast and saturation together), white
    // balance, highlights and shadows, vibrance, gamma. A neutral correction returns the recipe as
    // it was. Values are passed on as they are, unclamped.
    ImageRecipe applyColorCorrection(const ColorCorrection& correction, ImageRecipe recipe) const;
};

}  // namespace glimra::render
