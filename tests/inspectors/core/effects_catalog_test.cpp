/*
 * Checks which effect types each category tab offers and what adding one at the playhead does to
 * the project. The first part calls a pure filter function. The rest opens a project, sets the
 * playhead, calls addEffectAtPlayhead and inspects the new segment's time range, layer order and
 * keyframes, along with the selection, the undo steps and the rebuild requests. An empty result
 * from that call means that nothing was added.
 */
#include <gtest/gtest.h>

#include "Glimra/inspectors/core/effects_catalog.h"
#include "Glimra/inspectors/core/zoom_pan_presets.h"
#include "tests/inspectors/core/inspector_fixture.h"

namespace glimra::inspectors {
namespace {

using model::EffectCategory;
using model::EffectSegment;
using model::EffectType;

std::vector<std::string_view> names(const std::vector<EffectType>& types) {
    std::vector<std::string_view> result;
    for (const EffectType type : types)
        result.push_back(enumToString(type));
    return result;
}

TEST(EffectsCatalogTest, TabsListTheirTypesInDeclarationOrderWithoutTheFilter) {
    const std::vector<EffectType> all = filteredEffectTypes(EffectCategory::all);
    // The three tabs below hold 4, 6 and 3 types, which together make these 13.
    ASSERT_EQ(all.size(), 13u);
    EXPECT_EQ(all.front(), EffectType::blur);
    EXPECT_EQ(all.back(), EffectType::colorFlash);
    using V = std::vector<std::string_view>;
    EXPECT_EQ(names(filteredEffectTypes(EffectCategory::motion)), (V{"Zoom/Pan", "Shake", "Glitch", "Speed Ramp"}));
    EXPECT_EQ(names(filteredEffectTypes(EffectCategory::visual)),
              (V{"Blur", "Vignette", "Grain", "Chromatic Aberration", "Light Leak", "Lens Flare"}));
    EXPECT_EQ(names(filteredEffectTypes(EffectCategory::transition)), (V{"Flash", "Fade to Black", "Color Flash"}));
}

class AddEffectTest : public testing::InspectorFixture {};

TEST_F(AddEffectTest, RangesFromThePlayhead) {
    struct Case {
        double duration;
        double playhead;
        std::optional<std::pair<double, double>> range;
    };
    // A new segment is 5 s long where it fits, so a playhead at 2 gives 2 to 7, and at 8 it is cut
    // at the project's end. At 9.8 only 0.2 s would remain, so the start moves back to 9.5 to keep
    // 0.5 s. A 0.3 s project is shorter than that minimum and is filled whole. With the playhead
    // at the end, or no duration, nothing is added.
    const Case cases[] = {
        {10, 2.0, std::pair(2.0, 7.0)},  {10, 8.0, std::pair(8.0, 10.0)}, {10, 9.8, std::pair(9.5, 10.0)},
        {0.3, 0.1, std::pair(0.0, 0.3)}, {10, 10.0, std::nullopt},        {0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.duration << " s, playhead " << c.playhead);
        // Opening a project for each case gives it an empty segment list and undo history, which
        // the checks for a refused addition rely on.
        openProject(c.duration);
        setPlayhead(c.playhead);
        const std::optional<Uuid> added = addEffectAtPlayhead(*editor, EffectType::shake);
        ASSERT_EQ(added.has_value(), c.range.has_value());
        if (!added) {
            EXPECT_TRUE(project().effectSegments.empty());
            EXPECT_EQ(undoCount(), 0u);
            EXPECT_FALSE(editor->selectedEffectSegmentId().value());
            continue;
        }
        const EffectSegment& segment = project().effectSegments.at(0);
        EXPECT_DOUBLE_EQ(segment.startTime, c.range->first);
        EXPECT_DOUBLE_EQ(segment.endTime, c.range->second);
        // Only the id, type, times and layer order are set here, so the comparison of whole
        // segments also requires every other field to have its default value.
        EffectSegment defaults;
        defaults.id = segment.id;
        defaults.effectType = EffectType::shake;
        defaults.startTime = segment.startTime;
        defaults.endTime = segment.endTime;
        defaults.layerOrder = 0;
        EXPECT_EQ(segment, defaults);
    }
}

TEST_F(AddEffectTest, LayerOrderFollowsEveryTypeAndTheAdditionIsOneUndoStepThatSelects) {
    openProject(10);
    // The highest order, 3, belongs to a grain effect, yet the new blur gets 3 + 1 = 4: the next
    // layer is counted across types. The third segment's order is left at its default.
    std::vector<EffectSegment> existing(3);
    existing[0].layerOrder = 0;
    existing[1].layerOrder = 3;
    existing[1].effectType = EffectType::grain;
    editor->changeProjectWithoutUndo([&](model::TimelineProject& p) { p.effectSegments = existing; });
    editor->selectedClipId().set(testing::uuidEndingIn(1));
    editor->selectedCaptionSegmentId().set(testing::uuidEndingIn(2));
    setPlayhead(1);

    const std::optional<Uuid> first = addEffectAtPlayhead(*editor, EffectType::blur);
    ASSERT_TRUE(first);
    EXPECT_EQ(project().effectSegments.at(*editor->effectSegmentIndex(*first)).layerOrder, 4);
    EXPECT_EQ(editor->selectedEffectSegmentId().value(), *first);
    EXPECT_FALSE(editor->selectedClipId().value());
    // Adding an effect clears the clip selection but leaves the caption selection alone.
    EXPECT_EQ(editor->selectedCaptionSegmentId().value(), testing::uuidEndingIn(2));
    EXPECT_EQ(undoCount(), 1u);
    EXPECT_EQ(takeRebuilds(), std::vector{PreviewRebuildReason::visualStyle});

    const std::optional<Uuid> second = addEffectAtPlayhead(*editor, EffectType::blur);
    ASSERT_TRUE(second);
    // Both segments start at 1 s, so the later addition has to come after the earlier one in the
    // list.
    EXPECT_GT(*editor->effectSegmentIndex(*second), *editor->effectSegmentIndex(*first));
    EXPECT_EQ(project().effectSegments.at(*editor->effectSegmentIndex(*second)).layerOrder, 5);

    EXPECT_EQ(undoCount(), 2u);  // one step each
    editor->undo();
    EXPECT_FALSE(editor->effectSegmentIndex(*second));
    EXPECT_TRUE(editor->effectSegmentIndex(*first));
    editor->undo();
    // After both undos the list must equal the original as a whole, so an addition may not
    // renumber or alter the segments already there.
    EXPECT_EQ(project().effectSegments, existing);
}

// A new zoom-and-pan segment holds what its settings panel shows first: "Zoom In" at 2x, the full
// frame at its start and the centred half at its end.
TEST_F(AddEffectTest, AZoomPanSegmentStartsWithTheKeyframesItsPanelShows) {
    openProject(10);
    setPlayhead(2);
    const std::optional<Uuid> added = addEffectAtPlayhead(*editor, EffectType::zoomPan);
    ASSERT_TRUE(added);
    const EffectSegment& segment = project().effectSegments.at(*editor->effectSegmentIndex(*added));
    ASSERT_EQ(segment.zoomKeyframes.size(), 2u);
    EXPECT_DOUBLE_EQ(segment.zoomKeyframes[0].time, 2);
    EXPECT_EQ(segment.zoomKeyframes[0].rect, (model::Rect{{0, 0}, {1, 1}}));
    // The playhead at 2 plus the 5 s default length: keyframe times are project times, not offsets
    // into the segment.
    EXPECT_DOUBLE_EQ(segment.zoomKeyframes[1].time, 7);
    EXPECT_EQ(segment.zoomKeyframes[1].rect, (model::Rect{{0.25, 0.25}, {0.5, 0.5}}));
    EXPECT_EQ(zoomStateFromKeyframes(segment), ZoomPanState{});
    // The keyframes belong to the addition's own undo step, so one undo takes away both.
    EXPECT_EQ(undoCount(), 1u);
}

}  // namespace
}  // namespace glimra::inspectors
