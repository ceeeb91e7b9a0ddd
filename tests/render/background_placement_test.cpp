// The video inset on a background: where it goes at every canvas size, and a frame placed there
// looking the same, corners and shadow included, whatever the size it is drawn at.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/render/background_placement.h"
#include "Glimra/render/shadow_style.h"
#include "tests/export/picture_grid.h"
#include "tests/render/compositor_fixtures.h"

namespace glimra::render {
namespace {

using namespace testpixels;
using Style = model::VideoBackground::BackgroundStyle;

model::VideoBackground solidBackground(double inset, double radius) {
    model::VideoBackground background;
    background.style = Style::solid;
    background.primaryColor = "#2060C0";
    background.insetPercent = inset;
    background.cornerRadius = radius;
    background.shadowEnabled = true;
    background.shadowRadius = 30;
    background.shadowOpacity = 0.8;
    return background;
}

TEST(BackgroundPlacementTest, TheInsetAndItsCornersAreSharesOfTheCanvas) {
    struct Case {
        const char* name;
        model::VideoBackground background;
        model::Size canvas;
        model::Rect videoRect;
        double bgCR;
        BackgroundContent content;
    };
    model::VideoBackground none = solidBackground(0.1, 24);
    none.style = Style::none;
    const Case cases[] = {
        {"1080p", solidBackground(0.05, 24), {1920, 1080}, {{54, 54}, {1812, 972}}, 24, {{{54, 54}, {1812, 972}}, 24}},
        {"720p: a third less",
         solidBackground(0.05, 24),
         {1280, 720},
         {{36, 36}, {1208, 648}},
         16,
         {{{36, 36}, {1208, 648}}, 16}},
        {"vertical",
         solidBackground(0.05, 24),
         {1080, 1920},
         {{54, 54}, {972, 1812}},
         24,
         {{{54, 54}, {972, 1812}}, 24}},
        {"no inset", solidBackground(0, 24), {1920, 1080}, {{0, 0}, {1920, 1080}}, 0, {{{0, 0}, {1920, 1080}}, 0}},
        {"no style", none, {1920, 1080}, {{108, 108}, {1704, 864}}, 24, {{{0, 0}, {1920, 1080}}, 0}},
        {"an inset that leaves nothing",
         solidBackground(0.5, 24),
         {1080, 1080},
         {{540, 540}, {0, 0}},
         24,
         {{{0, 0}, {1080, 1080}}, 0}},
        {"a radius beyond the inset's half",
         solidBackground(0.45, 400),
         {1080, 1080},
         {{486, 486}, {108, 108}},
         400,
         {{{486, 486}, {108, 108}}, 54}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BackgroundInset inset = backgroundInset(c.background, c.canvas);
        EXPECT_EQ(inset.videoRect, c.videoRect);
        EXPECT_DOUBLE_EQ(inset.bgCR, c.bgCR);
        EXPECT_EQ(backgroundContent(c.background, c.canvas), c.content);
    }
}

// The frame that goes on the background: white, with a red block in its upper left quarter.
graphics::Frame picture(int width, int height) {
    graphics::Frame frame = solid(width, height, kWhite);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x)
            frame.row(y)[x] = kRed;
    return frame;
}

graphics::Frame placed(const model::VideoBackground& background, int width, int height) {
    const composition::FrameFilterHandler place = placedOnBackground(background, {}, {double(width), double(height)});
    return place(picture(width, height), MediaTime::fromSeconds(1));
}

// Large corners and a strong shadow: drawn in raw pixels, they would be another share of a small
// canvas than of a large one.
TEST(BackgroundPlacementTest, AFramePlacedOnABackgroundLooksTheSameAtEverySize) {
    const model::VideoBackground background = solidBackground(0.08, 120);
    const graphics::Frame large = placed(background, 480, 270);
    const graphics::Frame small = placed(background, 160, 90);
    ASSERT_TRUE(large);
    ASSERT_TRUE(small);
    EXPECT_LT(exporter::testing::meanCellDifference(large, small, 16), 6.0);
    EXPECT_EQ(exporter::testing::differingCells(large, small, 16, 40), 0.0);

    // The corners are cut to the background and the shadow falls below the inset: darker under the
    // inset's bottom edge than beside its top edge, at the same distance.
    const BackgroundInset inset = backgroundInset(background, {480, 270});
    const model::Rect& r = inset.videoRect;
    const int x = int(r.minX() + r.size.width / 2);
    const uint32_t below = large.pixel(x, int(r.maxY()) + 4), above = large.pixel(x, int(r.minY()) - 4);
    EXPECT_LT(blueOf(below) + 20, blueOf(above));
    // Without the background's shadow the same places show the background itself.
    model::VideoBackground flat = background;
    flat.shadowEnabled = false;
    const graphics::Frame unshadowed = placed(flat, 480, 270);
    EXPECT_EQ(unshadowed.pixel(x, int(r.maxY()) + 4), 0xFF2060C0u);
    EXPECT_EQ(unshadowed.pixel(int(r.minX()) + 1, int(r.minY()) + 1), 0xFF2060C0u);
    EXPECT_EQ(unshadowed.pixel(int(r.minX()) + 30, int(r.minY()) + 30), kRed);
}

}  // namespace
}  // namespace glimra::render
