/*
 * Checks how a caption's drawing attributes and animation state follow from its style, the time
 * and the output width. One two-word segment, spoken from 10 to 12 seconds, feeds nearly all the
 * tests, so the times passed in are absolute and not counted from the caption's start. The
 * attributed text carries scaled sizes, colours and an optional highlight. The animation state
 * carries opacity, scale and offsets, and combines an entrance at the start with a fade at the
 * end.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/model/caption_drawing.h"

namespace glimra::model {
namespace {

using Animation = CaptionStyleConfig::CaptionAnimation;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

CaptionSegment helloWorld() {
    return CaptionSegment{.text = "Hello world",
                          .startTime = 10,
                          .endTime = 12,
                          .words = {{.text = "Hello", .startTime = 10, .endTime = 10.5},
                                    {.text = "w\u00F6rld", .startTime = 10.5, .endTime = 12}}};
}

TEST(CaptionDrawingTest, ScalesSizesByTheOutputWidth) {
    CaptionStyleConfig style;
    style.letterSpacing = 1.5;
    // k is width / 1920, so 3840 gives k = 2 and a font size of 48 * 2 = 96. Widths 0, 1 and NaN
    // are not used as a scale and give k = 1.
    const struct {
        double width;
        double fontSize;
        double k;
    } cases[] = {{0, 48, 1}, {1, 48, 1}, {kNaN, 48, 1}, {1920, 48, 1}, {3840, 96, 2}, {960, 24, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const CaptionAttributedText text = makeAttributedString(helloWorld(), style, std::nullopt, c.width);
        EXPECT_EQ(text.fontSize, c.fontSize);
        EXPECT_EQ(text.kerning, 1.5 * c.k);
        EXPECT_EQ(text.lineSpacing, 4 * c.k);
        EXPECT_EQ(text.strokeWidth, -2);  // a percentage of the font size: not scaled
    }
    // Font sizes have a floor of 6, which also catches NaN.
    style.fontSize = 2;
    EXPECT_EQ(makeAttributedString(helloWorld(), style, std::nullopt, 1920).fontSize, 6);
    style.fontSize = kNaN;
    EXPECT_EQ(makeAttributedString(helloWorld(), style, std::nullopt, 1920).fontSize, 6);
}

TEST(CaptionDrawingTest, OutlinesAndColoursFollowTheStyle) {
    CaptionStyleConfig style;
    style.textColor = "#FF8800";
    style.fontName = "Inter";
    style.fontWeight = CaptionStyleConfig::FontWeight::heavy;
    CaptionAttributedText text = makeAttributedString(helloWorld(), style, std::nullopt, 1920);
    EXPECT_EQ(text.text, "Hello w\u00F6rld");
    EXPECT_EQ(text.fontName, "Inter");
    EXPECT_EQ(text.fontWeight, CaptionStyleConfig::FontWeight::heavy);
    EXPECT_EQ(hexString(text.textColor), "#FF8800");
    EXPECT_EQ(text.strokeColor, (Color{0, 0, 0, 1}));
    // A letter spacing of 0 leaves the kerning unset instead of storing a 0.
    EXPECT_FALSE(text.kerning);

    // An outline needs both a width and a colour: a width of 0 drops the colour, and a missing
    // colour forces the width to 0.
    style.strokeWidth = 0;
    EXPECT_FALSE(makeAttributedString(helloWorld(), style, std::nullopt, 1920).strokeColor);
    style.strokeWidth = 3;
    style.strokeColor.reset();
    text = makeAttributedString(helloWorld(), style, std::nullopt, 1920);
    EXPECT_FALSE(text.strokeColor);
    EXPECT_EQ(text.strokeWidth, 0);
    style.textColor = "#ABCD";  // no usable length: the renderers' reader falls back on white
    EXPECT_EQ(makeAttributedString(helloWorld(), style, std::nullopt, 1920).textColor, (Color{1, 1, 1, 1}));
}

TEST(CaptionDrawingTest, HighlightsTheSpokenWordOnlyWithATimeAndAColour) {
    CaptionStyleConfig style;
    style.highlightCurrentWord = true;
    style.activeWordBackgroundColor = "#00000080";
    EXPECT_FALSE(makeAttributedString(helloWorld(), style, 11, 1920).highlight);  // no highlight colour

    style.highlightColor = "#FFD400";
    EXPECT_FALSE(makeAttributedString(helloWorld(), style, std::nullopt, 1920).highlight);
    // Word ends are exclusive, so at 12, where the last word ends, nothing is being spoken.
    EXPECT_FALSE(makeAttributedString(helloWorld(), style, 12, 1920).highlight);  // no word spoken
    const CaptionAttributedText text = makeAttributedString(helloWorld(), style, 11, 1920);
    ASSERT_TRUE(text.highlight);
    // "Hello " fills units 0 to 5, so the second word starts at 6 and is 5 units long.
    EXPECT_EQ(text.highlight->range, (Utf16Range{6, 5}));
    EXPECT_EQ(hexString(text.highlight->textColor), "#FFD400");
    // The last two hex digits are the alpha: 0x80 is 128, hence 128 / 255.
    EXPECT_EQ(text.highlight->backgroundColor, (Color{0, 0, 0, 128 / 255.0}));

    // The word background is optional: without it the highlight remains and just has no background
    // colour.
    style.activeWordBackgroundColor.reset();
    EXPECT_FALSE(makeAttributedString(helloWorld(), style, 11, 1920).highlight->backgroundColor);
    style.highlightCurrentWord = false;
    EXPECT_FALSE(makeAttributedString(helloWorld(), style, 11, 1920).highlight);
}

TEST(CaptionDrawingTest, EntranceAnimationsStartFromTheirFirstState) {
    const struct {
        Animation animation;
        // The values run opacity, scale, offsetX, offsetY. Offsets grow with k: the glitch starts
        // at 10 here, twice the 5 it has at width 1920.
        CaptionAnimationState atStart;  // at width 3840, k = 2
    } cases[] = {
        {Animation::none, {1, 1, 0, 0}},
        {Animation::fadeIn, {0, 1, 0, 0}},
        {Animation::typewriter, {0, 1, 0, 0}},
        {Animation::popIn, {0, 0.72, 0, 0}},
        {Animation::scaleUp, {0, 0.84, 0, 0}},
        {Animation::slideUp, {0, 1, 0, 52}},
        {Animation::glitch, {0, 1, 10, 0}},
        {Animation::neonFlicker, {0.217f, 1, 0, 0}},
        {Animation::bounceIn, {0, 0.86, 0, 0}},
        {Animation::elastic, {0, 0.86, 0, 0}},
        {Animation::magneticSnap, {0, 0.86, 0, 0}},
        {Animation::liquidMorph, {0, 0.86, 0, 0}},
        {Animation::wordReveal, {0, 0.86, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(enumToString(c.animation));
        CaptionStyleConfig style;
        style.animation = c.animation;
        EXPECT_EQ(animationState(style, helloWorld(), 10, 3840), c.atStart);
        EXPECT_EQ(animationState(style, helloWorld(), 3, 3840), c.atStart);  // before the start
        EXPECT_EQ(animationState(style, helloWorld(), kNaN, 3840), c.atStart);
        // At 11 the entrance is over and the closing fade has not begun, so the settled state
        // shows alone. The scale gets a tolerance because the curves may leave a rounding error.
        const CaptionAnimationState settled = animationState(style, helloWorld(), 11, 3840);
        EXPECT_EQ(settled.opacity, 1);
        EXPECT_NEAR(settled.scale, 1, 1e-12);
        EXPECT_EQ(settled.offsetX, 0);
        EXPECT_EQ(settled.offsetY, 0);
    }
}

TEST(CaptionDrawingTest, AnimationCurvesAtWorkedTimes) {
    auto at = [](Animation animation, double elapsed) {
        CaptionStyleConfig style;
        style.animation = animation;
        return animationState(style, helloWorld(), 10 + elapsed, 1920);
    };
    EXPECT_EQ(at(Animation::popIn, 0.25), (CaptionAnimationState{1, 1, 0, 0}));
    EXPECT_EQ(at(Animation::fadeIn, 0.1).opacity, 0.5f);
    EXPECT_EQ(at(Animation::bounceIn, 0.28).opacity, 1);
    // At p = 1 the bounce term is 0.05 * sin(M_PI), which is not exactly 0 in doubles, hence the
    // tolerance.
    EXPECT_NEAR(at(Animation::bounceIn, 0.28).scale, 1, 1e-15);
    // p = easeOut(0.5) = 0.875: the bounce overshoots.
    EXPECT_NEAR(at(Animation::bounceIn, 0.14).scale, 0.86 + 0.14 * 0.875 + 0.05 * std::sin(M_PI * 0.875), 1e-15);
    // The glitch jitters between +5 and -4 by the parity of e * 45 rounded.
    EXPECT_NEAR(at(Animation::glitch, 0.01).offsetX, 5 * (1 - 0.01 / 0.18), 1e-12);
    // 0.02 * 45 = 0.9 rounds to 1, which is odd, hence -4; at 0.01 the product 0.45 rounds to 0,
    // which is even, hence +5. The swing shrinks linearly to 0 at 0.18 s, so this one is about
    // -3.56.
    EXPECT_NEAR(at(Animation::glitch, 0.02).offsetX, -4 * (1 - 0.02 / 0.18), 1e-12);
    EXPECT_EQ(at(Animation::glitch, 0.2).offsetX, 0);
    // The neon flicker: lit while sin(95 e) > 0, dimmed otherwise.
    EXPECT_EQ(at(Animation::neonFlicker, 0.01).opacity, 0.35f);
    // 95 * 0.04 = 3.8 lies past pi, so the sine is negative and 0.35 is dimmed by the factor 0.62
    // to 0.217.
    EXPECT_EQ(at(Animation::neonFlicker, 0.04).opacity, 0.217f);
    // By 0.3 s the ramp 0.3 / 0.45 = 0.667 has risen above 0.35. sin(28.5) is negative, so the
    // result is dimmed to about 0.413.
    EXPECT_FLOAT_EQ(at(Animation::neonFlicker, 0.3).opacity, static_cast<float>(0.62 * 0.3 / 0.45));
}

TEST(CaptionDrawingTest, EveryCaptionFadesOutOverItsLastMoment) {
    CaptionStyleConfig style;
    style.animation = Animation::none;
    const CaptionSegment segment = helloWorld();
    // The fade covers the last 0.15 s: at 11.925 there are 0.075 s left, half of it, so the
    // opacity is 0.5. After the end it stays at 0.
    EXPECT_EQ(animationState(style, segment, 11.85, 1920).opacity, 1);
    EXPECT_FLOAT_EQ(animationState(style, segment, 11.925, 1920).opacity, 0.5f);
    EXPECT_EQ(animationState(style, segment, 12, 1920).opacity, 0);
    EXPECT_EQ(animationState(style, segment, 13, 1920).opacity, 0);

    // This caption lasts 0.1 s, less than the fade itself, so it begins at about 0.1 / 0.15 = 0.67
    // and never becomes fully opaque.
    const CaptionSegment brief{.startTime = 1, .endTime = 1.1};
    for (double t = 1; t < 1.1; t += 0.01)
        EXPECT_LT(animationState(style, brief, t, 1920).opacity, 1) << t;
}

}  // namespace
}  // namespace glimra::model
