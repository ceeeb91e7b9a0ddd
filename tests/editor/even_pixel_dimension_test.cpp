/*
 * Table test of evenPixelDimension: a value is rounded to the nearest integer, held within 2 to
 * 16384, and made even by going up, so 16383.2 becomes 16383 and then 16384.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/editor/even_pixel_dimension.h"

namespace glimra::editor {
namespace {

TEST(EvenPixelDimensionTest, RoundsClampsAndEvens) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct Case {
        double value;
        // Infinities and NaN give 2, while a huge finite value such as 1e300 gives 16384.
        int expected;
    } cases[] = {
        {720.0, 720},   {719.5, 720},   {720.4, 720},     {721.0, 722},
        {720.5, 722},  // 720.5 rounds away to 721
        {1.2, 2},       {0, 2},         {-3.7, 2},        {-kInf, 2},
        {kInf, 2},      {20000, 16384}, {16383.2, 16384}, {std::numeric_limits<double>::quiet_NaN(), 2},
        {1e300, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(evenPixelDimension(c.value), c.expected);
    }
}

}  // namespace
}  // namespace glimra::editor
