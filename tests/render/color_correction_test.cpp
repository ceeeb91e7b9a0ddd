/*
 * Checks how a ColorCorrection turns into recipe stages and how it travels through JSON. Each
 * correction is run on a recipe and the stages that come out are compared by name, order and
 * value. The corrections are written by position: brightness, contrast, saturation, temperature,
 * tint, highlights, shadows, vibrance, exposure, gamma. Neutral is 1 for contrast, saturation and
 * gamma and 0 for the rest, so a changed field order would silently alter what these tests mean.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/color_correction.h"

namespace glimra::render {
namespace {

// Starts from a recipe without stages, so whatever comes back was added by the correction.
ImageRecipe correct(const ColorCorrection& c) {
    return ColorCorrectionProcessor::shared().applyColorCorrection(c, ImageRecipe{16, 9, {}});
}

TEST(ColorCorrectionTest, NeutralCorrectionIsIdentityAndAppendsNothing) {
    const ColorCorrection neutral;
    EXPECT_TRUE(neutral.isIdentity());
    // The recipe already holds a stage, which shows that a neutral correction keeps earlier stages
    // as well as adding none.
    ImageRecipe recipe{16, 9, {ExposureStage{0.5f}}};
    const ImageRecipe out = ColorCorrectionProcessor::shared().applyColorCorrection(neutral, recipe);
    EXPECT_EQ(out.stageNames(), recipe.stageNames());
}

TEST(ColorCorrectionTest, EachFieldAppendsOnlyItsStageInTheFixedOrder) {
    struct Case {
        const char* name;
        ColorCorrection correction;
        std::vector<std::string_view> stages;
    };
    // Ten changed fields give only six stages: brightness, contrast and saturation share one, as
    // do temperature with tint and highlights with shadows.
    ColorCorrection all{0.1f, 1.1f, 0.9f, 0.1f, 0.02f, -0.1f, 0.1f, 0.2f, 0.5f, 1.2f};
    const Case cases[] = {
        {"exposure only", {0, 1, 1, 0, 0, 0, 0, 0, 0.3f, 1}, {"exposureAdjust"}},
        {"gamma only", {0, 1, 1, 0, 0, 0, 0, 0, 0, 0.8f}, {"gammaAdjust"}},
        {"tint only", {0, 1, 1, 0, 0.04f, 0, 0, 0, 0, 1}, {"temperatureAndTint"}},
        {"shadows only", {0, 1, 1, 0, 0, 0, 0.05f, 0, 0, 1}, {"highlightShadowAdjust"}},
        {"every field",
         all,
         {"exposureAdjust", "colorControls", "temperatureAndTint", "highlightShadowAdjust", "vibrance", "gammaAdjust"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.correction.isIdentity());
        EXPECT_EQ(correct(c.correction).stageNames(), c.stages);
    }
}

TEST(ColorCorrectionTest, StagesCarryTheMappedValuesIncludingTheNeutralOnes) {
    const auto warm = correct({0, 1, 1, 0.1f, 0, 0, 0, 0, 0, 1}).stagesOf<TemperatureTintStage>();
    ASSERT_EQ(warm.size(), 1u);
    // Temperature 0.1 moves the neutral point from 6500 to 6800, which is 0.1 * 3000 on top. The
    // target stays at 6500.
    EXPECT_NEAR(warm[0].neutral[0], 6800, 1e-3);
    EXPECT_EQ(warm[0].neutral[1], 0);
    EXPECT_EQ(warm[0].targetNeutral[0], 6500);
    EXPECT_EQ(warm[0].targetNeutral[1], 0);

    const auto tinted = correct({0, 1, 1, 0, 0.04f, 0, 0, 0, 0, 1}).stagesOf<TemperatureTintStage>();
    ASSERT_EQ(tinted.size(), 1u);
    EXPECT_EQ(tinted[0].neutral[0], 6500);
    // Tint goes into the target instead of the neutral point: 0.04 * 50 = 2.
    EXPECT_NEAR(tinted[0].targetNeutral[1], 2, 1e-6);

    const auto highlights = correct({0, 1, 1, 0, 0, -0.1f, 0, 0, 0, 1}).stagesOf<HighlightShadowStage>();
    ASSERT_EQ(highlights.size(), 1u);
    // Highlights are stored around 1, so -0.1 becomes 0.9, while shadows stay around 0.
    EXPECT_FLOAT_EQ(highlights[0].highlightAmount, 0.9f);
    EXPECT_EQ(highlights[0].shadowAmount, 0);

    const auto controls = correct({0, 1.05f, 1, 0, 0, 0, 0, 0, 0, 1}).stagesOf<ColorControlsStage>();
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].brightness, 0);
    EXPECT_EQ(controls[0].contrast, 1.05f);
    EXPECT_EQ(controls[0].saturation, 1);
}

TEST(ColorCorrectionTest, JsonNeedsAllTenKeysAndIgnoresOthers) {
    // Ten different values, so two keys swapped between encoding and decoding would show.
    const ColorCorrection c{0.01f, 1.02f, 0.98f, -0.07f, 0.03f, -0.04f, 0.02f, 0.1f, 0.25f, 1.1f};
    json::Json object = encodeColorCorrection(c);
    object["unknown"] = "ignored";
    const Result<ColorCorrection> decoded = json::decode(object, decodeColorCorrection);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(*decoded, c);

    object.erase("gamma");
    const Result<ColorCorrection> missing = json::decode(object, decodeColorCorrection);
    ASSERT_FALSE(missing.ok());
    // The error has to name the key that is absent, not just report a failure.
    EXPECT_NE(missing.error().message.find("gamma"), std::string::npos);
}

}  // namespace
}  // namespace glimra::render
