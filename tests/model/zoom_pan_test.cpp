/*
 * Checks how a zoom-and-pan effect turns timed rectangles into the one shown at a given time, and
 * how keyframes and markers read from and write to JSON. The effect tests store keyframes out of
 * order as well as in order, since zoomRect() must give the same answer for both. The JSON tests
 * start from a good object, damage one field in a copy and expect the decoder to name that field's
 * path. Results computed by interpolation are mostly compared with a tolerance, held ones exactly.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/model/marker.h"
#include "Glimra/model/zoom_pan.h"
#include "tests/model/json_round_trip.h"

namespace glimra::model {
namespace {

using Easing = ZoomPanEffect::EasingType;
using testing::expectDecodeFailsAt;
using testing::roundTrip;

constexpr Rect kWhole{{0, 0}, {1, 1}};
constexpr Rect kQuarter{{0.25, 0.25}, {0.5, 0.5}};

ZoomPanKeyframe keyframe(double time, Rect rect) {
    return ZoomPanKeyframe{.time = time, .rect = rect};
}

// Allows for rounding in the interpolation, with a tolerance far below the differences between the
// easings' expected values.
void expectRectNear(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-12);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-12);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-12);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-12);
}

// Time 1 lies halfway between keyframes at 0 and 2, so p = 0.5. Linear and ease-in-out give e =
// 0.5, ease-in gives 0.25 and ease-out 0.75. With ease-in the origin is 0.25 * 0.25 = 0.0625 and
// the size 1 - 0.25 * 0.5 = 0.875.
TEST(ZoomPanEffectTest, EasesBetweenTheEnclosingKeyframes) {
    const struct {
        Easing easing;
        Rect atOneSecond;
    } cases[] = {
        {Easing::linear, {{0.125, 0.125}, {0.75, 0.75}}},
        {Easing::easeIn, {{0.0625, 0.0625}, {0.875, 0.875}}},
        {Easing::easeOut, {{0.1875, 0.1875}, {0.625, 0.625}}},
        {Easing::easeInOut, {{0.125, 0.125}, {0.75, 0.75}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.easing));
        const ZoomPanEffect inOrder{.keyframes = {keyframe(0, kWhole), keyframe(2, kQuarter)}, .easing = c.easing};
        const ZoomPanEffect reversed{.keyframes = {keyframe(2, kQuarter), keyframe(0, kWhole)}, .easing = c.easing};
        expectRectNear(inOrder.zoomRect(1), c.atOneSecond);
        expectRectNear(reversed.zoomRect(1), c.atOneSecond);
        expectRectNear(reversed.zoomRect(0), kWhole);
        expectRectNear(reversed.zoomRect(2), kQuarter);
    }
    // An ease-in-out past the middle takes the second branch: p = 0.75 gives e = 0.875.
    const ZoomPanEffect effect{.keyframes = {keyframe(0, kWhole), keyframe(2, kQuarter)}, .easing = Easing::easeInOut};
    expectRectNear(effect.zoomRect(1.5), {{0.21875, 0.21875}, {0.5625, 0.5625}});
}

TEST(ZoomPanEffectTest, PicksThePairThatEndsAtOrAfterTheTime) {
    const Rect middle{{0.1, 0.2}, {0.6, 0.7}};
    const ZoomPanEffect effect{.keyframes = {keyframe(3, kQuarter), keyframe(0, kWhole), keyframe(1, middle)}};
    // In time order the keyframes are at 0, 1 and 3. Time 1 ends the first pair, so the middle
    // rectangle comes back exactly, with no rounding.
    EXPECT_EQ(effect.zoomRect(1), middle);
    // Halfway from the keyframe at 1 to the one at 3: x is (0.1 + 0.25) / 2 = 0.175 and the height
    // (0.7 + 0.5) / 2 = 0.6.
    expectRectNear(effect.zoomRect(2), {{0.175, 0.225}, {0.55, 0.6}});

    // Keyframes sharing a time: at that time the one stored first holds.
    const ZoomPanEffect tied{.keyframes = {keyframe(1, kQuarter), keyframe(1, middle), keyframe(0, kWhole)}};
    EXPECT_EQ(tied.zoomRect(1), kQuarter);
    const ZoomPanEffect tiedAtStart{.keyframes = {keyframe(1, middle), keyframe(1, kQuarter)}};
    EXPECT_EQ(tiedAtStart.zoomRect(1), middle);
}

TEST(ZoomPanEffectTest, HoldsTheEndKeyframesOutsideTheirSpan) {
    const Rect last{{0.5, 0.5}, {0.25, 0.25}};
    const ZoomPanEffect effect{.keyframes = {keyframe(4, last), keyframe(2, kQuarter), keyframe(3, kWhole)}};
    EXPECT_EQ(effect.zoomRect(0), kQuarter);
    EXPECT_EQ(effect.zoomRect(-100), kQuarter);
    // NaN compares false with any number, yet it must still give a defined result: the earliest
    // keyframe, as for times before the span.
    EXPECT_EQ(effect.zoomRect(std::numeric_limits<double>::quiet_NaN()), kQuarter);
    EXPECT_EQ(effect.zoomRect(4.5), last);
    EXPECT_EQ(effect.zoomRect(std::numeric_limits<double>::infinity()), last);

    // With no keyframe the whole frame shows; one keyframe holds at every time, as stored.
    EXPECT_EQ(ZoomPanEffect{}.zoomRect(7), kWhole);
    const Rect flipped{{0.5, 0.5}, {-0.25, 0.25}};
    EXPECT_EQ(ZoomPanEffect{.keyframes = {keyframe(5, flipped)}}.zoomRect(0), flipped);
    // Between two keyframes the sizes are taken as absolute values.
    const ZoomPanEffect mirrored{.keyframes = {keyframe(0, flipped), keyframe(1, flipped)}};
    // The negative width becomes 0.25 while the origin stays at 0.5; the rectangle is not shifted
    // to cover the same area.
    EXPECT_EQ(mirrored.zoomRect(0.5), (Rect{{0.5, 0.5}, {0.25, 0.25}}));
}

// Two keyframes share time 2 and differ in their rectangles, so the order of the last two results
// shows whether ties keep their stored order. zoomRect() needs this for its rule on shared times.
TEST(ZoomPanKeyframeTest, SortsStablyByTime) {
    const std::vector<ZoomPanKeyframe> stored{keyframe(2, kWhole), keyframe(1, kQuarter), keyframe(2, kQuarter),
                                              keyframe(0, kWhole)};
    const std::vector<ZoomPanKeyframe> sorted = stableSortByTime(stored);
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0], stored[3]);
    EXPECT_EQ(sorted[1], stored[1]);
    EXPECT_EQ(sorted[2], stored[0]);
    EXPECT_EQ(sorted[3], stored[2]);
}

TEST(ZoomPanKeyframeTest, JsonHasTheRectangleAsNestedArrays) {
    const ZoomPanKeyframe frame{*Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301"), 1.5, {{0.1, 0.2}, {0.3, 0.4}}, 0};
    EXPECT_EQ(toJson(frame), json::Json::parse(R"({"id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "time": 1.5,
                                                   "rect": [[0.1, 0.2], [0.3, 0.4]], "rotation": 0.0})"));
    EXPECT_EQ(roundTrip(frame), frame);

    const json::Json good = toJson(frame);
    // No key has a default: leaving out even the zero rotation is an error.
    for (const char* key : {"id", "time", "rect", "rotation"}) {
        json::Json missing = good;
        missing.erase(key);
        expectDecodeFailsAt<ZoomPanKeyframe>(missing, std::string("/") + key);
    }
    // Four plain numbers are refused; the rectangle must be an origin pair followed by a size
    // pair.
    json::Json flat = good;
    flat["rect"] = json::Json::parse("[0.1, 0.2, 0.3, 0.4]");
    expectDecodeFailsAt<ZoomPanKeyframe>(flat, "/rect");
}

// The stored text need not match the enumerator: "Cut Point" reads as cut, while "cut" is refused.
// Matching is case-sensitive for enums but not for the identifier, which is read in lower case and
// written in upper case. The unknown key "extra" is ignored.
TEST(MarkerTest, ReadsOnlyTheStoredStrings) {
    const json::Json cut = json::Json::parse(
        R"({"id": "3f2504e0-4f89-41d3-9a0c-0305e82c3301", "time": 12.5, "label": "Intro", "color": "purple",
            "type": "Cut Point", "extra": true})");
    const Marker marker = json::decodeValue<Marker>(cut);
    EXPECT_EQ(marker.type, Marker::MarkerType::cut);
    EXPECT_EQ(marker.color, Marker::MarkerColor::purple);
    EXPECT_EQ(marker.id.string(), "3F2504E0-4F89-41D3-9A0C-0305E82C3301");

    json::Json lowerType = cut;
    lowerType["type"] = "cut";
    expectDecodeFailsAt<Marker>(lowerType, "/type");
    json::Json upperColor = cut;
    upperColor["color"] = "Purple";
    expectDecodeFailsAt<Marker>(upperColor, "/color");
    json::Json noLabel = cut;
    noLabel.erase("label");
    expectDecodeFailsAt<Marker>(noLabel, "/label");
    // A null label counts as an error just like an absent one, not as an empty string.
    json::Json nullLabel = cut;
    nullLabel["label"] = nullptr;
    expectDecodeFailsAt<Marker>(nullLabel, "/label");

    // Walking both string tables covers new table entries without a change here. The label holds
    // non-ASCII text, so its bytes must survive the round trip too.
    for (const auto& [type, text] : EnumStrings<Marker::MarkerType>::kTable) {
        for (const auto& [color, name] : EnumStrings<Marker::MarkerColor>::kTable) {
            const Marker m{.time = 3, .label = "Ä ✂", .color = color, .type = type};
            EXPECT_EQ(roundTrip(m), m) << text << " " << name;
        }
    }
}

}  // namespace
}  // namespace glimra::model
