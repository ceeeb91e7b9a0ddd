#include <memory>

#include <gtest/gtest.h>

#include "Glimra/render/export_background_layers.h"
#include "tests/render/compositor_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::render {
namespace {

using testpixels::distance;

std::shared_ptr<composition::Composition> compositionOf(const std::string& path, double seconds) {
    auto built = std::make_shared<composition::Composition>();
    const auto track = built->addTrack(composition::MediaType::Video);
    EXPECT_TRUE(built->insertTimeRange(*track, path, -1, {MediaTime::zero(), MediaTime::fromSeconds(seconds)},
                                       MediaTime::zero()));
    built->track(*track)->naturalSize = {160, 120};
    return built;
}

TEST(ExportBackgroundLayersTest, TheStillCoversTheOutputCentredWithItsEdgesKept) {
    const auto path = glimra::testing::standardClip(glimra::testing::StandardClip::BarsAndTone).string();
    // A landscape picture (decoded at 60 x 45) in a portrait output: scaled until it is as high as
    // the output, and its centre columns are kept, so bars 2 to 5 show and the outer ones are cut
    // equally on both sides.
    const auto portrait = makeBlurredFrameImage(compositionOf(path, 1), MediaTime::fromSeconds(0.5), 1, 60, 80);
    ASSERT_TRUE(portrait) << portrait.error().message;
    ASSERT_EQ(portrait->width(), 60);
    ASSERT_EQ(portrait->height(), 80);
    EXPECT_LT(distance(portrait->pixel(10, 30), glimra::testing::barColour(2)), 40)
        << std::hex << portrait->pixel(10, 30);
    EXPECT_LT(distance(portrait->pixel(49, 30), glimra::testing::barColour(5)), 40)
        << std::hex << portrait->pixel(49, 30);
    // Every row is kept: the strip under the bars stays at the bottom.
    EXPECT_GT(distance(portrait->pixel(30, 79), portrait->pixel(30, 10)), 40);

    // A heavy blur mixes neighbouring bars, and the edge pixels extend outwards: the rim stays as
    // opaque and as bright as the picture.
    const auto blurred = makeBlurredFrameImage(compositionOf(path, 1), MediaTime::fromSeconds(0.5), 6, 160, 120);
    ASSERT_TRUE(blurred);
    const int boundary = (glimra::testing::barCentreX(0, 160) + glimra::testing::barCentreX(1, 160)) / 2;
    EXPECT_GT(distance(blurred->pixel(boundary, 40), glimra::testing::barColour(0)), 20);
    EXPECT_GT(distance(blurred->pixel(boundary, 40), glimra::testing::barColour(1)), 20);
    EXPECT_EQ(testpixels::alphaOf(blurred->pixel(0, 0)), 255);
    EXPECT_LT(distance(blurred->pixel(0, 0), glimra::testing::barColour(0)), 40) << std::hex << blurred->pixel(0, 0);
}

TEST(ExportBackgroundLayersTest, FailuresKeepTheGeneratorsErrorOrSayNoFrameWasRendered) {
    const auto path = glimra::testing::standardClip(glimra::testing::StandardClip::BarsAndTone).string();
    const auto noSize = makeBlurredFrameImage(compositionOf(path, 1), MediaTime::fromSeconds(0.5), 30, 0, 100);
    ASSERT_FALSE(noSize);
    EXPECT_EQ(noSize.error().code.category().name(), std::string("VideoBackgroundRenderer"));
    EXPECT_EQ(noSize.error().code.value(), -1);
    EXPECT_EQ(noSize.error().message, "Failed to render blurred frame");

    const auto missing = glimra::testing::makeTempFolder("blur") / "missing.mov";
    const auto unreadable =
        makeBlurredFrameImage(compositionOf(missing.string(), 1), MediaTime::fromSeconds(0.5), 30, 100, 100);
    ASSERT_FALSE(unreadable);
    EXPECT_NE(unreadable.error().code.category().name(), std::string("VideoBackgroundRenderer"))
        << "the generator's own error is passed on";
}

}  // namespace
}  // namespace glimra::render
