/*
 * Checks the geometry, timing and JSON form of picture-in-picture settings. Tables of cases drive
 * the overlay rectangle and the segment length, which are computed from fields set directly. The
 * JSON tests share one sample segment: it is encoded, decoded and compared, then damaged one key
 * at a time to see where decoding stops.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/model/model_json.h"
#include "Glimra/model/pip.h"
#include "tests/model/json_cases.h"

namespace glimra::model {
namespace {

using Position = PiPConfig::PiPPosition;
using PipSize = PiPConfig::PiPSize;

// Width and height are each 0.2, 0.3 or 0.4 of the area's own side, and corner positions keep 20
// from the edges: medium at the bottom right gives x = 1920 - 576 - 20 = 1324. A custom point
// places the overlay's centre, so 0.7 gives 1344 - 288 = 1056. The origin is then held inside the
// area: 1.0 would give 1632 and becomes 1344. A negative area still gives origin 0.
TEST(PiPConfigTest, OverlayRectPlacesTheOverlay) {
    const struct {
        Size area;
        Position position;
        PipSize size;
        Point custom;
        Rect expected;
    } cases[] = {
        {{1920, 1080}, Position::bottomRight, PipSize::medium, {}, {{1324, 736}, {576, 324}}},
        {{1920, 1080}, Position::bottomRight, PipSize::small, {}, {{1516, 844}, {384, 216}}},
        {{1920, 1080}, Position::bottomRight, PipSize::large, {}, {{1132, 628}, {768, 432}}},
        {{1080, 1920}, Position::topLeft, PipSize::small, {}, {{20, 20}, {216, 384}}},
        {{1920, 1080}, Position::bottomLeft, PipSize::small, {}, {{20, 844}, {384, 216}}},
        {{100, 100}, Position::topRight, PipSize::large, {}, {{40, 20}, {40, 40}}},
        {{1920, 1080}, Position::custom, PipSize::medium, {0.7, 0.7}, {{1056, 594}, {576, 324}}},
        {{1920, 1080}, Position::custom, PipSize::medium, {1.0, 0.0}, {{1344, 0}, {576, 324}}},
        {{1920, 1080}, Position::custom, PipSize::medium, {-1, 2}, {{0, 756}, {576, 324}}},
        {{-100, 0}, Position::custom, PipSize::medium, {0.5, 0.5}, {{0, 0}, {-30, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << enumToString(c.position) << " in " << c.area.width << "x" << c.area.height);
        PiPConfig config;
        config.position = c.position;
        config.size = c.size;
        // Corner rows leave the point at zero, and their expected origins show that it plays no
        // part there.
        config.customX = c.custom.x;
        config.customY = c.custom.y;
        const Rect rect = config.overlayRect(c.area);
        EXPECT_NEAR(rect.origin.x, c.expected.origin.x, 1e-9);
        EXPECT_NEAR(rect.origin.y, c.expected.origin.y, 1e-9);
        EXPECT_NEAR(rect.size.width, c.expected.size.width, 1e-9);
        EXPECT_NEAR(rect.size.height, c.expected.size.height, 1e-9);
    }
}

// Times are held between 0 and 43200 before subtracting, so 100 to 50000 lasts 43100. A reversed
// range or a NaN end gives 0, not a negative or NaN length.
TEST(PiPSegmentTest, DurationUsesClampedTimes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double start, end, expected;
    } cases[] = {{10, 5, 0}, {-3, 4, 4}, {100, 50000, 43100}, {100, 43200, 43100}, {1, nan, 0}};
    for (const auto& c : cases) {
        PiPSegment segment;
        segment.startTime = c.start;
        segment.endTime = c.end;
        EXPECT_EQ(segment.duration(), c.expected) << c.start << " to " << c.end;
    }
}

// Holds an end before its start and a custom x below 0, so a round trip fails if encoding or
// decoding clamps or reorders values.
PiPSegment sampleSegment() {
    PiPSegment segment;
    segment.startTime = 3;
    segment.endTime = 1.5;  // taken as written
    segment.mainTrack = TrackType::screen;
    segment.pipTrack = TrackType::primary;
    segment.config.position = Position::custom;
    segment.config.customX = -0.25;
    segment.config.borderColor = "#ff8800";
    segment.transitionIn = PiPTransition::slideIn;
    segment.transitionOut = PiPTransition::fade;
    return segment;
}

TEST(PiPSegmentTest, RoundTripsAndWritesStringValues) {
    const PiPSegment segment = sampleSegment();
    EXPECT_EQ(testing::roundTrip(segment), segment);
    const json::Json encoded = toJson(segment);
    // The nested config counts as one key; a field added to the segment's JSON has to raise this
    // number.
    EXPECT_EQ(encoded.size(), 8u);
    EXPECT_EQ(encoded["transitionIn"], "Slide In");
    EXPECT_EQ(encoded["mainTrack"], "Screen");
    EXPECT_EQ(encoded["config"]["position"], "Custom");
    EXPECT_EQ(toJson(PiPConfig{}), json::Json::parse(R"({"position": "Bottom Right", "size": "Medium",
        "cornerRadius": 12, "borderWidth": 2, "borderColor": "#FFFFFF", "shadow": true, "customX": 0.7,
        "customY": 0.7})"));

    // An unknown key does not stop decoding, but it is dropped and so does not come back when the
    // value is encoded again.
    json::Json extra = encoded;
    extra["config"]["glow"] = true;
    EXPECT_FALSE(toJson(json::decodeValue<PiPSegment>(extra))["config"].contains("glow"));
}

TEST(PiPSegmentTest, RefusesIncompleteSegmentsWithoutDefaults) {
    const json::Json segment = toJson(sampleSegment());
    using testing::withKey;
    using testing::withoutKey;
    // This key sits one level down, so a copy is edited directly and the expected path names both
    // levels.
    json::Json noCorner = segment;
    noCorner["config"].erase("cornerRadius");
    testing::expectDecodeFailures<PiPSegment>({
        {withoutKey(segment, "transitionOut"), "/transitionOut"},
        {withKey(segment, "mainTrack", "primary"), "/mainTrack"},
        {withKey(segment, "transitionIn", "slideIn"), "/transitionIn"},
        {withKey(segment, "endTime", nullptr), "/endTime"},
        {noCorner.dump(), "/config/cornerRadius"},
        {withKey(segment, "config", json::Json::array()), "/config"},
    });
}

}  // namespace
}  // namespace glimra::model
