// The parameter set of every film-look profile. Each starts from the kodak2383 set and replaces
// what gives the profile its character. The profiles up to warmPaper share the zone saturations
// 0.95 / 1.07 / 0.88 and colour density 0.08 of the starting set; blockbusterTealOrange and the
// profiles after it set their own. The four monochrome profiles drop all saturation and use three
// equal mixing rows, so their colour comes only from the split-tone tints.

#include <functional>

#include "Glimra/render/cinematic_lut_profile.h"

namespace glimra::render {

namespace {

using P = CinematicLUTParameters;

// A number changed here also changes each profile that does not replace that field, so check the
// derived profiles as well when tuning this one.
P kodak2383() {
    P p;
    p.contrastStrength = 1.2f;
    p.contrastPivot = 0.46f;
    p.gammaExponent = 0.97f;
    p.saturation = 1.08f;
    p.vibrance = 0.1f;
    p.warmth = 0.06f;
    p.redBlueBias = 0.02f;
    p.orangeHueShift = -0.006f;
    p.tealHueShift = 0.01f;
    p.blueHueShift = 0.006f;
    p.orangeSaturationGain = 0.08f;
    p.tealSaturationGain = 0.05f;
    p.blueSaturationGain = 0.03f;
    // The sum of a row tells what happens to neutral grey. These rows sum to 1.05, 1.02 and 1, so
    // a grey of 0.5 becomes about (0.525, 0.51, 0.5) and leans warm.
    p.mixRowRed = {1.05f, 0.02f, -0.02f};
    p.mixRowGreen = {0.01f, 1.02f, -0.01f};
    p.mixRowBlue = {-0.02f, 0.04f, 0.98f};
    // The shadow tint rises from red to blue and the highlight tint falls, which sets cool shadows
    // against warm highlights.
    p.shadowTint = {0.34f, 0.39f, 0.46f};
    p.highlightTint = {0.67f, 0.55f, 0.43f};
    p.shadowTintStrength = 0.15f;
    p.highlightTintStrength = 0.13f;
    p.shoulder = 0.26f;
    p.fade = 0.02f;
    p.shadowSaturation = 0.95f;
    p.midtoneSaturation = 1.07f;
    p.highlightSaturation = 0.88f;
    p.colorDensity = 0.08f;
    return p;
}

// Each call works on a fresh copy of the starting set, so profiles do not affect one another and
// the order of their definitions does not matter.
P derived(const std::function<void(P&)>& change) {
    P p = kodak2383();
    change(p);
    return p;
}

// The tone block shared by every profile's table entry: contrast, pivot, gamma, saturation, vibrance.
void tone(P& p, float contrast, float pivot, float gamma, float saturation, float vibrance) {
    // All five arguments are floats, so two swapped values still compile; keep to the order of the
    // parameters.
    p.contrastStrength = contrast;
    p.contrastPivot = pivot;
    p.gammaExponent = gamma;
    p.saturation = saturation;
    p.vibrance = vibrance;
}
// Both values are replaced together. Passing 0, 0 clears the starting set's 0.06 and 0.02, while
// leaving the call out keeps them.
void balance(P& p, float warmth, float redBlueBias) {
    p.warmth = warmth;
    p.redBlueBias = redBlueBias;
}
// Hue shifts then saturation gains of the orange, teal and blue bands.
void bands(P& p, Rgb shifts, Rgb gains) {
    // Rgb serves here as a plain triple and not as a colour: index 0 is orange, 1 teal and 2 blue.
    p.orangeHueShift = shifts[0];
    p.tealHueShift = shifts[1];
    p.blueHueShift = shifts[2];
    p.orangeSaturationGain = gains[0];
    p.tealSaturationGain = gains[1];
    p.blueSaturationGain = gains[2];
}
// Each argument is the row of one output channel, holding its weights for the red, green and blue
// inputs. A profile that does not call this keeps the kodak2383 rows and their warm lean.
void mix(P& p, Rgb red, Rgb green, Rgb blue) {
    p.mixRowRed = red;
    p.mixRowGreen = green;
    p.mixRowBlue = blue;
}
// Each tint is followed by its own strength, shadows first.
void split(P& p, Rgb shadow, float shadowStrength, Rgb highlight, float highlightStrength) {
    p.shadowTint = shadow;
    p.shadowTintStrength = shadowStrength;
    p.highlightTint = highlight;
    p.highlightTintStrength = highlightStrength;
}
// Takes the shoulder before the fade. The fade may be negative, as in kodak2393, where it replaces
// the starting set's 0.02 with -0.02.
void finish(P& p, float shoulder, float fade) {
    p.shoulder = shoulder;
    p.fade = fade;
}
// The first three values are saturations; the fourth is the colour density, a different kind of
// amount.
void zones(P& p, float shadow, float midtone, float highlight, float density) {
    p.shadowSaturation = shadow;
    p.midtoneSaturation = midtone;
    p.highlightSaturation = highlight;
    p.colorDensity = density;
}
// Leaves warmth, red-blue bias and the split tone alone, so a caller has to set these itself or it
// keeps the kodak2383 colours. A tone call placed after this one would bring back any saturation
// it passes.
void monochrome(P& p, Rgb row) {
    p.saturation = 0;
    p.vibrance = 0;
    bands(p, {0, 0, 0}, {0, 0, 0});
    // Equal rows give all three channels the same value. The weights passed by the four callers
    // sum to 1, so a neutral grey keeps its level.
    mix(p, row, row, row);
}

// Within this function kodak2383 names the enumerator and hides the function above; derived still
// calls the function. Entries are stored by enumerator value, so the order of the set calls is
// free, but a profile without a call would hold default parameters and not the kodak2383 set.
std::array<P, kCinematicLUTProfileCount> buildTable() {
    using enum CinematicLUTProfile;
    std::array<P, kCinematicLUTProfileCount> t{};
    auto set = [&](CinematicLUTProfile profile, const std::function<void(P&)>& change) {
        t[static_cast<size_t>(profile)] = derived(change);
    };
    set(kodak2383, [](P&) {});
    set(kodak2393, [](P& p) {  // denser print: deeper blue shadows, warm highlights
        // There is no mix call in this profile, so it keeps the kodak2383 rows.
        tone(p, 1.3f, 0.47f, 0.98f, 1.04f, 0.06f);
        balance(p, 0.08f, 0.03f);
        bands(p, {-0.006f, 0.01f, 0.006f}, {0.1f, 0.08f, 0.03f});
        split(p, {0.3f, 0.37f, 0.5f}, 0.18f, {0.7f, 0.55f, 0.4f}, 0.14f);
        finish(p, 0.3f, -0.02f);
    });
    set(fuji3513, [](P& p) {  // yellow-green highlights over teal shadows
        tone(p, 1.12f, 0.45f, 0.98f, 1.04f, 0.08f);
        balance(p, 0, -0.02f);
        // The orange and teal shifts have the opposite signs to those of the starting set.
        bands(p, {0.004f, -0.012f, 0.004f}, {0.02f, 0.08f, 0.04f});
        // The rows sum to 1, 1.02 and 1, so a grey of 0.5 gets 0.51 in green and leans slightly
        // that way.
        mix(p, {1.02f, 0, -0.02f}, {0, 1.04f, -0.02f}, {-0.02f, 0.03f, 0.99f});
        split(p, {0.33f, 0.42f, 0.44f}, 0.14f, {0.6f, 0.64f, 0.46f}, 0.11f);
        finish(p, 0.22f, 0.04f);
    });
    set(fuji3521, [](P& p) {  // soft, green-leaning, lifted
        tone(p, 1.06f, 0.45f, 1, 0.98f, 0.04f);
        balance(p, -0.02f, -0.02f);
        // The negative orange gain replaces a positive one in the starting set, so this band is
        // held back while teal and blue still gain.
        bands(p, {0.002f, -0.008f, 0.002f}, {-0.02f, 0.05f, 0.02f});
        mix(p, {1, 0.02f, -0.02f}, {0, 1.03f, -0.01f}, {-0.01f, 0.02f, 0.99f});
        split(p, {0.35f, 0.4f, 0.43f}, 0.12f, {0.58f, 0.65f, 0.55f}, 0.1f);
        finish(p, 0.2f, 0.05f);
    });
    set(vision3250d, [](P& p) {  // daylight negative: gentle and warm
        // Keeps the kodak2383 mixing rows as well, so part of its warmth comes from there and
        // changes with them.
        tone(p, 1.14f, 0.46f, 0.98f, 1.06f, 0.08f);
        balance(p, 0.05f, 0.01f);
        bands(p, {-0.006f, 0.01f, 0.006f}, {0.06f, 0.03f, 0.02f});
        split(p, {0.36f, 0.4f, 0.45f}, 0.12f, {0.66f, 0.57f, 0.45f}, 0.12f);
        finish(p, 0.24f, 0.03f);
    });
    set(vision3500t, [](P& p) {  // tungsten stock: cool, blue-leaning
        tone(p, 1.18f, 0.45f, 1, 1.02f, 0.06f);
        balance(p, -0.14f, -0.04f);
        bands(p, {-0.004f, 0.012f, 0.01f}, {0.04f, 0.08f, 0.08f});
        // The row sums grow from 1.02 through 1.03 to 1.06, which turns a grey of 0.5 into about
        // (0.51, 0.515, 0.53).
        mix(p, {1.02f, 0, 0}, {0, 1.01f, 0.02f}, {-0.02f, 0.04f, 1.04f});
        split(p, {0.32f, 0.37f, 0.52f}, 0.16f, {0.6f, 0.58f, 0.56f}, 0.08f);
        finish(p, 0.24f, 0.02f);
    });
    set(cinestill800t, [](P& p) {  // cool night stock with red-orange halation in the highlights
        tone(p, 1.22f, 0.45f, 1, 1.06f, 0.1f);
        // The two values pull in opposite directions here, whereas vision3500t has both negative.
        balance(p, -0.08f, 0.06f);
        bands(p, {-0.012f, 0.014f, 0.01f}, {0.12f, 0.1f, 0.08f});
        mix(p, {1.06f, -0.02f, 0}, {-0.02f, 1, 0.04f}, {0, 0.06f, 1.06f});
        split(p, {0.3f, 0.4f, 0.52f}, 0.2f, {0.76f, 0.52f, 0.44f}, 0.14f);
        finish(p, 0.28f, 0.02f);
    });
    set(bleachBypass, [](P& p) {
        // Strong contrast goes with saturation 0.66 and a negative vibrance. Colour is reduced but
        // not removed, so the mixing rows and band values below still matter, unlike in the
        // monochrome profiles.
        tone(p, 1.3f, 0.48f, 0.98f, 0.66f, -0.12f);
        balance(p, -0.02f, 0.01f);
        bands(p, {-0.008f, 0.004f, 0.004f}, {-0.08f, -0.05f, -0.05f});
        mix(p, {1.03f, 0, 0.01f}, {0, 1.02f, 0}, {0.01f, 0.01f, 1.03f});
        split(p, {0.36f, 0.38f, 0.4f}, 0.08f, {0.7f, 0.69f, 0.64f}, 0.08f);
        finish(p, 0.34f, -0.05f);
    });
    set(duneDust, [](P& p) {  // hot, dusty ochre with muted blues
        tone(p, 1.1f, 0.47f, 1, 0.84f, -0.06f);
        balance(p, 0.12f, 0.04f);
        bands(p, {0.006f, -0.01f, -0.006f}, {0.04f, -0.12f, -0.1f});
        // Grey leans to ochre through the rows alone: they sum to 1.04, 1 and 0.94, so 0.5 becomes
        // (0.52, 0.5, 0.47).
        mix(p, {1.04f, 0.02f, -0.02f}, {0.02f, 1, -0.02f}, {0, 0.02f, 0.92f});
        split(p, {0.42f, 0.4f, 0.38f}, 0.1f, {0.72f, 0.6f, 0.42f}, 0.16f);
        finish(p, 0.3f, 0.05f);
    });
    set(neonNoir, [](P& p) {
        tone(p, 1.24f, 0.46f, 1.02f, 1.04f, 0.18f);
        balance(p, -0.2f, 0.1f);
        // Teal and blue gain strongly while orange loses, so the cool colours stand out from
        // skin-like ones.
        bands(p, {-0.012f, 0.028f, 0.018f}, {-0.06f, 0.18f, 0.16f});
        // The blue row sums to 1.25 against 1.04 and 1.05 for the others, so a grey of 0.4 becomes
        // about (0.416, 0.42, 0.5).
        mix(p, {1.01f, -0.03f, 0.06f}, {-0.04f, 0.99f, 0.1f}, {0, 0.09f, 1.16f});
        split(p, {0.26f, 0.3f, 0.52f}, 0.22f, {0.74f, 0.45f, 0.8f}, 0.1f);
        finish(p, 0.2f, -0.04f);
    });
    set(dayForNight, [](P& p) {  // dark, blue, desaturated moonlight
        // The gamma of 1.12 is the largest in the table.
        tone(p, 1.22f, 0.5f, 1.12f, 0.72f, -0.06f);
        balance(p, -0.26f, -0.06f);
        bands(p, {0, 0.02f, 0.012f}, {-0.12f, 0.06f, 0.1f});
        mix(p, {0.92f, 0.02f, 0.02f}, {0, 0.98f, 0.06f}, {0, 0.08f, 1.1f});
        split(p, {0.3f, 0.34f, 0.5f}, 0.2f, {0.5f, 0.58f, 0.72f}, 0.12f);
        finish(p, 0.34f, -0.06f);
    });
    set(storm, [](P& p) {  // grey-blue, heavy shadows
        tone(p, 1.2f, 0.48f, 1.04f, 0.74f, -0.1f);
        balance(p, -0.1f, -0.02f);
        bands(p, {0, 0.006f, 0.004f}, {-0.1f, -0.02f, 0});
        // Red passes through unchanged; the explicit row is needed to replace the starting set's
        // 1.05, 0.02 and -0.02.
        mix(p, {1, 0, 0}, {0, 1, 0.02f}, {0, 0.04f, 1.02f});
        split(p, {0.36f, 0.39f, 0.44f}, 0.14f, {0.56f, 0.6f, 0.64f}, 0.1f);
        finish(p, 0.28f, -0.04f);
    });
    set(forestFog, [](P& p) {
        // Contrast below 1, shared only with pastelPrint, combines with the raised fade of 0.06
        // for a flat picture.
        tone(p, 0.96f, 0.45f, 1.02f, 0.82f, -0.1f);
        balance(p, -0.02f, -0.04f);
        bands(p, {-0.006f, -0.008f, 0.004f}, {-0.06f, 0.06f, 0.02f});
        mix(p, {0.97f, 0.02f, 0}, {-0.02f, 1.06f, 0}, {0, 0.03f, 0.97f});
        // Green is the largest component in both tints, matching the green row above, which sums
        // to 1.04 against 0.99 and 1.
        split(p, {0.33f, 0.38f, 0.35f}, 0.13f, {0.69f, 0.72f, 0.67f}, 0.07f);
        finish(p, 0.16f, 0.06f);
    });
    set(steelCity, [](P& p) {  // cold steel: muted warm colours, blue-grey light
        tone(p, 1.16f, 0.47f, 1, 0.8f, -0.08f);
        balance(p, -0.08f, -0.02f);
        // Only the orange band loses saturation here; teal and blue keep small gains under the
        // overall 0.8.
        bands(p, {-0.004f, 0.008f, 0.006f}, {-0.08f, 0.02f, 0.02f});
        mix(p, {1, 0.01f, 0}, {0, 1, 0.01f}, {0, 0.03f, 1.02f});
        split(p, {0.36f, 0.39f, 0.46f}, 0.12f, {0.6f, 0.63f, 0.66f}, 0.09f);
        finish(p, 0.24f, 0.02f);
    });
    set(goldenPrint, [](P& p) {  // golden light, warm brown shadows
        tone(p, 1.08f, 0.44f, 0.96f, 1.1f, 0.12f);
        balance(p, 0.14f, 0.04f);
        // The zeros are deliberate values: they clear the teal and blue shifts of 0.01 and 0.006
        // that the starting set carries.
        bands(p, {-0.004f, 0, 0}, {0.12f, -0.04f, -0.04f});
        mix(p, {1.06f, 0.02f, -0.02f}, {0.02f, 1.02f, -0.02f}, {-0.02f, 0.02f, 0.94f});
        split(p, {0.46f, 0.4f, 0.34f}, 0.12f, {0.72f, 0.6f, 0.42f}, 0.16f);
        finish(p, 0.22f, 0.05f);
    });
    set(pastelPrint, [](P& p) {  // soft and airy: low contrast, pink highlights, pale blue shadows
        tone(p, 0.9f, 0.44f, 0.94f, 0.86f, 0.06f);
        balance(p, 0.02f, 0.02f);
        bands(p, {0, -0.006f, 0}, {-0.04f, -0.02f, -0.04f});
        mix(p, {1.02f, 0, 0.02f}, {0, 1, 0.02f}, {0.02f, 0.02f, 1});
        split(p, {0.42f, 0.46f, 0.56f}, 0.14f, {0.64f, 0.56f, 0.6f}, 0.12f);
        // The fade of 0.14 is the largest in the table and the contrast of 0.9 the smallest;
        // changing one without the other alters the soft balance.
        finish(p, 0.18f, 0.14f);
    });
    set(aquaPunch, [](P& p) {  // clean and punchy, cyan water and sky
        tone(p, 1.16f, 0.46f, 0.98f, 1.14f, 0.16f);
        balance(p, -0.06f, -0.02f);
        // The teal shift is negative, against 0.01 in the starting set, and goes with the band's
        // large gain of 0.18.
        bands(p, {-0.004f, -0.016f, 0.004f}, {0.04f, 0.18f, 0.12f});
        mix(p, {1.02f, 0, -0.02f}, {-0.02f, 1.04f, 0}, {-0.02f, 0.04f, 1.04f});
        split(p, {0.34f, 0.42f, 0.5f}, 0.14f, {0.56f, 0.62f, 0.64f}, 0.08f);
        finish(p, 0.2f, 0.02f);
    });
    set(silverRich, [](P& p) {
        tone(p, 1.16f, 0.47f, 1, 0, 0);
        // The slight negative warmth stays in force, since monochrome does not touch the balance.
        balance(p, -0.01f, 0);
        monochrome(p, {0.33f, 0.34f, 0.33f});
        // The tints are nearly neutral and weak: a trace more blue in the shadows and a trace less
        // in the highlights.
        split(p, {0.42f, 0.42f, 0.43f}, 0.05f, {0.7f, 0.7f, 0.69f}, 0.05f);
        finish(p, 0.18f, 0);
    });
    set(streetGritBW, [](P& p) {  // hard black and white with crushed shadows
        tone(p, 1.38f, 0.48f, 1.02f, 0, 0);
        // Without this call the starting set's warmth of 0.06 would remain and tint the grey
        // picture.
        balance(p, 0, 0);
        monochrome(p, {0.34f, 0.33f, 0.33f});
        split(p, {0.45f, 0.45f, 0.46f}, 0.04f, {0.52f, 0.52f, 0.52f}, 0.02f);
        finish(p, 0.22f, -0.06f);
    });
    set(infraredMono, [](P& p) {  // red-weighted grey: bright foliage and skin, dark skies
        tone(p, 1.18f, 0.42f, 0.92f, 0, 0);
        balance(p, 0, 0);
        // A reddish pixel (0.8, 0.4, 0.2) gives 0.44 + 0.12 + 0.03 = 0.59, while a bluish one
        // (0.2, 0.4, 0.8) gives only 0.35.
        monochrome(p, {0.55f, 0.3f, 0.15f});
        split(p, {0.48f, 0.48f, 0.5f}, 0.04f, {0.52f, 0.52f, 0.52f}, 0.02f);
        finish(p, 0.16f, 0.04f);
    });
    set(warmPaper, [](P& p) {  // sepia-toned print on warm paper
        tone(p, 1, 0.45f, 0.98f, 0, 0);
        balance(p, 0, 0);
        monochrome(p, {0.35f, 0.33f, 0.32f});
        // Strengths of 0.22 and 0.2, against at most 0.05 in the other monochrome profiles, make
        // the tint plainly visible.
        split(p, {0.6f, 0.5f, 0.4f}, 0.22f, {0.68f, 0.62f, 0.5f}, 0.2f);
        finish(p, 0.16f, 0.12f);
    });
    set(blockbusterTealOrange, [](P& p) {  // orange skin against teal shadows
        tone(p, 1.26f, 0.46f, 0.98f, 1.08f, 0.12f);
        balance(p, 0.02f, 0.04f);
        bands(p, {-0.01f, 0.02f, -0.012f}, {0.14f, 0.16f, 0.08f});
        mix(p, {1.06f, -0.02f, -0.02f}, {-0.02f, 1.02f, 0.02f}, {-0.04f, 0.08f, 1.08f});
        split(p, {0.28f, 0.4f, 0.52f}, 0.24f, {0.74f, 0.56f, 0.4f}, 0.16f);
        finish(p, 0.28f, -0.02f);
        // From here on each profile passes all four zone values, so changes to those of kodak2383
        // no longer reach it.
        zones(p, 0.9f, 1.1f, 0.84f, 0.18f);
    });
    set(matrixGreen, [](P& p) {  // green cast, muted skin and sky
        tone(p, 1.24f, 0.47f, 1.02f, 0.82f, -0.04f);
        balance(p, -0.06f, -0.04f);
        bands(p, {0.02f, -0.03f, -0.02f}, {-0.14f, 0.06f, -0.08f});
        // The rows sum to 1, 1.08 and 0.98, so a grey of 0.5 becomes about (0.5, 0.54, 0.49); the
        // cast reaches neutral areas too.
        mix(p, {0.92f, 0.08f, 0}, {0.02f, 1.08f, -0.02f}, {0, 0.1f, 0.88f});
        split(p, {0.36f, 0.46f, 0.38f}, 0.18f, {0.56f, 0.7f, 0.54f}, 0.14f);
        finish(p, 0.26f, -0.03f);
        zones(p, 0.88f, 1.02f, 0.8f, 0.1f);
    });
    set(midnightChrome, [](P& p) {  // cold chrome blues, deep shadows
        tone(p, 1.22f, 0.47f, 1.04f, 0.8f, -0.06f);
        balance(p, -0.14f, -0.04f);
        bands(p, {-0.004f, 0.012f, 0.008f}, {-0.1f, 0.04f, 0.08f});
        // Neutral grey turns blue through the rows, which sum to 1.01, 1.03 and 1.14.
        mix(p, {0.98f, 0.01f, 0.02f}, {-0.01f, 1, 0.04f}, {0, 0.06f, 1.08f});
        split(p, {0.32f, 0.36f, 0.5f}, 0.18f, {0.6f, 0.64f, 0.7f}, 0.1f);
        finish(p, 0.3f, -0.03f);
        zones(p, 0.86f, 1.04f, 0.82f, 0.12f);
    });
    set(sunsetCinema, [](P& p) {  // warm sunset oranges, rosy shadows
        tone(p, 1.12f, 0.45f, 0.97f, 1.1f, 0.12f);
        // This is the largest warmth in the table, and the rows below add to it with sums of 1.04,
        // 1 and 0.94.
        balance(p, 0.16f, 0.06f);
        bands(p, {-0.01f, 0, -0.006f}, {0.14f, -0.04f, -0.02f});
        mix(p, {1.08f, 0, -0.04f}, {0.02f, 1, -0.02f}, {-0.02f, 0.02f, 0.94f});
        split(p, {0.48f, 0.38f, 0.36f}, 0.14f, {0.76f, 0.58f, 0.42f}, 0.18f);
        finish(p, 0.24f, 0.03f);
        zones(p, 0.96f, 1.1f, 0.86f, 0.14f);
    });
    set(cinema01, [](P& p) {
        tone(p, 1.28f, 0.45f, 1, 0.91f, 0.04f);
        balance(p, -0.1f, 0.01f);
        bands(p, {-0.006f, 0.018f, 0.012f}, {0.04f, 0.1f, 0.06f});
        mix(p, {1.02f, -0.01f, 0.02f}, {-0.03f, 1, 0.06f}, {-0.03f, 0.08f, 1.12f});
        // The tints lie far apart, from a shadow red of 0.23 to a highlight red of 0.8, with the
        // shadow strength about twice that of the highlights.
        split(p, {0.23f, 0.32f, 0.46f}, 0.24f, {0.8f, 0.64f, 0.5f}, 0.11f);
        finish(p, 0.3f, -0.02f);
        // The colour density of 0.28 is the highest of all profiles, paired with reduced
        // saturation in shadows and highlights.
        zones(p, 0.86f, 1.08f, 0.8f, 0.28f);
    });
    set(cinema02, [](P& p) {  // violet-blue night grade with lilac highlights
        tone(p, 1.32f, 0.46f, 1.02f, 0.96f, 0.08f);
        balance(p, -0.16f, 0.06f);
        bands(p, {-0.008f, 0.024f, 0.016f}, {0.02f, 0.14f, 0.1f});
        mix(p, {1.02f, -0.02f, 0.04f}, {-0.03f, 0.99f, 0.08f}, {-0.02f, 0.08f, 1.14f});
        // Red and blue are equal in the highlight tint with green lower, which gives the lilac;
        // the shadows are weighted to blue at twice the strength.
        split(p, {0.24f, 0.32f, 0.5f}, 0.26f, {0.72f, 0.6f, 0.72f}, 0.12f);
        finish(p, 0.32f, -0.03f);
        zones(p, 0.84f, 1.08f, 0.78f, 0.26f);
    });
    set(clarityBoost, [](P& p) {  // a light topcoat: crisper and a touch cooler
        tone(p, 1.14f, 0.46f, 0.99f, 1.04f, 0.1f);
        balance(p, -0.02f, 0);
        bands(p, {0, 0.004f, 0.002f}, {0.02f, 0.04f, 0.04f});
        // The identity rows have to be written out, because leaving mix out would keep the
        // kodak2383 rows and warm the picture.
        mix(p, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
        split(p, {0.44f, 0.47f, 0.5f}, 0.06f, {0.52f, 0.53f, 0.54f}, 0.04f);
        finish(p, 0.2f, 0);
        zones(p, 0.96f, 1.08f, 0.9f, 0.12f);
    });
    set(warmPop, [](P& p) {  // a light topcoat: warmer and richer
        tone(p, 1.1f, 0.45f, 0.98f, 1.08f, 0.12f);
        balance(p, 0.1f, 0.03f);
        // The orange band takes nearly all of the change; the zeros clear inherited shifts and the
        // inherited blue gain.
        bands(p, {-0.004f, 0, 0}, {0.1f, -0.02f, 0});
        mix(p, {1.03f, 0, -0.01f}, {0.01f, 1.01f, -0.01f}, {-0.01f, 0.01f, 0.97f});
        split(p, {0.46f, 0.42f, 0.38f}, 0.1f, {0.66f, 0.56f, 0.46f}, 0.12f);
        finish(p, 0.2f, 0.02f);
        zones(p, 0.96f, 1.1f, 0.9f, 0.12f);
    });
    set(coolDepth, [](P& p) {  // a light topcoat: cooler with deeper blue shadows
        tone(p, 1.16f, 0.47f, 1.01f, 1, 0.06f);
        balance(p, -0.1f, -0.02f);
        bands(p, {0, 0.01f, 0.008f}, {0, 0.08f, 0.08f});
        // The blue row sums to 1.09 against 1.01 and 1.02, so the cooling also reaches neutral
        // greys.
        mix(p, {0.99f, 0, 0.02f}, {-0.01f, 1, 0.03f}, {0, 0.03f, 1.06f});
        split(p, {0.34f, 0.38f, 0.5f}, 0.14f, {0.56f, 0.58f, 0.62f}, 0.06f);
        finish(p, 0.24f, -0.01f);
        zones(p, 0.92f, 1.06f, 0.88f, 0.1f);
    });
    set(skinGlow, [](P& p) {  // a light topcoat: warm, soft skin tones
        tone(p, 1.04f, 0.44f, 0.96f, 1.02f, 0.08f);
        balance(p, 0.08f, 0.02f);
        bands(p, {-0.006f, 0, 0}, {0.04f, -0.02f, -0.02f});
        mix(p, {1.03f, 0, -0.01f}, {0.01f, 1, 0}, {0, 0.01f, 0.98f});
        split(p, {0.48f, 0.42f, 0.42f}, 0.08f, {0.64f, 0.56f, 0.52f}, 0.12f);
        finish(p, 0.18f, 0.03f);
        // The lowest colour density in the table, with zone saturations close to 1, keeps the
        // topcoat gentle.
        zones(p, 0.98f, 1.06f, 0.92f, 0.06f);
    });
    return t;
}

}  // namespace

// The table is built once, on the first call, and initialising a function's static is thread-safe.
// The returned reference stays valid until the program ends. The index is not checked, so the
// profile must be one of the enumerators.
const CinematicLUTParameters& profileParameters(CinematicLUTProfile profile) {
    static const std::array<P, kCinematicLUTProfileCount> table = buildTable();
    return table[static_cast<size_t>(profile)];
}

}  // namespace glimra::render
