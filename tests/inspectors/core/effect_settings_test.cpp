/*
 * Checks the settings shown for each effect type and the edits those settings make. The table
 * tests call pure functions: type to controls, preset to rectangles, and keyframes back to a
 * preset. The fixture tests put a segment into an open project, change it through the editor and
 * then look at the segment, the undo count and the preview rebuild requests. Continuous edits sit
 * between beginEffectLiveEdit and endEffectLiveEdit, which join them into one undo step, while
 * edits outside such a pair stand alone.
 */
#include <gtest/gtest.h>

#include "Glimra/inspectors/core/effect_settings.h"
#include "Glimra/inspectors/core/zoom_pan_presets.h"
#include "tests/inspectors/core/inspector_fixture.h"

namespace glimra::inspectors {
namespace {

using model::EffectSegment;
using model::EffectType;
using model::Rect;

struct SliderRow {
    std::string_view label;
    float minimum;
    float maximum;
};

// One row per effect type, with sliders in display order, since the lists are compared index by
// index. An effect type added to the program needs a row here to be covered.
TEST(EffectSettingsTest, EachTypeShowsItsControlsWithTheirRanges) {
    struct Case {
        EffectType type;
        EffectSettingsBody body;
        std::vector<SliderRow> sliders;
    };
    const Case cases[] = {
        {EffectType::filter, EffectSettingsBody::nothing, {}},
        {EffectType::blur, EffectSettingsBody::sliders, {{"Intensity", 0, 100}}},
        {EffectType::zoomPan, EffectSettingsBody::zoomPresets, {}},
        {EffectType::shake, EffectSettingsBody::sliders, {{"Intensity", 1, 50}, {"Frequency", 1, 30}}},
        {EffectType::glitch, EffectSettingsBody::sliders, {{"Intensity", 0, 1}, {"Frequency", 1, 20}}},
        {EffectType::speedRamp, EffectSettingsBody::sliders, {{"Speed", 0.25f, 4}}},
        {EffectType::vignette, EffectSettingsBody::sliders, {{"Intensity", 0, 2}, {"Radius", 0, 2}}},
        {EffectType::grain, EffectSettingsBody::sliders, {{"Intensity", 0, 1}}},
        {EffectType::chromaticAberration, EffectSettingsBody::sliders, {{"Offset", 1, 20}}},
        {EffectType::lightLeak, EffectSettingsBody::lightLeak, {{"Intensity", 0, 1}}},
        {EffectType::lensFlare, EffectSettingsBody::sliders, {{"Intensity", 0, 1}}},
        {EffectType::flash, EffectSettingsBody::sliders, {{"Intensity", 0, 1}}},
        {EffectType::fadeToBlack, EffectSettingsBody::note, {}},
        {EffectType::colorFlash, EffectSettingsBody::note, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(enumToString(c.type)));
        EXPECT_EQ(effectSettingsBody(c.type), c.body);
        const auto& sliders = effectParameterSliders(c.type);
        // This has to stop the test on a mismatch, because the loop below indexes both lists with
        // the same i.
        ASSERT_EQ(sliders.size(), c.sliders.size());
        for (size_t i = 0; i < sliders.size(); ++i) {
            EXPECT_EQ(sliders[i].label, c.sliders[i].label);
            EXPECT_EQ(sliders[i].minimum, c.sliders[i].minimum);
            EXPECT_EQ(sliders[i].maximum, c.sliders[i].maximum);
        }
        // The note text must be present exactly for the rows whose body is note, and empty for the
        // rest.
        EXPECT_EQ(effectSettingsNote(c.type).empty(), c.body != EffectSettingsBody::note);
    }
    EXPECT_EQ(effectSettingsNote(EffectType::fadeToBlack), "Fades to black over segment duration");
    EXPECT_EQ(effectSettingsTitle(EffectType::chromaticAberration), "Chromatic Aberration Settings");
    EXPECT_EQ(effectParameterText(20), "20.0");
    // A float holds 0.25 exactly, so one decimal is a true tie between 0.2 and 0.3, and the tie
    // goes to the even digit.
    EXPECT_EQ(effectParameterText(0.25f), "0.2");  // printf's rounding of the float's exact value
}

class EffectSettingsEditTest : public testing::InspectorFixture {
protected:
    // Adds the segment behind the undo history and then drains the rebuild requests, so a test's
    // own counts start from zero. The returned id is the handle to use afterwards, as the local
    // segment is only a copy of what the project holds.
    Uuid addSegment(EffectType type, double start = 2, double end = 6) {
        EffectSegment segment;
        segment.effectType = type;
        segment.startTime = start;
        segment.endTime = end;
        editor->changeProjectWithoutUndo([&](model::TimelineProject& p) { p.effectSegments.push_back(segment); });
        takeRebuilds();
        return segment.id;
    }
    // Looks the segment up by id at every call, so a result read after an edit or undo does not
    // rest on an older reference. The id must still be in the project, because the optional index
    // is dereferenced unchecked.
    const EffectSegment& segment(Uuid id) { return project().effectSegments.at(*editor->effectSegmentIndex(id)); }
};

TEST_F(EffectSettingsEditTest, EverySliderWritesItsOwnFieldThroughTheEditor) {
    openProject(10);
    for (const EffectType type : {EffectType::blur, EffectType::shake, EffectType::glitch, EffectType::speedRamp,
                                  EffectType::vignette, EffectType::grain, EffectType::chromaticAberration,
                                  EffectType::lightLeak, EffectType::lensFlare, EffectType::flash}) {
        SCOPED_TRACE(std::string(enumToString(type)));
        const Uuid id = addSegment(type);
        for (const EffectParameterSlider& slider : effectParameterSliders(type)) {
            // Three quarters of the maximum lies inside the range of every slider listed above,
            // for example 37.5 in 1 to 50 for the shake intensity and 3 in 0.25 to 4 for the
            // speed. Reading it back through the same slider shows that its reader and writer use
            // the same field.
            const float value = slider.maximum * 0.75f;
            setEffectParameter(*editor, id, slider, value);
            EXPECT_EQ(slider.read(segment(id)), value) << slider.label;
        }
        // One rebuild request per slider written. addSegment drained the earlier ones, so the
        // count covers this type alone.
        EXPECT_EQ(takeRebuilds().size(), effectParameterSliders(type).size());
    }
}

TEST_F(EffectSettingsEditTest, ASliderGestureIsOneUndoStepAndALightLeakTapIsItsOwn) {
    openProject(10);
    const Uuid id = addSegment(EffectType::lightLeak);
    const EffectParameterSlider& intensity = effectParameterSliders(EffectType::lightLeak)[0];
    editor->beginEffectLiveEdit(id);
    for (const float value : {0.0f, 0.4f, 1.0f})
        setEffectParameter(*editor, id, intensity, value);
    editor->endEffectLiveEdit(id);
    EXPECT_EQ(undoCount(), 1u);
    editor->undo();
    // The segment was added with its default intensity, so undoing the whole gesture must return
    // to 0.6 and not to 0.4, the step before the last.
    EXPECT_EQ(segment(id).lightLeakIntensity, 0.6f);

    setLightLeakStyle(*editor, id, 0);
    EXPECT_EQ(segment(id).lightLeakStyle, 0);
    setLightLeakStyle(*editor, id, 2);
    EXPECT_EQ(segment(id).lightLeakStyle, 2);
}

TEST_F(EffectSettingsEditTest, DuplicateSelectsTheCopyAndClearsTheOtherSelections) {
    openProject(10);
    const Uuid id = addSegment(EffectType::grain);
    // The other selections are filled first, since the checks that they end up empty would
    // otherwise prove nothing.
    editor->selectedClipId().set(testing::uuidEndingIn(1));
    editor->selectedPiPSegmentId().set(testing::uuidEndingIn(2));
    editor->selectedLayoutTransitionId().set(testing::uuidEndingIn(3));
    duplicateEffectPressed(*editor, id);
    ASSERT_EQ(project().effectSegments.size(), 2u);
    ASSERT_TRUE(editor->selectedEffectSegmentId().value());
    EXPECT_NE(*editor->selectedEffectSegmentId().value(), id);
    EXPECT_FALSE(editor->selectedClipId().value());
    EXPECT_FALSE(editor->selectedPiPSegmentId().value());
    EXPECT_FALSE(editor->selectedLayoutTransitionId().value());
}

// Rectangles are in fractions of the frame: square(0, 0, 1) is the full frame and square(0.25,
// 0.25, 0.5) its centred half.
Rect square(double x, double y, double side) {
    return Rect{{x, y}, {side, side}};
}

TEST(ZoomPanPresetTest, RectanglesOfEachPreset) {
    struct Case {
        ZoomPanPreset preset;
        float amount;
        Rect start;
        Rect end;
    };
    const double third = 1.0 / 3.0;
    // The margin beside a centred rectangle at 3x: (1 - 1/3) * 0.5, about 0.333, which is as large
    // as the side itself.
    const double sixth = (1.0 - third) * 0.5;
    // The side of the smaller rectangle is 1 / amount, so 2x gives 0.5 with a margin of 0.25. A
    // zoom goes between that rectangle and the full frame. A pan keeps the side and the vertical
    // margin and moves x between 0 and 1 - side.
    const Case cases[] = {
        {ZoomPanPreset::zoomIn, 2.0f, square(0, 0, 1), square(0.25, 0.25, 0.5)},
        {ZoomPanPreset::zoomOut, 2.0f, square(0.25, 0.25, 0.5), square(0, 0, 1)},
        {ZoomPanPreset::panLeft, 2.0f, square(0, 0.25, 0.5), square(0.5, 0.25, 0.5)},
        {ZoomPanPreset::panRight, 2.0f, square(0.5, 0.25, 0.5), square(0, 0.25, 0.5)},
        {ZoomPanPreset::zoomIn, 3.0f, square(0, 0, 1), square(sixth, sixth, third)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(zoomPanPresetTitle(c.preset)));
        const auto [start, end] = zoomPanPresetRects(c.preset, c.amount);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
    // The expected value divides by the float 1.2f widened to double. Dividing by the double 1.2
    // would differ by far more than this comparison tolerates.
    EXPECT_DOUBLE_EQ(zoomPanPresetRects(ZoomPanPreset::zoomIn, 1.2f).second.size.width, 1.0 / double(1.2f));
    // The rectangle of panLeft travels from x = 0 to x = 0.5, and the arrow in the title points
    // the same way.
    EXPECT_EQ(zoomPanPresetTitle(ZoomPanPreset::panLeft), "Pan \u2192");
}

TEST(ZoomPanPresetTest, ReadBackOfKeyframes) {
    // Builds a segment with one keyframe per rectangle at times 0, 1, 2 and so on, since only the
    // rectangles vary between the cases.
    const auto keyed = [](std::vector<Rect> rects) {
        EffectSegment segment;
        segment.effectType = EffectType::zoomPan;
        double time = 0;
        for (const Rect& rect : rects)
            segment.zoomKeyframes.push_back({Uuid::random(), time++, rect, 0});
        return segment;
    };
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        std::optional<ZoomPanState> expected;
    };
    // Fewer than two keyframes read as the default state. Otherwise the widths decide: a shrinking
    // one is a zoom in, a growing one a zoom out, and equal ones are a pan judged by the change in
    // x. The amount is 1 / the smaller width, so 0.8 gives 1.25, while 0.25 would give 4 and is
    // held to 3, and 0.9 would give 1.11 and is held to 1.2. Equal widths with equal x, or a zero
    // or NaN width, give no state.
    const Case cases[] = {
        {"none", {}, ZoomPanState{}},
        {"one", {square(0.1, 0.1, 0.3)}, ZoomPanState{}},
        {"zoom in", {square(0, 0, 1), square(0.25, 0.25, 0.5)}, ZoomPanState{ZoomPanPreset::zoomIn, 2.0f}},
        {"zoom out", {square(0.1, 0.1, 0.8), square(0, 0, 1)}, ZoomPanState{ZoomPanPreset::zoomOut, 1.25f}},
        {"pan left", {square(0, 0.25, 0.5), square(0.5, 0.25, 0.5)}, ZoomPanState{ZoomPanPreset::panLeft, 2.0f}},
        {"pan right", {square(0.5, 0.2, 0.5), square(0, 0.2, 0.5)}, ZoomPanState{ZoomPanPreset::panRight, 2.0f}},
        {"held to 3", {square(0, 0, 1), square(0, 0, 0.25)}, ZoomPanState{ZoomPanPreset::zoomIn, 3.0f}},
        {"held to 1.2", {square(0, 0, 1), square(0, 0, 0.9)}, ZoomPanState{ZoomPanPreset::zoomIn, 1.2f}},
        {"no move", {square(0.2, 0, 0.5), square(0.2, 0.4, 0.5)}, std::nullopt},
        {"zero width", {square(0, 0, 1), square(0, 0, 0)}, std::nullopt},
        {"nan width", {square(0, 0, nan), square(0, 0, 0.5)}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zoomStateFromKeyframes(keyed(c.rects)), c.expected) << c.name;
}

TEST_F(EffectSettingsEditTest, APresetWritesTwoKeyframesAtTheSegmentsCurrentTimes) {
    openProject(10);
    const Uuid id = addSegment(EffectType::zoomPan, 2, 6);
    // Three rotated keyframes stand in for manual work, so the checks below can tell a full
    // replacement from an update in place.
    model::ZoomPanKeyframe handMade;
    handMade.rotation = 0.3;
    editor->changeProjectWithoutUndo([&](model::TimelineProject& p) {
        p.effectSegments[0].zoomKeyframes = {handMade, handMade, handMade};
    });
    editor->moveEffectSegment(id, 1);  // now 3 ... 7

    applyZoomPreset(*editor, id, {ZoomPanPreset::panRight, 2.0f}, true);

    const auto& keyframes = segment(id).zoomKeyframes;
    ASSERT_EQ(keyframes.size(), 2u);
    EXPECT_EQ(keyframes[0].time, 3);
    EXPECT_EQ(keyframes[1].time, 7);
    EXPECT_EQ(keyframes[0].rect, square(0.5, 0.25, 0.5));
    EXPECT_EQ(keyframes[1].rect, square(0, 0.25, 0.5));
    EXPECT_EQ(keyframes[0].rotation, 0);
    EXPECT_NE(keyframes[0].id, handMade.id);
    // Only the last request is compared, because the setup and the move above were not drained and
    // may have left requests of their own.
    EXPECT_EQ(takeRebuilds().back(), PreviewRebuildReason::visualStyle);
}

TEST_F(EffectSettingsEditTest, AnAmountDragRewritesEveryStepAsOneUndoStep) {
    openProject(10);
    const Uuid id = addSegment(EffectType::zoomPan);
    editor->beginEffectLiveEdit(id);
    for (const float amount : {1.2f, 2.0f, 3.0f}) {
        applyZoomPreset(*editor, id, {ZoomPanPreset::zoomIn, amount}, false);
        // The amount is stored only as a rectangle size, so this round trip through 1 / width must
        // give back the same float, even for 1.2 and 3.
        EXPECT_EQ(zoomStateFromKeyframes(segment(id)), (ZoomPanState{ZoomPanPreset::zoomIn, amount}));
    }
    editor->endEffectLiveEdit(id);
    EXPECT_EQ(undoCount(), 1u);
    editor->undo();
    EXPECT_TRUE(segment(id).zoomKeyframes.empty());

    // A tap is a step of its own.
    applyZoomPreset(*editor, id, {ZoomPanPreset::zoomOut, 2.0f}, true);
    EXPECT_EQ(segment(id).zoomKeyframes.size(), 2u);
    editor->undo();
    EXPECT_TRUE(segment(id).zoomKeyframes.empty());

    // Drained first, so the empty list below speaks for the call with the unknown id alone.
    takeRebuilds();
    applyZoomPreset(*editor, testing::uuidEndingIn(77), {}, true);  // gone: nothing written
    EXPECT_TRUE(takeRebuilds().empty());
}

}  // namespace
}  // namespace glimra::inspectors
