/*
 * Pins the strings under which canvas formats are stored, the pixel size of several of them, and
 * the JSON form of the canvas background. Backgrounds are encoded, checked member by member, then
 * decoded again and compared as values. The refusal test starts from a good encoding, spoils one
 * member per case and expects the failure to carry that member's path.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/model/canvas_format.h"
#include "tests/model/json_cases.h"

namespace glimra::model {
namespace {

TEST(CanvasFormatTest, RawValuesAreCaseNamesAndTitlesOnlyForDisplay) {
    // Lookup is case-sensitive, so a different capitalisation finds nothing.
    EXPECT_FALSE(enumFromString<CanvasFormat>("YouTube"));
    EXPECT_EQ(enumFromString<CanvasFormat>("youtube"), CanvasFormat::youtube);
    EXPECT_EQ(std::size(EnumStrings<CanvasFormat>::kTable), 10u);
    for (const CanvasFormat format :
         {CanvasFormat::appStorePreview67, CanvasFormat::appStorePreview61, CanvasFormat::appStorePreview55}) {
        // size() counts bytes, so 14 holds only while the inch mark is the plain one-byte quote; a
        // typographic one takes three bytes in UTF-8.
        const std::string_view name = displayName(format);
        EXPECT_EQ(name.size(), 14u);
        EXPECT_EQ(name.back(), '"');
    }
    EXPECT_EQ(displayName(CanvasFormat::tiktok), "TikTok / Reel");
    EXPECT_EQ(pixelSize(CanvasFormat::appStorePreviewIPad), (Size{2048, 2732}));
    EXPECT_EQ(pixelSize(CanvasFormat::appStorePreview61), (Size{886, 1920}));
    EXPECT_EQ(pixelSize(CanvasFormat::appStorePreview55), (Size{1080, 1920}));
    EXPECT_EQ(pixelSize(CanvasFormat::twitter), (Size{1080, 1080}));
    EXPECT_EQ(pixelSize(CanvasFormat::youtube), (Size{1920, 1080}));
}

TEST(CanvasBackgroundTest, DefaultEncodesThirteenMembersAndRoundTrips) {
    const json::Json encoded = toJson(CanvasBackground{});
    EXPECT_EQ(encoded.size(), 13u);
    EXPECT_EQ(encoded["style"], "Gradient");
    EXPECT_EQ(encoded["animatedGradientSpeed"], "Medium");
    EXPECT_EQ(encoded["animatedGradientDirection"], "Circular");
    EXPECT_EQ(encoded["shadowOpacity"].dump(), "0.5");
    EXPECT_EQ(testing::roundTrip(CanvasBackground{}), CanvasBackground{});

    CanvasBackground blurred;
    blurred.style = CanvasBackground::Style::blurred;
    blurred.shadowOpacity = 0.3f;
    blurred.primaryColor = "#0A0A0A";
    EXPECT_EQ(toJson(blurred)["style"], "Blurred Video");
    // 0.3f widened to double prints as 0.30000001192092896, so this text shows that the short
    // decimal of the float is written.
    EXPECT_EQ(toJson(blurred)["shadowOpacity"].dump(), "0.3");
    EXPECT_EQ(testing::roundTrip(blurred), blurred);
    EXPECT_NE(blurred.primaryColor, CanvasBackground{}.primaryColor) << "colours compare by their text";
}

TEST(CanvasBackgroundTest, RefusesMissingMembersAndTitlesThatAreNoRawValue) {
    const json::Json encoded = toJson(CanvasBackground{});
    // 1e300 is a valid JSON number but lies beyond the float range of about 3.4e38, so it must be
    // refused. "blurred" fails because the stored string is "Blurred Video".
    testing::expectDecodeFailures<CanvasBackground>({
        {testing::withKey(encoded, "style", "blurred"), "/style"},
        {testing::withoutKey(encoded, "blurredSource"), "/blurredSource"},
        {testing::withoutKey(encoded, "shadowOpacity"), "/shadowOpacity"},
        {testing::withKey(encoded, "shadowOpacity", 1e300), "/shadowOpacity"},
        {testing::withKey(encoded, "animatedGradientColors", "#FFFFFF"), "/animatedGradientColors"},
    });
}

}  // namespace
}  // namespace glimra::model
