#pragma once

#include <gtest/gtest.h>

#include "Glimra/model/geometry.h"

namespace glimra::smart_canvas::testing {

// Canvas rectangles agree to a hundredth of a pixel.
inline void expectRect(const model::Rect& actual, const model::Rect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 0.01);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 0.01);
    EXPECT_NEAR(actual.size.width, expected.size.width, 0.01);
    EXPECT_NEAR(actual.size.height, expected.size.height, 0.01);
}

}  // namespace glimra::smart_canvas::testing
