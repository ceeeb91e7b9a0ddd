/*
 * Pins the stored JSON of caption styles, segments and words. Values are encoded, decoded and
 * compared, which proves something only if equality looks at the members; separate checks show
 * that it does for letter spacing and confidence. The failure tests copy a good document, remove
 * or change one key, and expect decoding to fail at the JSON pointer of that key.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/model/caption_segment.h"
#include "Glimra/model/caption_style.h"
#include "tests/model/json_round_trip.h"

namespace glimra::model {
namespace {

using Config = CaptionStyleConfig;
using testing::expectDecodeFailsAt;
using testing::roundTrip;

// Dereferencing the parse result requires the literal to be a well-formed UUID.
const Uuid kId = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

TEST(CaptionStyleConfigTest, TheDefaultStyleIsWrittenWithItsTwoOptionalColours) {
    // Three further optional colours are unset by default and leave no key at all, not even a
    // null.
    EXPECT_EQ(toJson(Config{}), json::Json::parse(R"({
        "fontName": "SF Pro Display", "fontSize": 48.0, "fontWeight": "bold", "textColor": "#FFFFFF",
        "strokeColor": "#000000", "strokeWidth": 2.0, "shadowColor": "#000000", "shadowRadius": 4.0,
        "shadowOffset": [0.0, 2.0], "backgroundPadding": [0.0, 0.0], "backgroundCornerRadius": 8.0,
        "position": "bottomCenter", "verticalOffset": 0.1, "maxWidth": 0.85, "animation": "fadeIn",
        "highlightCurrentWord": false, "allCaps": false, "lineSpacing": 4.0, "letterSpacing": 0.0,
        "rotation": 0.0})"));
    EXPECT_EQ(roundTrip(Config{}), Config{});

    // Turns the optional colours round against the default: the two that are set get cleared and
    // the three that are unset get text. With the default's round trip, each is thus covered both
    // present and absent.
    Config full;
    full.fontWeight = Config::FontWeight::semibold;
    full.strokeColor.reset();
    full.shadowColor.reset();
    full.backgroundColor = "#00000080";
    full.backgroundPadding = {12, 6};
    full.position = Config::CaptionPosition::topCenter;
    full.animation = Config::CaptionAnimation::wordReveal;
    full.highlightCurrentWord = true;
    full.highlightColor = "#FFD400";
    full.activeWordBackgroundColor = "#222";
    full.allCaps = true;
    full.letterSpacing = 1.5;
    full.rotation = -3;
    const json::Json written = toJson(full);
    EXPECT_FALSE(written.contains("strokeColor"));
    EXPECT_FALSE(written.contains("shadowColor"));
    EXPECT_EQ(roundTrip(full), full);

    Config spaced;
    spaced.letterSpacing = 0.5;
    EXPECT_NE(spaced, Config{});
}

TEST(CaptionStyleConfigTest, RefusesMissingKeysAndNamesThatAreNotStored) {
    const json::Json good = toJson(Config{});
    for (const auto& [key, value] : good.items()) {
        // For these two a missing key means "no colour" and is no error. The other optional
        // colours are not in the default's JSON, so the loop does not meet them.
        if (key == "strokeColor" || key == "shadowColor")
            continue;
        // Erasing from a copy leaves the document being iterated intact and keeps each case down
        // to one missing key.
        json::Json missing = good;
        missing.erase(key);
        expectDecodeFailsAt<Config>(missing, "/" + key);
    }
    // An explicit null reads like a missing key. Writing the value back omits the key, so a null
    // does not survive a round trip.
    json::Json nulls = good;
    for (const char* key :
         {"strokeColor", "shadowColor", "backgroundColor", "highlightColor", "activeWordBackgroundColor"}) {
        nulls[key] = nullptr;
    }
    const Config read = json::decodeValue<Config>(nulls);
    EXPECT_FALSE(read.strokeColor || read.shadowColor || read.backgroundColor || read.highlightColor ||
                 read.activeWordBackgroundColor);
    EXPECT_FALSE(toJson(read).contains("highlightColor"));

    // The names are near misses in case or length, and 0 is not accepted as a boolean. An optional
    // colour may be absent, but one that is present must be text, so a number fails.
    const struct {
        const char* key;
        json::Json value;
    } wrong[] = {
        {"fontWeight", "Bold"}, {"position", "bottom"}, {"animation", "FadeIn"},      {"allCaps", 0},
        {"shadowOffset", 2},    {"fontSize", "48"},     {"highlightColor", 16777215},
    };
    for (const auto& c : wrong) {
        json::Json changed = good;
        changed[c.key] = c.value;
        expectDecodeFailsAt<Config>(changed, std::string("/") + c.key);
    }
}

TEST(CaptionStyleTest, NamesAreTheStoredStrings) {
    // The stored string can differ from the case name: neon is stored as "Neon Glow", and "neon"
    // itself is refused.
    EXPECT_EQ(enumFromString<CaptionStyle>("Neon Glow"), CaptionStyle::neon);
    EXPECT_EQ(enumFromString<CaptionStyle>("neon"), std::nullopt);
    EXPECT_EQ(std::size(EnumStrings<CaptionStyle>::kTable), 13u);
    // Index 12 is the last of the 13 entries, so this pins the end of the table as well as its
    // length.
    EXPECT_EQ(EnumStrings<CaptionStyle>::kTable[12].second, "Captions Minimal");
    EXPECT_EQ(enumFromString<Config::CaptionAnimation>("wordReveal"), Config::CaptionAnimation::wordReveal);
    EXPECT_EQ(std::size(EnumStrings<Config::CaptionAnimation>::kTable), 13u);
    EXPECT_EQ(enumFromString<Config::FontWeight>("semibold"), Config::FontWeight::semibold);
}

TEST(CaptionSegmentTest, RoundTripsAndRequiresEveryKey) {
    const CaptionSegment segment{.id = kId,
                                 .text = "Grüße, world",
                                 .startTime = 1,
                                 .endTime = 2.5,
                                 .words = {{.text = "Grüße", .startTime = 1, .endTime = 1.4, .confidence = 0.93f},
                                           {.text = "world", .startTime = 1.4, .endTime = 2.5, .confidence = 1}}};
    EXPECT_EQ(roundTrip(segment), segment);
    // 0.93f widened to double is about 0.93000000715, so the text "0.93" shows that the float's
    // short decimal is written.
    EXPECT_EQ(toJson(segment)["words"][0]["confidence"].dump(), "0.93");

    const json::Json good = toJson(segment);
    for (const auto& [key, value] : good.items()) {
        json::Json missing = good;
        missing.erase(key);
        expectDecodeFailsAt<CaptionSegment>(missing, "/" + key);
    }
    // The failure path includes the index of the word: without "text" in the second word, decoding
    // fails at /words/1/text.
    for (const auto& [key, value] : good["words"][1].items()) {
        json::Json missing = good;
        missing["words"][1].erase(key);
        expectDecodeFailsAt<CaptionSegment>(missing, "/words/1/" + key);
    }
    // An empty array is a valid value, whereas leaving out the key is refused above.
    json::Json noWords = good;
    noWords["words"] = json::Json::array();
    EXPECT_TRUE(json::decodeValue<CaptionSegment>(noWords).words.empty());

    CaptionWord word = segment.words[0];
    CaptionWord surer = word;
    surer.confidence = 0.94f;
    EXPECT_NE(word, surer);
    // JSON has no number for infinity, so encoding to text has to report failure here.
    word.endTime = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(json::encode(toJson(word)));
}

}  // namespace
}  // namespace glimra::model
