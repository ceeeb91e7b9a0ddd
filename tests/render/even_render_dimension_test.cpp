/*
 * Checks evenRenderDimension with a table: fractions are dropped, odd results step down to even
 * (1919.7 to 1919 to 1918), and the result stays within 2 to 16384, with NaN and both infinities
 * giving 2.
 */
#include <cmath>
#include <utility>

#include <gtest/gtest.h>

#include "Glimra/render/even_render_dimension.h"

namespace glimra::render {
namespace {

TEST(EvenRenderDimensionTest, FloorsHoldsAndEvens) {
    const std::pair<double, double> cases[] = {
        {1919.7, 1918}, {1281.7, 1280}, {607.5, 606}, {956.25, 956}, {1080, 1080},
        {3, 2},         {3.9, 2},       {1.2, 2},     {0, 2},        {-5, 2},
        {20000, 16384}, {40000, 16384}, {NAN, 2},     {INFINITY, 2}, {-INFINITY, 2},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(evenRenderDimension(in), out);
    }
}

}  // namespace
}  // namespace glimra::render
