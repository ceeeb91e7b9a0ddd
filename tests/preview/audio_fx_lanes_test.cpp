#include <cmath>

#include <gtest/gtest.h>

#include "Glimra/preview/audio_fx_lanes.h"

namespace glimra::preview::lanes {
namespace {

// Over the levels and gain changes the chain meets: every power of two boundary, the mantissa's
// switch at √2, and both signs of rounding in the power.
TEST(AudioFXLanesTest, LogarithmAndPowerStayWithinAFewUnitsOfTheLibrary) {
    double worstLog = 0, worstPower = 0;
    for (float x = 1e-6f; x < 64; x *= 1.0137f) {
        const Float4 in{x, std::nextafter(x, 0.0f), x * 1.41421356f, x * 0.7071f};
        const Float4 out = log2Positive(in);
        for (int k = 0; k < 4; ++k)
            worstLog = std::max(worstLog, std::fabs(out[k] - std::log2(double(in[k]))));
    }
    for (float x = -125.5f; x < 20; x += 0.0371f) {
        const Float4 in{x, -x * 0.01f, x * 0.5f, std::round(x) + 0.5f};
        const Float4 out = exp2Bounded(in);
        for (int k = 0; k < 4; ++k) {
            const double exact = std::exp2(double(in[k]));
            worstPower = std::max(worstPower, std::fabs(out[k] - exact) / exact);
        }
    }
    EXPECT_LT(worstLog, 1e-6);
    EXPECT_LT(worstPower, 5e-7);
    EXPECT_EQ(exp2Bounded(Float4{0, 0, 0, 0})[0], 1.0f) << "no gain change is exactly unity";
    EXPECT_EQ(exp2Bounded(Float4{-1000, 0, 0, 0})[0], std::exp2(-126.0f)) << "far below stays a normal float";
}

}  // namespace
}  // namespace glimra::preview::lanes
