/*
 * Fills one set of colours from hex strings on the first call and hands out a reference to that
 * same object from then on.
 */
#include "Glimra/model/palette.h"

namespace glimra::model {
namespace {

Palette makePalette() {
    Palette p;
    p.appBackground = colorFromHex("#0A0A0A");
    p.panelBackground = colorFromHex("#0C0C0C");
    p.surface = colorFromHex("#111111");
    p.border = colorFromHex("#191919");
    p.borderHover = colorFromHex("#333333");
    p.accent = colorFromHex("#DD2B23");
    p.accentLight = colorFromHex("#FF6B6B");
    // Has to come after the accent is set: the glow copies its colour, so it follows a changed
    // accent and differs only in opacity.
    p.accentGlow = p.accent;
    p.accentGlow.alpha = 0.15;
    p.textPrimary = colorFromHex("#F0F0F0");
    p.textSecondary = colorFromHex("#999999");
    p.textTertiary = colorFromHex("#555555");
    p.textMuted = colorFromHex("#333333");
    p.success = colorFromHex("#27C93F");
    p.warning = colorFromHex("#FFBD2E");
    p.error = colorFromHex("#FF5F56");
    return p;
}

}  // namespace

const Palette& palette() {
    static const Palette kPalette = makePalette();
    return kPalette;
}

}  // namespace glimra::model
