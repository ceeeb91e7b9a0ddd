/*
 * Checks that text overlays keep their values through JSON and that faulty documents fail at the
 * path of the offending key. The first test pairs the rows of the animation and alignment tables.
 * The second fixes the written form literally, then damages copies of it one change at a time.
 */
#include <gtest/gtest.h>

#include "Glimra/model/text_overlay.h"
#include "tests/model/json_round_trip.h"

namespace glimra::model {
namespace {

using testing::expectDecodeFailsAt;
using testing::roundTrip;

TEST(TextOverlayTest, RoundTripsEveryAnimationAndAlignment) {
    for (const auto& [animation, animationName] : EnumStrings<TextAnimation>::kTable) {
        for (const auto& [alignment, alignmentName] : EnumStrings<TextAlignmentType>::kTable) {
            TextOverlay overlay{.text = "Chapter 2 — Ä", .startTime = 4, .duration = 2.5, .position = {0.5, 0.9}};
            overlay.animation = animation;
            overlay.style.alignment = alignment;
            // Left-aligned overlays go without a background colour and the rest carry one, so the
            // same loops cover both states of the optional field.
            overlay.style.backgroundColor =
                alignment == TextAlignmentType::left ? std::nullopt : std::optional<std::string>("#112233");
            EXPECT_EQ(roundTrip(overlay), overlay) << animationName << " " << alignmentName;
        }
    }
}

TEST(TextOverlayTest, TheBackgroundColourIsTheOnlyOptionalKey) {
    const TextOverlay overlay{.id = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301"),
                              .text = "Hi",
                              .startTime = 1,
                              .duration = 3,
                              .position = {0.25, 0.75},
                              .animation = TextAnimation::fadeInOut};
    const json::Json written = toJson(overlay);
    // The style has no "backgroundColor" here: an unset colour is left out, not written as null.
    EXPECT_EQ(written, json::Json::parse(R"({
        "id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "text": "Hi", "startTime": 1.0, "duration": 3.0,
        "position": [0.25, 0.75], "animation": "Fade In/Out",
        "style": {"fontName": "SF Pro Bold", "fontSize": 48.0, "textColor": "#FFFFFF", "backgroundOpacity": 0.7,
                  "alignment": "center", "shadow": true, "shadowColor": "#000000", "shadowRadius": 4.0,
                  "outline": false, "outlineColor": "#000000", "outlineWidth": 2.0, "padding": 12.0,
                  "cornerRadius": 8.0}})"));

    json::Json nullBackground = written;
    nullBackground["style"]["backgroundColor"] = nullptr;
    // Null is read like a missing key, so it disappears when the overlay is written again.
    EXPECT_EQ(toJson(json::decodeValue<TextOverlay>(nullBackground)), written);

    for (const auto& [key, value] : written.items()) {
        json::Json missing = written;
        missing.erase(key);
        expectDecodeFailsAt<TextOverlay>(missing, "/" + key);  // no default style either
    }
    // Style keys are required even where the style has a default for them, such as the padding of
    // 12.
    for (const auto& [key, value] : written["style"].items()) {
        json::Json missing = written;
        missing["style"].erase(key);
        expectDecodeFailsAt<TextOverlay>(missing, "/style/" + key);
    }
    const struct {
        const char* key;
        json::Json value;
    } wrong[] = {{"animation", "fade in"}, {"animation", "fadeIn"}, {"position", 0.5}, {"duration", true}};
    for (const auto& c : wrong) {
        json::Json changed = written;
        changed[c.key] = c.value;
        expectDecodeFailsAt<TextOverlay>(changed, std::string("/") + c.key);
    }
    json::Json badAlignment = written;
    // The written form is "center", so the capital alone makes this fail.
    badAlignment["style"]["alignment"] = "Center";
    expectDecodeFailsAt<TextOverlay>(badAlignment, "/style/alignment");
    json::Json numericShadow = written;
    numericShadow["style"]["shadow"] = 1;
    expectDecodeFailsAt<TextOverlay>(numericShadow, "/style/shadow");
}

}  // namespace
}  // namespace glimra::model
