/*
 * Checks the panel geometry helpers on plain numbers, without drawing anything. Usable input must
 * give an exact or nearly exact result, while degenerate input (zero, negative or non-finite
 * sizes) must give a zero radius or an empty Rect.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/render/panel_geometry.h"

namespace glimra::render {
namespace {

using model::Rect;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PanelGeometry, CornerRadiusFitsItsPanel) {
    struct Case {
        double radius;
        Rect rect;
        // The limit is half the shorter side: 50 on a 100 by 60 panel becomes 30. An infinite
        // radius gives 0, not that limit.
        double expected;
    } cases[] = {
        {24, {{0, 0}, {100, 60}}, 24},  {50, {{0, 0}, {100, 60}}, 30},  {-5, {{0, 0}, {100, 60}}, 0},
        {kNaN, {{0, 0}, {100, 60}}, 0}, {kInf, {{0, 0}, {100, 60}}, 0}, {24, {{0, 0}, {0, 60}}, 0},
        {24, {{0, 0}, {100, -60}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        EXPECT_EQ(clampedCornerRadius(c.radius, c.rect), c.expected);
    }
}

// Compares by field with a tolerance, because decimals such as 43.2 have no exact binary form.
void expectNear(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9);
}

TEST(PanelGeometry, AspectFitCentresTheLargestRectOfTheSizesShape) {
    // Width limits the fit: 577.6 * 1080 / 1920 = 324.9 high, and half the spare height, 154.35,
    // moves y from 43.2 to 197.55.
    expectNear(aspectFitRect({1920, 1080}, {{43.2, 43.2}, {577.6, 633.6}}), {{43.2, 197.55}, {577.6, 324.9}});
    // Here height limits: 1080 * 1080 / 1920 = 607.5 wide. These values are exact in binary, so
    // plain equality holds.
    EXPECT_EQ(aspectFitRect({1080, 1920}, {{0, 0}, {1920, 1080}}), (Rect{{656.25, 0}, {607.5, 1080}}));
    for (const model::Size bad : {model::Size{0, 1080}, model::Size{1920, -1}, model::Size{kNaN, 10}})
        EXPECT_EQ(aspectFitRect(bad, {{0, 0}, {100, 100}}), Rect{});
    EXPECT_EQ(aspectFitRect({1920, 1080}, {{10, 10}, {0, 100}}), Rect{});
}

TEST(PanelGeometry, ValidIntersectionKeepsThePartInsideTheBounds) {
    const Rect bounds{{0, 0}, {1280, 720}};
    struct Case {
        Rect rect;
        // An empty Rect here means rejected; an infinite width is rejected too, not cut to the
        // bounds.
        Rect expected;
    } cases[] = {
        {{{100, 100}, {200, 100}}, {{100, 100}, {200, 100}}},
        {{{1200, 600}, {200, 200}}, {{1200, 600}, {80, 120}}},   // cut at the canvas edge
        {{{300, 200}, {-200, -100}}, {{100, 100}, {200, 100}}},  // standardised first
        {{{100, 100}, {0.5, 100}}, {}},                          // too thin
        {{{1279.6, 100}, {10, 10}}, {}},                         // only 0.4 inside
        {{{2000, 100}, {10, 10}}, {}},                           // outside
        {{{kNaN, 0}, {10, 10}}, {}},
        {{{0, 0}, {kInf, 10}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect.origin.x);
        EXPECT_EQ(validIntersectionRect(c.rect, bounds), c.expected);
    }
}

}  // namespace
}  // namespace glimra::render
