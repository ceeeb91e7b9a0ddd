/*
 * Checks the stored form of effect segments, their clamped duration, the order they are sorted in
 * and the tables of names and colours behind their types. Segments pass through toJson and
 * decodeValue, with the shared helpers breaking one key or value at a time and expecting an error
 * at that place. The sorting tests build segments with local lambdas and compare identifiers,
 * since an id tells where each segment went.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/model/effect_order.h"
#include "Glimra/model/effect_segment.h"
#include "tests/model/json_key_cases.h"

namespace glimra::model {
namespace {

using testing::expectEveryKeyRequired;
using testing::expectRefusedAt;
using testing::roundTrip;

// Parsed from upper-case text because identifiers are written that way, so the same text can stand
// in the expected JSON below.
const Uuid kId = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

TEST(EffectSegmentTest, ANewSegmentIsWrittenWithEveryDefault) {
    const EffectSegment segment{.id = kId, .effectType = EffectType::grain, .startTime = 1, .endTime = 2.5};
    // The comparison covers the whole object, so an extra key fails as surely as a missing one.
    // filterId and layerOrder are unset here and must not appear, not even as null.
    EXPECT_EQ(toJson(segment), json::Json::parse(R"({
        "id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "effectType": "Grain", "startTime": 1.0, "endTime": 2.5,
        "filterIntensity": 1.0, "blurType": "Gaussian", "blurIntensity": 20.0, "blurRect": [[0.0, 0.0], [1.0, 1.0]],
        "zoomKeyframes": [], "shakeIntensity": 10.0, "shakeFrequency": 15.0, "glitchIntensity": 0.5,
        "glitchFrequency": 8.0, "speedMultiplier": 2.0, "vignetteIntensity": 1.0, "vignetteRadius": 1.0,
        "grainIntensity": 0.3, "chromaticOffset": 5.0, "lightLeakStyle": 0, "lightLeakIntensity": 0.6,
        "flarePosition": [0.5, 0.3], "flareIntensity": 0.7, "flashColor": "FFFFFF", "flashIntensity": 1.0,
        "fadeToColor": "000000", "colorFlashColor": "FF0000"})"));
    // The float 0.3f widened to double is about 0.3000000119, which would put "0.30000001" in the
    // text. The search finds nothing when grainIntensity is written as the shortest decimal of the
    // float.
    EXPECT_EQ(json::encode(toJson(segment))->find("0.30000001"), std::string::npos);
}

TEST(EffectSegmentTest, RoundTripsWithAndWithoutTheOptionalFilterFields) {
    EffectSegment layer{.effectType = EffectType::filter, .startTime = 0, .endTime = 4};
    layer.filterId = "warm_print";
    layer.filterIntensity = 0.35f;
    layer.layerOrder = 2;
    EXPECT_EQ(roundTrip(layer), layer);

    // The counterpart of the layer above: neither filterId nor layerOrder is set, while nested
    // keyframes, a rectangle and a point take values other than the defaults, so a field that was
    // skipped would show up as a difference.
    EffectSegment zoom{.effectType = EffectType::zoomPan, .startTime = 3, .endTime = 9};
    zoom.zoomKeyframes = {{.time = 3, .rect = {{0.1, 0.1}, {0.5, 0.5}}}, {.time = 4, .rotation = 12}};
    zoom.blurRect = {{0.2, 0.3}, {0.4, 0.5}};
    zoom.flarePosition = {0.9, 0.1};
    zoom.lightLeakStyle = 3;
    const json::Json written = toJson(zoom);
    EXPECT_FALSE(written.contains("filterId"));
    EXPECT_FALSE(written.contains("layerOrder"));
    EXPECT_EQ(roundTrip(zoom), zoom);

    // An explicit null must read the same as an absent key. Writing the result again leaves both
    // keys out, which is why it equals the object from before the nulls were added.
    json::Json nulls = written;
    nulls["filterId"] = nullptr;
    nulls["layerOrder"] = nullptr;
    const EffectSegment read = json::decodeValue<EffectSegment>(nulls);
    EXPECT_FALSE(read.filterId);
    EXPECT_FALSE(read.layerOrder);
    EXPECT_EQ(toJson(read), written);
}

TEST(EffectSegmentTest, RefusesMissingKeysWrongKindsAndUnknownNames) {
    EffectSegment zoom{.id = kId, .effectType = EffectType::zoomPan, .startTime = 0, .endTime = 1};
    zoom.zoomKeyframes = {{.time = 0}};
    const json::Json good = toJson(zoom);
    // The 26 keys are the full object without the two optional ones. The count makes sure the next
    // check, which loops over the keys present, really covers them; a new stored field has to
    // raise it.
    ASSERT_EQ(good.size(), 26u);
    expectEveryKeyRequired<EffectSegment>(good);
    // Each entry is a JSON pointer and a value that does not belong there. "/layerOrder" and
    // "/filterId" are not in the good object, so setting them adds the key; the "/zoomKeyframes/0"
    // entries need the one keyframe given to zoom above. Booleans must not pass for numbers, nor
    // 1.5 for a whole number.
    const std::pair<const char*, json::Json> wrong[] = {
        {"/effectType", "zoomPan"},  // the case name is not the stored string
        {"/effectType", nullptr},
        {"/blurType", "gaussian"},
        {"/startTime", "0"},
        {"/filterIntensity", true},
        {"/layerOrder", 1.5},
        {"/lightLeakStyle", false},
        {"/filterId", 7},
        {"/flarePosition", json::Json::parse("[0.5]")},
        {"/zoomKeyframes/0/rect/1", json::Json::parse("[1]")},
        {"/zoomKeyframes/0/id", "3F2504E0"},
    };
    for (const auto& [at, value] : wrong)
        expectRefusedAt<EffectSegment>(good, at, value);

    // Shows that the refusals above come from the spelling: the stored string "Zoom/Pan" is
    // accepted where the case name "zoomPan" was not.
    json::Json named = good;
    named["effectType"] = "Zoom/Pan";
    EXPECT_EQ(json::decodeValue<EffectSegment>(named).effectType, EffectType::zoomPan);

    EffectSegment broken = zoom;
    broken.flareIntensity = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(json::encode(toJson(broken)));
}

// Each end is brought into 0 to 43200 seconds before subtracting, and a negative difference gives
// 0. So -2 to 4 lasts 4, and 10 to 50000 lasts 43200 - 10 = 43190. A non-finite end counts as 0,
// infinity included: 2 to infinity gives 0, not 43198.
TEST(EffectSegmentTest, DurationHoldsEachEndToTwelveHours) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double start;
        double end;
        double duration;
    } cases[] = {
        {5, 3, 0}, {-2, 4, 4}, {10, 50000, 43190}, {0, nan, 0}, {2, inf, 0}, {nan, 3, 3}, {1.5, 2, 0.5},
    };
    for (const auto& c : cases) {
        const EffectSegment segment{.startTime = c.start, .endTime = c.end};
        EXPECT_EQ(segment.duration(), c.duration) << c.start << " ... " << c.end;
    }
}

TEST(EffectOrderTest, SortsByStartEndLayerThenIdentifier) {
    auto segment = [](double start, double end, std::optional<int> layer, const char* id) {
        EffectSegment s{.id = *Uuid::parse(id), .startTime = start, .endTime = end};
        s.layerOrder = layer;
        return s;
    };
    const std::vector<EffectSegment> stored{
        segment(0, 5, 2, "00000000-0000-0000-0000-000000000001"),
        segment(0, 5, std::nullopt, "00000000-0000-0000-0000-000000000002"),
        segment(0, 3, 9, "00000000-0000-0000-0000-000000000003"),
        segment(0, 5, 0, "00000000-0000-0000-0000-00000000000A"),  // same keys as the second but for the id
        segment(0, 5, -1, "00000000-0000-0000-0000-000000000004"),
        segment(-1, 8, 5, "FFFFFFFF-0000-0000-0000-000000000000"),
    };
    std::vector<EffectSegment> sorted = stored;
    sortInEffectOrder(sorted);
    // Indices into stored. Segment 5 starts first, at -1; of those starting at 0, segment 2 ends
    // first, at 3. The other four share start and end, so the layer decides: -1, then the unset
    // layer counting as 0 beside the real 0, then 2. Segments 1 and 3 tie there, and the
    // identifier ending in 2 comes before the one ending in A.
    const std::vector<size_t> expected{5, 2, 4, 1, 3, 0};
    ASSERT_EQ(sorted.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sorted[i].id, stored[expected[i]].id) << i;

    // Equal in all four keys: the stored order stays.
    std::vector<EffectSegment> twins{segment(1, 2, 0, "00000000-0000-0000-0000-000000000001"),
                                     segment(1, 2, std::nullopt, "00000000-0000-0000-0000-000000000001")};
    // Different types tell the twins apart, as their ids are the same. An unset layer and layer 0
    // are equal keys, so a sort that is not stable could swap them.
    twins[0].effectType = EffectType::blur;
    twins[1].effectType = EffectType::shake;
    const std::vector<EffectSegment> storedTwins = twins;
    sortInEffectOrder(twins);
    EXPECT_EQ(twins, storedTwins);
}

// Starts of 1.0 and 1.0004 count as equal, so the end decides and earlyEnd comes first although it
// starts later. Likewise 5 and 5.0003, with ends 6 and 6.0002, fall through to the layer, where
// unset goes before 2. An exact comparison would reverse both pairs.
TEST(EffectOrderTest, TimesWithinTheToleranceFallThroughToEndLayerAndId) {
    auto segment = [](double start, double end, std::optional<int> layer = std::nullopt) {
        EffectSegment s{.id = Uuid::random(), .startTime = start, .endTime = end};
        s.layerOrder = layer;
        return s;
    };
    const EffectSegment lateEnd = segment(1.0, 3.0);
    const EffectSegment earlyEnd = segment(1.0004, 2.0);
    const EffectSegment upper = segment(5, 6, 2);
    const EffectSegment lower = segment(5.0003, 6.0002);
    EffectSegment idHigh = segment(8, 9);
    idHigh.id = *Uuid::parse("F0000000-0000-4000-8000-000000000001");
    EffectSegment idLow = segment(8, 9);
    idLow.id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    const EffectSegment first = segment(0.5, 9);

    // Each pair that is meant to tie on time is listed in the wrong order, so a sort that merely
    // kept the input order would fail.
    std::vector<EffectSegment> segments{idHigh, upper, lateEnd, idLow, lower, earlyEnd, first};
    sortInEffectOrder(segments);
    std::vector<Uuid> order;
    for (const EffectSegment& s : segments)
        order.push_back(s.id);
    EXPECT_EQ(order, (std::vector<Uuid>{first.id, earlyEnd.id, lateEnd.id, lower.id, upper.id, idLow.id, idHigh.id}));
}

TEST(EffectTypeTest, NamesSymbolsColoursAndCategories) {
    // White has channels of exactly 1 and can be compared as a Color; the next two are compared as
    // hex text, which rounds channels to whole 255ths.
    EXPECT_EQ(effectColor(EffectType::flash), (Color{1, 1, 1, 1}));
    EXPECT_EQ(hexString(effectColor(EffectType::fadeToBlack)), "#6B7280");
    EXPECT_EQ(hexString(effectColor(EffectType::filter)), "#A855F7");
    EXPECT_EQ(effectCategory(EffectType::filter), EffectCategory::visual);
    EXPECT_EQ(effectCategory(EffectType::speedRamp), EffectCategory::motion);
    EXPECT_EQ(effectCategory(EffectType::colorFlash), EffectCategory::transition);
    EXPECT_EQ(effectIconName(EffectType::zoomPan), "arrow.up.left.and.arrow.down.right");
    EXPECT_EQ(enumToString(EffectType::fadeToBlack), "Fade to Black");
    EXPECT_EQ(enumToString(EffectCategory::transition), "Transitions");
    // Every type has its own entry and round-trips by name.
    for (const auto& [type, name] : EnumStrings<EffectType>::kTable) {
        EXPECT_FALSE(effectIconName(type).empty()) << name;
        EXPECT_EQ(enumFromString<EffectType>(name), type);
    }
}

}  // namespace
}  // namespace glimra::model
