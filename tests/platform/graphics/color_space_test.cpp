#include "platform/graphics/color_space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::graphics {
namespace {

using namespace fixtures;

TEST(ColorSpaceTest, TransferFunctionKnownValues) {
  EXPECT_FLOAT_EQ(srgbToLinear(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(srgbToLinear(1.0f), 1.0f);
  EXPECT_NEAR(srgbToLinear(0.5f), 0.214041f, 1e-5f);
  EXPECT_NEAR(linearToSrgb(0.18f), 0.461356f, 1e-5f);
  for (float v = 0.0f; v <= 1.0f; v += 1.0f / 1024) {
    EXPECT_NEAR(srgbToLinearFast(v), srgbToLinear(v), 1e-5f) << v;
    EXPECT_NEAR(linearToSrgbFast(v), linearToSrgb(v), 2e-5f) << v;
  }
}

// Decoding then encoding must give back every valid premultiplied pixel, or a neutral adjustment
// would drift colours.
TEST(ColorSpaceTest, EveryPremultipliedPixelRoundTrips) {
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t c = 0; c <= a; ++c) {
      const uint32_t pixel = argb(a, c, a - c, c / 2);
      float premultiplied[4], straight[4];
      uint32_t viaPremultiplied = 0, viaStraight = 0;
      decodePremultiplied(&pixel, premultiplied, 1);
      encodePremultiplied(premultiplied, &viaPremultiplied, 1);
      decodeStraight(&pixel, straight, 1);
      encodeStraight(straight, &viaStraight, 1);
      const uint32_t expected = a == 0 ? 0 : pixel;
      ASSERT_EQ(viaPremultiplied, expected) << "a=" << a << " c=" << c;
      ASSERT_EQ(viaStraight, expected) << "a=" << a << " c=" << c;
    }
  }
}

TEST(ColorSpaceTest, EncodingSaturatesAndGuardsNonFiniteValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float rgba[4];
    uint32_t straight;
  } cases[] = {
      {{2.0f, -1.0f, 0.5f, 1.0f}, argb(255, 255, 0, codeOf(0.5f))},
      {{inf, -inf, nan, 1.0f}, argb(255, 255, 0, 0)},
      {{1.0f, 1.0f, 1.0f, nan}, 0},
      {{1.0f, 1.0f, 1.0f, -inf}, 0},
      {{1.0f, 1.0f, 1.0f, inf}, argb(255, 255, 255, 255)},
      {{1.0f, 0.0f, 0.0f, 0.5f}, argb(128, 128, 0, 0)},
  };
  for (const Case& c : cases) {
    uint32_t out = 1;
    encodeStraight(c.rgba, &out, 1);
    EXPECT_EQ(out, c.straight) << std::hex << out;
  }
  // Premultiplied colour above alpha (super-white) saturates at alpha; NaN alpha is transparent.
  const float superWhite[4] = {3.0f, 0.25f, nan, 0.5f};
  uint32_t out = 0;
  encodePremultiplied(superWhite, &out, 1);
  EXPECT_EQ(out, argb(128, 128, static_cast<uint32_t>(linearToSrgb(0.5f) * 128 + 0.5f), 0));
  const float nanAlpha[4] = {0.5f, 0.5f, 0.5f, nan};
  encodePremultiplied(nanAlpha, &out, 1);
  EXPECT_EQ(out, 0u);
}

}  // namespace
}  // namespace glimra::graphics
