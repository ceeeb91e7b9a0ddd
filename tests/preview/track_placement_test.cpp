/*
 * Checks how a stored picture is oriented, scaled and centred on a target, and how numbers, rects,
 * sizes and seconds are printed for diagnostics. Placements are compared with hand-worked matrices
 * within a tolerance. Where the input gives no usable scale, exact equality is asked for instead,
 * because the preferred transform must then come back untouched.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/preview/track_placement.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::preview {
namespace {

using media::AffineTransform;
using testing::expectTransformNear;
using testing::makeComposition;
using testing::quarterTurn;

TEST(TrackPlacement, OrientedSizeFollowsThePreferredTransform) {
    EXPECT_EQ(orientedSize({1920, 1080}, {}), (model::Size{1920, 1080}));
    // A quarter turn swaps the sides: the stored 1920 x 1080 picture is seen as 1080 x 1920.
    EXPECT_EQ(orientedSize({1920, 1080}, quarterTurn(1080)), (model::Size{1080, 1920}));
    EXPECT_EQ(orientedSize({1920, 1080}, {-1, 0, 0, 1, 1920, 0}), (model::Size{1920, 1080}));  // mirrored
    // A transform that collapses a side leaves the stored size.
    EXPECT_EQ(orientedSize({1920, 1080}, {0, 0, 0, 0, 0, 0}), (model::Size{1920, 1080}));
    // NaN makes every ordered comparison false, so a plain "side <= 0" test would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(orientedSize({1920, 1080}, {nan, 0, 0, 1, 0, 0}), (model::Size{1920, 1080}));
}

TEST(TrackPlacement, TrackTransformFillsTheTargetCentred) {
    const AffineTransform turned = quarterTurn(1080);
    struct Case {
        const char* name;
        testing::TrackSpec track;
        model::Size target;
        AffineTransform expected;
    } cases[] = {
        {"same size", {1920, 1080}, {1920, 1080}, {}},
        {"landscape into portrait",
         {1920, 1080},
         {1080, 1920},
         {16.0 / 9, 0, 0, 16.0 / 9, (1080 - 1920 * 16.0 / 9) / 2, 0}},
        {"turned track upright", {1920, 1080, 10, turned}, {1080, 1920}, turned},
        {"half size", {1920, 1080}, {960, 540}, {0.5, 0, 0, 0.5, 0, 0}},
        {"zero size", {0, 0}, {1280, 720}, {}},
    };
    // Filling takes the larger of the two ratios. Landscape into portrait has 1080 / 1920 = 0.5625
    // and 1920 / 1080 = 1.778, so the width grows to 3413.3 and x starts at (1080 - 3413.3) / 2 =
    // -1166.7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const composition::Composition composition = makeComposition({c.track});
        expectTransformNear(trackTransform(composition.tracks()[0], c.target), c.expected, 1e-3);
    }
}

TEST(TrackPlacement, FitPlacesTheWholePictureInsideTheRect) {
    // 1920 x 1080 into (0, 0, 960, 1080): half size at (0, 270).
    expectTransformNear(fitTransform({}, {1920, 1080}, {{0, 0}, {960, 1080}}), {0.5, 0, 0, 0.5, 0, 270});
    // Fill of the same covers the rect and overflows across.
    expectTransformNear(fillTransform({}, {1920, 1080}, {{0, 0}, {960, 1080}}), {1, 0, 0, 1, -480, 0});
    // A rect 1 pixel wide (or narrower) leaves P for fit; fill scales as usual.
    const AffineTransform p{1, 0, 0, 1, 7, 9};
    EXPECT_EQ(fitTransform(p, {1920, 1080}, {{10, 10}, {1, 500}}), p);
    // The height decides: 500 / 1080 = 0.463 gives a width of 888.9, and centring that on 1 pixel
    // puts x at 10 - 443.9 = -433.9.
    expectTransformNear(fillTransform(p, {1920, 1080}, {{10, 10}, {1, 500}}),
                        scaledAndMoved(p, 500.0 / 1080, 10 + (1 - 1920 * 500.0 / 1080) * 0.5, 10));
    // A zero oriented side or a non-finite rect leaves P.
    EXPECT_EQ(fitTransform(p, {0, 1080}, {{0, 0}, {100, 100}}), p);
    EXPECT_EQ(fillTransform(p, {1920, 0}, {{0, 0}, {100, 100}}), p);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(fillTransform(p, {1920, 1080}, {{inf, 0}, {100, 100}}), p);
}

TEST(PreviewDiagnostics, NumbersPrintShortestWithAFractionalDigit) {
    EXPECT_EQ(formatNumber(28.8), "28.8");
    EXPECT_EQ(formatNumber(0), "0.0");
    EXPECT_EQ(formatNumber(1280), "1280.0");
    EXPECT_EQ(formatNumber(197.55), "197.55");
    EXPECT_EQ(formatNumber(0.1 + 0.2), "0.30000000000000004");  // reads back to the same double
    EXPECT_EQ(formatRect({{0, 38.4}, {1280, 0.5}}), "(0.0, 38.4, 1280.0, 0.5)");
    EXPECT_EQ(formatSize({1080, 1920}), "(1080.0, 1920.0)");
    // The nearest double to 2.005 lies just below it, so two decimals round down.
    EXPECT_EQ(formatSeconds(2.005), "2.00");  // "%.2f"
}

}  // namespace
}  // namespace glimra::preview
