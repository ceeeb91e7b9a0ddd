/*
 * Checks how layout transitions are repaired into a sorted list without overlaps, and how they and
 * the camera size keyframes are stored as JSON. The normalisation tests build segments with
 * transition(), run normalizedTransitions against a total duration and reduce the result to time
 * and duration pairs for comparison. Decoding is a separate step that repairs nothing, so code
 * that reads stored segments must normalise them itself before relying on their order or limits.
 */
#include <cmath>
#include <limits>
#include <unordered_set>

#include <gtest/gtest.h>

#include "Glimra/model/layout_transition.h"
#include "Glimra/model/model_json.h"
#include "tests/model/json_cases.h"

namespace glimra::model {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The id is set just for tests that depend on it; otherwise the segment keeps the one it was
// constructed with.
LayoutTransitionSegment transition(double time, double duration, const char* id = nullptr) {
    LayoutTransitionSegment segment;
    if (id)
        segment.id = *Uuid::parse(id);
    segment.time = time;
    segment.duration = duration;
    return segment;
}

struct Span {
    double time;
    double duration;
    // A tolerance is needed because expected lengths come from subtraction: 10 - 9.9 is not
    // exactly the double 0.1. A NaN in either field makes the comparison false, so one that
    // slipped through normalisation cannot match.
    bool operator==(const Span& other) const {
        return std::abs(time - other.time) < 1e-9 && std::abs(duration - other.duration) < 1e-9;
    }
};

std::vector<Span> spans(const std::vector<LayoutTransitionSegment>& segments) {
    std::vector<Span> result;
    for (const auto& s : segments)
        result.push_back({s.time, s.duration});
    return result;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Span. Without it a failure would print raw bytes.
void PrintTo(const Span& span, std::ostream* os) {
    *os << "(" << span.time << ", " << span.duration << ")";
}

TEST(LayoutTransitionTest, NormalisationRepairsSortsAndLaysOutWithoutOverlap) {
    // Repair comes before sorting: in "not a number" the infinite time becomes 0 and moves to the
    // front, while the NaN duration becomes 0.6. Then each segment is pushed to the end of the one
    // before, as 2 + 3 = 5 moves the start at 3 to 5. Last, the total cuts it: at 8 + 1.9999 =
    // 9.9999 only 0.0001 is left of 10, and the second segment is dropped rather than lengthened
    // to the 0.05 minimum.
    const struct {
        const char* name;
        std::vector<LayoutTransitionSegment> input;
        double total;
        std::vector<Span> expected;
    } cases[] = {
        {"no positive finite duration", {transition(1, 1)}, 0, {}},
        {"negative duration", {transition(1, 1)}, -5, {}},
        {"NaN duration", {transition(1, 1)}, kNaN, {}},
        {"infinite duration", {transition(1, 1)}, kInf, {}},
        {"twelve hours at most", {transition(43199.5, 2)}, 50000, {{43199.5, 0.5}}},
        {"shortened at the end", {transition(9.9, 1)}, 10, {{9.9, 0.1}}},
        {"at the end dropped", {transition(10, 1)}, 10, {}},
        {"too short lengthened", {transition(1, 0.01), transition(3, -2)}, 10, {{1, 0.05}, {3, 0.05}}},
        {"not a number", {transition(1, kNaN), transition(kInf, 1)}, 10, {{0, 1}, {1, 0.6}}},
        {"negative time", {transition(-4, 1)}, 10, {{0, 1}}},
        {"sorted by time", {transition(6, 1), transition(2, 1)}, 10, {{2, 1}, {6, 1}}},
        {"pushed to the end of the one before", {transition(2, 3), transition(3, 1)}, 10, {{2, 3}, {5, 1}}},
        {"pushed past the end", {transition(8, 1.9999), transition(8.5, 1)}, 10, {{8, 1.9999}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spans(normalizedTransitions(c.input, c.total)), c.expected);
    }
}

// The input has the higher identifier first, so keeping the input order would fail. The one that
// sorts second is then pushed from 5 to 6.
TEST(LayoutTransitionTest, EqualTimesAreOrderedByIdentifierText) {
    const auto later = transition(5, 1, "b0000000-0000-4000-8000-000000000000");
    const auto first = transition(5, 1, "A0000000-0000-4000-8000-000000000000");
    const auto result = normalizedTransitions({later, first}, 20);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].id, first.id);
    EXPECT_EQ(spans(result), (std::vector<Span>{{5, 1}, {6, 1}}));
}

// Stack ratios are held to 0.2 to 0.8, so 0.05 rises to 0.2 and 0.9 falls to 0.8. Mode, stack
// order, the flag, style and id must come through unchanged.
TEST(LayoutTransitionTest, NormalisationClampsStackRatiosOnly) {
    LayoutTransitionSegment segment = transition(1, 1);
    segment.style = LayoutTransitionStyle::cubeRotation;
    segment.fromLayout = {VideoLayout::LayoutMode::vertical, 0.05, VideoLayout::StackOrder::cameraOnTop, true};
    segment.toLayout.stackRatio = 0.9;
    const auto result = normalizedTransitions({segment}, 10);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].fromLayout,
              (LayoutState{VideoLayout::LayoutMode::vertical, 0.2, VideoLayout::StackOrder::cameraOnTop, true}));
    EXPECT_EQ(result[0].toLayout.stackRatio, 0.8);
    EXPECT_EQ(result[0].style, LayoutTransitionStyle::cubeRotation);
    EXPECT_EQ(result[0].id, segment.id);
}

TEST(LayoutTransitionTest, DefaultDurations) {
    EXPECT_EQ(defaultDuration(LayoutTransitionStyle::morph), 0.6);
    EXPECT_EQ(defaultDuration(LayoutTransitionStyle::cardFlip), 0.4);
    EXPECT_EQ(defaultDuration(LayoutTransitionStyle::cubeRotation), 0.5);
    EXPECT_EQ(defaultDuration(LayoutTransitionStyle::depthPush), 0.4);
    EXPECT_EQ(defaultDuration(LayoutTransitionStyle::slideUp), 0.5);
    EXPECT_EQ(defaultDuration(LayoutTransitionStyle::squeeze), 0.6);
    EXPECT_EQ(defaultDuration(LayoutTransitionStyle::circleReveal), 0.5);
}

TEST(LayoutTransitionTest, SegmentsAndKeyframesRoundTripAndRequireEveryKey) {
    LayoutTransitionSegment segment = transition(-1, 99);  // not repaired on reading
    segment.style = LayoutTransitionStyle::circleReveal;
    // The check of "mode" below relies on the preset at index 4 being a vertical one, so
    // reordering the presets would break it.
    segment.toLayout = LayoutState::presets()[4];
    EXPECT_EQ(testing::roundTrip(segment), segment);
    const json::Json encoded = toJson(segment);
    EXPECT_EQ(encoded["style"], "Circle Reveal");
    EXPECT_EQ(encoded["toLayout"]["mode"], "Vertical");

    const SideBySideCameraSizeKeyframe keyframe{Uuid::random(), 2.5, 0.75};
    EXPECT_EQ(testing::roundTrip(keyframe), keyframe);
    const std::vector<SideBySideCameraSizeKeyframe> list{keyframe, {Uuid::random(), 3, 0.5}};
    EXPECT_EQ(json::decodeValue<std::vector<SideBySideCameraSizeKeyframe>>(toJsonArray(list)), list);
    // Two equal keyframes must collapse into one entry, which holds only if the hash agrees with
    // equality.
    EXPECT_EQ((std::unordered_set<SideBySideCameraSizeKeyframe>{keyframe, keyframe}.size()), 1u);

    // withoutKey removes a key from the top level alone, so the nested one is erased by hand. The
    // error must carry the full path down to it.
    json::Json badFrom = encoded;
    badFrom["fromLayout"].erase("stackRatio");
    testing::expectDecodeFailures<LayoutTransitionSegment>({
        {testing::withoutKey(encoded, "duration"), "/duration"},
        {testing::withKey(encoded, "style", "cardFlip"), "/style"},
        {badFrom.dump(), "/fromLayout/stackRatio"},
    });
    testing::expectDecodeFailures<SideBySideCameraSizeKeyframe>({
        {testing::withoutKey(toJson(keyframe), "ratio"), "/ratio"},
        {testing::withKey(toJson(keyframe), "id", nullptr), "/id"},
    });
}

}  // namespace
}  // namespace glimra::model
