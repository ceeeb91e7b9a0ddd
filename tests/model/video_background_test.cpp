/*
 * Checks the built-in backgrounds, exact equality, the test for a custom image and the JSON form,
 * along with cursor highlight settings and canvas orientation texts. The preset list also supplies
 * data: a sample background starts as a copy of one entry, gets image fields, is encoded and is
 * then damaged one key at a time. Decoding is strict, so a missing required key, a value of the
 * wrong kind or an unknown enum text must be refused at its JSON pointer.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/model/video_background.h"
#include "tests/model/json_cases.h"

namespace glimra::model {
namespace {

using testing::withKey;
using testing::withoutKey;
using Style = VideoBackground::BackgroundStyle;

TEST(VideoBackgroundTest, PresetsAreSeventeenDistinctBackgrounds) {
    const auto& presets = VideoBackground::presets();
    // An assertion that ends the test is needed here, because the lines below index up to 16 and
    // would read past a shorter list.
    ASSERT_EQ(presets.size(), 17u);
    EXPECT_EQ(&presets, &VideoBackground::presets()) << "built once";
    EXPECT_EQ(presets[0].first, "None");
    EXPECT_EQ(presets[0].second, VideoBackground{});
    EXPECT_EQ(presets[1].first, "Dark Blue");
    EXPECT_EQ(presets[16].first, "Frosted Warm");
    // Starting j after i compares each pair once, 17 * 16 / 2 = 136 pairs, and never an entry with
    // itself.
    for (size_t i = 0; i < presets.size(); ++i) {
        for (size_t j = i + 1; j < presets.size(); ++j) {
            EXPECT_NE(presets[i].second, presets[j].second) << presets[i].first << " / " << presets[j].first;
            EXPECT_NE(presets[i].first, presets[j].first);
        }
    }
    // Works on a copy, since the list is shared by its callers and handed out as const.
    VideoBackground aurora = presets[10].second;
    EXPECT_EQ(presets[10].first, "Aurora");
    aurora.style = Style::none;
    EXPECT_EQ(aurora, VideoBackground{}) << "Aurora differs from None only in its style";
    EXPECT_EQ(presets[7].second.gradientAngle, 160);
    EXPECT_EQ(presets[16].second.frostedTintColor, "#2E1A1A");
}

TEST(VideoBackgroundTest, EqualityIsExactFieldByField) {
    VideoBackground a, b;
    b.primaryColor = "#1A1A2E";
    EXPECT_NE(a, b) << "colour texts compare by case";
    // Resetting b before a new change leaves just one difference at a time, so each inequality has
    // a single cause.
    b = a;
    // Order counts in the colour list. The check needs the first two default colours to differ, or
    // the swap would change nothing.
    std::swap(b.animatedGradientColors[0], b.animatedGradientColors[1]);
    EXPECT_NE(a, b);
    b = a;
    b.customImageRelativePath = "";
    EXPECT_NE(a, b) << "an empty path differs from none";
    // Both sides get the same NaN, and the path set above is cleared again, so the NaN is the one
    // thing left that can make them unequal.
    a.gradientAngle = b.gradientAngle = std::numeric_limits<double>::quiet_NaN();
    b.customImageRelativePath.reset();
    EXPECT_NE(a, b) << "NaN equals nothing";
}

TEST(VideoBackgroundTest, CustomImageNeedsAVisibleCharacterInThePath) {
    VideoBackground background;
    EXPECT_FALSE(background.hasCustomImage());
    // The last text holds a no-break space and a line separator besides the tab, so a check for
    // ASCII blanks alone would wrongly find an image.
    for (const char* blank : {"", " \n", "\t\u00A0\u2028"}) {
        background.customImageRelativePath = blank;
        EXPECT_FALSE(background.hasCustomImage()) << blank;
    }
    background.customImageRelativePath = " Backgrounds/x.png\n";
    EXPECT_TRUE(background.hasCustomImage()) << "whatever the style and pixel sizes";
}

VideoBackground sampleBackground() {
    VideoBackground background = VideoBackground::presets()[15].second;
    background.style = Style::wallpaper;
    // The path and the original filename are optional; setting both gives the encoded object its
    // two extra keys, 26 instead of 24.
    background.customImageRelativePath = "Backgrounds/ABC/image.png";
    background.customImageOriginalFilename = "Beach Photo.jpeg";
    background.customImagePixelWidth = 3840;
    background.customImagePixelHeight = 2160;
    background.particleStyle = VideoBackground::ParticleOverlayStyle::dust;
    background.animatedGradientDirection = VideoBackground::AnimatedGradientDirection::radial;
    return background;
}

TEST(VideoBackgroundTest, RoundTripsWithAndWithoutAnImage) {
    const VideoBackground withImage = sampleBackground();
    EXPECT_EQ(testing::roundTrip(withImage), withImage);
    const json::Json encoded = toJson(withImage);
    EXPECT_EQ(encoded.size(), 26u);
    // Enums are written as display texts, which need not match the enumerator: dust becomes "Dust
    // Motes".
    EXPECT_EQ(encoded["particleStyle"], "Dust Motes");
    EXPECT_EQ(encoded["style"], "Wallpaper");
    EXPECT_TRUE(encoded["customImagePixelWidth"].is_number_integer());
    EXPECT_EQ(toJson(VideoBackground{}).size(), 24u);
    EXPECT_EQ(testing::roundTrip(VideoBackground{}), VideoBackground{});

    // withKey yields text, so it is parsed again before decoding. The null must read as no path,
    // not as an empty one.
    const auto read =
        json::decodeValue<VideoBackground>(json::Json::parse(withKey(encoded, "customImageRelativePath", nullptr)));
    EXPECT_FALSE(read.customImageRelativePath);
}

TEST(VideoBackgroundTest, RefusesIncompleteOrMistypedBackgrounds) {
    const json::Json encoded = toJson(sampleBackground());
    // The enumerator spellings "dust" and "none" are refused because the display texts are matched
    // exactly. Neither 0 for a boolean nor 1.5 for a pixel count is converted, and the bad colour
    // is reported at its index 1.
    testing::expectDecodeFailures<VideoBackground>({
        {withoutKey(encoded, "frostedNoiseAmount"), "/frostedNoiseAmount"},
        {withKey(encoded, "particleStyle", "dust"), "/particleStyle"},
        {withKey(encoded, "style", "none"), "/style"},
        {withKey(encoded, "customImagePixelWidth", 1.5), "/customImagePixelWidth"},
        {withKey(encoded, "shadowEnabled", 0), "/shadowEnabled"},
        {withKey(encoded, "animatedGradientColors", json::Json::array({"#FFF", 3})), "/animatedGradientColors/1"},
        {withKey(encoded, "customImageOriginalFilename", false), "/customImageOriginalFilename"},
    });
}

TEST(CursorHighlightConfigTest, RoundTripsAndRequiresEveryKey) {
    CursorHighlightConfig config;
    config.enabled = true;
    config.glowColor = "#00ff00";
    EXPECT_EQ(testing::roundTrip(config), config);
    // Spells out the complete default object, so a renamed key or a changed default fails here,
    // even where a round trip would still succeed.
    EXPECT_EQ(toJson(CursorHighlightConfig{}), json::Json::parse(R"({"enabled": false, "glowColor": "#FFDD00",
        "glowRadius": 20, "glowOpacity": 0.4, "clickRippleEnabled": true, "clickRippleColor": "#FFDD00",
        "clickRippleMaxRadius": 40})"));
    testing::expectDecodeFailures<CursorHighlightConfig>({
        {withoutKey(toJson(config), "clickRippleMaxRadius"), "/clickRippleMaxRadius"},
        {withKey(toJson(config), "enabled", "true"), "/enabled"},
    });
}

TEST(CanvasOrientationTest, OnlyLowerCaseWordsDecode) {
    EXPECT_EQ(json::decodeValue<CanvasOrientation>("horizontal"), CanvasOrientation::horizontal);
    EXPECT_EQ(json::decodeValue<CanvasOrientation>("vertical"), CanvasOrientation::vertical);
    // Case matters: "Vertical" with a capital is the text of a layout mode, not of a canvas
    // orientation.
    EXPECT_FALSE(enumFromString<CanvasOrientation>("Vertical"));
    EXPECT_FALSE(enumFromString<CanvasOrientation>("Horizontal"));
}

}  // namespace
}  // namespace glimra::model
