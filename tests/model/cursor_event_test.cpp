/*
 * Checks that cursor events survive the trip to JSON text and back, and that damaged ones are
 * refused with an error naming the place. Values go through toJson and json::encode to text, then
 * through decodeDocument and decodeValue back to events. Encoding and decoding both return a
 * Result, so each test looks at success before it reads a value or an error.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/model/cursor_event.h"
#include "Glimra/model/model_json.h"

namespace glimra::model {
namespace {

TEST(CursorEventTest, EncodesTheThreeKeysAndRoundTrips) {
    const CursorEvent click{1.25, {0.5, 0.25}, CursorEvent::EventType::click};
    const json::Json encoded = toJson(click);
    EXPECT_EQ(encoded, json::Json::parse(R"({"timestamp": 1.25, "position": [0.5, 0.25], "type": "click"})"));

    // The expected object above pins the key names for a single click; this list adds three more
    // event types and positions on the edges of the 0 to 1 range, checked through the whole text
    // path.
    const std::vector<CursorEvent> events{click,
                                          {2, {0, 1}, CursorEvent::EventType::doubleClick},
                                          {3.5, {1, 0}, CursorEvent::EventType::keypress},
                                          {4, {0.125, 0.875}, CursorEvent::EventType::scroll}};
    const Result<std::string> text = json::encode(toJsonArray(events));
    ASSERT_TRUE(text);
    const auto decoded = json::decodeDocument(*text, json::decodeValue<std::vector<CursorEvent>>);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, events);
}

TEST(CursorEventTest, RefusesIncompleteOrMistypedEventsNamingTheKey) {
    const struct {
        const char* json;
        const char* pointer;
    } cases[] = {
        {R"({"position": [0.5, 0.5], "type": "click"})", "/timestamp"},
        {R"({"timestamp": null, "position": [0.5, 0.5], "type": "click"})", "/timestamp"},
        {R"({"timestamp": "1", "position": [0.5, 0.5], "type": "click"})", "/timestamp"},
        {R"({"timestamp": 1, "position": [0.5], "type": "click"})", "/position"},
        {R"({"timestamp": 1, "position": [0.5, 0.5, 0.5], "type": "click"})", "/position"},
        {R"({"timestamp": 1, "position": {"x": 0.5, "y": 0.5}, "type": "click"})", "/position"},
        {R"({"timestamp": 1, "position": [0.5, "0.5"], "type": "click"})", "/position/1"},
        {R"({"timestamp": 1, "position": [0.5, 0.5], "type": "Click"})", "/type"},
        {R"({"timestamp": 1, "position": [0.5, 0.5], "type": "drag"})", "/type"},
        {R"({"timestamp": 1, "position": [0.5, 0.5]})", "/type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = json::decodeDocument(c.json, json::decodeValue<CursorEvent>);
        ASSERT_FALSE(decoded);
        // rfind from position 0 can match at the start alone, so this is a prefix test. The colon
        // closes the pointer: an error at "/position/1:" would not pass for "/position:".
        EXPECT_EQ(decoded.error().message.rfind(std::string(c.pointer) + ":", 0), 0u) << decoded.error().message;
    }
}

TEST(CursorEventTest, ANonFiniteTimestampCannotBeWritten) {
    const CursorEvent event{std::numeric_limits<double>::quiet_NaN(), {0.5, 0.5}, CursorEvent::EventType::click};
    // JSON has no form for NaN. toJson still builds the value, and the failure comes from encode
    // as a Result.
    EXPECT_FALSE(json::encode(toJson(event)));
}

}  // namespace
}  // namespace glimra::model
