/*
 * Draws text and shapes into small frames and probes pixels whose coverage follows from the
 * geometry. Text is checked against the box that drawText returns and measureText predicts, since
 * glyph shapes depend on the font. Shapes are probed on straight edges, in cut corners and in
 * gaps, where antialiasing leaves a pixel either full or empty.
 */
#include <gtest/gtest.h>

#include "platform/graphics/drawing.h"
#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::graphics {
namespace {

using namespace fixtures;

int countDifferent(const Frame& frame, uint32_t background) {
    int count = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            count += frame.pixel(x, y) != background;
    return count;
}

TEST(TextTest, DrawsGlyphsInsideItsMeasuredBox) {
    const uint32_t background = argb(255, 0, 0, 64);
    Frame frame = solid(320, 80, background);
    TextStyle style;
    style.sizePx = 28;
    style.color = {1, 1, 0, 1};
    const TextSize size = drawText(frame, "Glimra text", style, {10, 10});
    EXPECT_GT(size.width, 60);
    EXPECT_GT(size.height, 20);
    EXPECT_GT(countDifferent(frame, background), 200);
    // Nothing outside the layout box (with a pixel of antialiasing).
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (x < 9 || y < 9 || x > 11 + size.width || y > 11 + size.height) {
                // The box starts at 10, 10, so one spare pixel on either side gives the limits 9
                // and 11 + size. An assertion that stops at the first stray pixel avoids thousands
                // of failure lines.
                ASSERT_EQ(frame.pixel(x, y), background) << x << "," << y;
            }
    EXPECT_GT(measureText("Glimra text, longer", style).width, size.width);
}

TEST(TextTest, WrapsAtMaximumWidthAndSurvivesInvalidText) {
    TextStyle style;
    style.sizePx = 20;
    const TextSize line = measureText("one two three four five six", style);
    // Half the width of the unwrapped line forces at least one break.
    style.maxWidth = line.width / 2;
    const TextSize wrapped = measureText("one two three four five six", style);
    EXPECT_LE(wrapped.width, style.maxWidth + 1);
    EXPECT_GT(wrapped.height, line.height * 1.5);
    Frame frame = Frame::allocate(100, 40);
    // 0xff and 0xfe never occur in UTF-8, and 0xc3 needs a continuation byte. The length 9 takes
    // in the literal's closing zero, so a zero byte follows 0xc3 instead.
    drawText(frame, std::string_view("\xff\xfe bad \xc3", 9), style, {0, 0});
    EXPECT_TRUE(isValidPremultiplied(frame));
}

TEST(ShapeTest, RoundedRectangleLeavesCornersOpen) {
    Frame frame = Frame::allocate(40, 30);
    fillRoundedRect(frame, {0, 0, 40, 30}, 10, Color{1, 0, 0, 1});
    EXPECT_EQ(frame.pixel(0, 0), 0u);
    EXPECT_EQ(frame.pixel(39, 29), 0u);
    EXPECT_EQ(frame.pixel(20, 0), argb(255, 255, 0, 0));
    EXPECT_EQ(frame.pixel(0, 15), argb(255, 255, 0, 0));
    // Gradient paint: the two ends differ and match the stops.
    Frame shaded = Frame::allocate(40, 10);
    fillRoundedRect(shaded, {0, 0, 40, 10}, 0,
                    LinearGradient{{0, 0}, {40, 0}, {{0.0f, {0, 0, 0, 1}}, {1.0f, {1, 1, 1, 1}}}});
    // The centres of the end pixels lie at 0.5 / 40 and 39.5 / 40 of the run, so their codes come
    // close to 0 and 255 without having to reach them.
    EXPECT_LT(redOf(shaded.pixel(0, 5)), 10);
    EXPECT_GT(redOf(shaded.pixel(39, 5)), 245);
    Frame ring = Frame::allocate(30, 30);
    strokeRoundedRect(ring, {5, 5, 20, 20}, 4, 2, Color{1, 1, 1, 1});
    fillEllipse(ring, {12, 12, 6, 6}, Color{0, 1, 0, 1});
    EXPECT_EQ(ring.pixel(15, 5), argb(255, 255, 255, 255));
    EXPECT_EQ(ring.pixel(15, 15), argb(255, 0, 255, 0));
    // This pixel lies between the stroke along the edge at 5 and the ellipse, whose box runs from
    // 12 to 18.
    EXPECT_EQ(ring.pixel(9, 9), 0u);
}

}  // namespace
}  // namespace glimra::graphics
