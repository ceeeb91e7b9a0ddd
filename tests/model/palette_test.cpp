/*
 * Checks that palette() hands out one shared object and that sampled entries hold fixed colours,
 * which hexString writes in upper case with a leading #.
 */
#include <gtest/gtest.h>

#include "Glimra/model/palette.h"

namespace glimra::model {
namespace {

TEST(PaletteTest, EntriesAreOpaqueColoursOfTheirTextsAndTheGlowIsTranslucentAccent) {
    const Palette& p = palette();
    EXPECT_EQ(hexString(p.appBackground), "#0A0A0A");
    EXPECT_EQ(hexString(p.accent), "#DD2B23");
    EXPECT_EQ(p.accent, colorFromHex("DD2B23"));
    EXPECT_EQ(hexString(p.error), "#FF5F56");
    EXPECT_EQ(p.borderHover, p.textMuted);
    EXPECT_EQ(p.textPrimary.alpha, 1.0);
    // The expected glow is built from the accent's own channels, so a changed accent must change
    // both.
    EXPECT_EQ(p.accentGlow, (Color{p.accent.red, p.accent.green, p.accent.blue, 0.15}));
    EXPECT_EQ(&palette(), &p) << "built once and shared";
}

}  // namespace
}  // namespace glimra::model
