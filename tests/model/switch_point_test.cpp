/*
 * Checks that a switch point survives a trip through JSON and that a missing or mistyped key fails
 * at its own path.
 */
#include <gtest/gtest.h>

#include "Glimra/model/switch_point.h"
#include "tests/model/json_cases.h"

namespace glimra::model {
namespace {

TEST(SwitchPointTest, RoundTripsAndRequiresAllFourKeys) {
    const SwitchPoint point{12.5, 0, 1, "Crossfade"};
    EXPECT_EQ(testing::roundTrip(point), point);
    const json::Json encoded = toJson(point);
    // Track numbers are whole: 1.5 and true are refused below, not rounded or read as 1.
    EXPECT_TRUE(encoded["toTrack"].is_number_integer());
    testing::expectDecodeFailures<SwitchPoint>({
        {testing::withoutKey(encoded, "transition"), "/transition"},
        {testing::withoutKey(encoded, "fromTrack"), "/fromTrack"},
        {testing::withKey(encoded, "toTrack", 1.5), "/toTrack"},
        {testing::withKey(encoded, "toTrack", true), "/toTrack"},
        {testing::withKey(encoded, "time", nullptr), "/time"},
    });
}

}  // namespace
}  // namespace glimra::model
