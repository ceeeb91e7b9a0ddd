/*
 * Tests the curve that sets the camera's share in a side-by-side layout over time, and the fixed
 * ratio used while automation is off. Each test opens a 20 s project with a given curve and
 * switch, edits it through the editor, and reads the result back from the project. Together they
 * pin down the limits for ratios and times, how close keyframes are merged, what switching
 * automation does to both values, and when the preview is asked to rebuild.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/editor/editor_fixture.h"

namespace glimra::editor {
namespace {

using model::SideBySideCameraSizeKeyframe;
using model::TimelineProject;
using model::TrackType;
using testing::makeClip;
using testing::makeTrack;
using testing::uuidEndingIn;

// A 20 s project whose camera-size curve and switch are given.
TimelineProject projectWithCurve(std::vector<SideBySideCameraSizeKeyframe> keyframes, bool automation,
                                 double fixedRatio = 0.5) {
    TimelineProject project = TimelineProject::makeNew("Camera size");
    // The clip's length is the project's length, and so the upper limit for keyframe times in the
    // tests below.
    project.tracks = {makeTrack(TrackType::primary, {makeClip(0, 20)})};
    project.sideBySideRatioKeyframes = std::move(keyframes);
    project.sideBySideRatioAutomationEnabled = automation;
    project.layout.sideBySideRatio = fixedRatio;
    return project;
}

class CameraSizeAutomationTest : public testing::EditorFixture {
protected:
    const std::vector<SideBySideCameraSizeKeyframe>& keyframes() const { return project().sideBySideRatioKeyframes; }
    std::vector<double> times() const {
        std::vector<double> result;
        for (const auto& keyframe : keyframes())
            result.push_back(keyframe.time);
        return result;
    }
    std::vector<double> ratios() const {
        std::vector<double> result;
        for (const auto& keyframe : keyframes())
            result.push_back(keyframe.ratio);
        return result;
    }
};

// Ratios are held between 0.1 and 1.0, so 1.7 is stored as 1.0 and 0.02 as 0.1, for new keyframes,
// moved ones and the fixed ratio alike.
TEST_F(CameraSizeAutomationTest, RatiosAreClampedWhateverTheOperation) {
    open(projectWithCurve({{uuidEndingIn(1), 2, 0.5}}, true));
    editor->setSideBySideKeyframe(8, 1.7);
    editor->moveSideBySideKeyframe(uuidEndingIn(1), 2, 0.02);
    EXPECT_EQ(times(), (std::vector<double>{2, 8}));
    EXPECT_EQ(ratios(), (std::vector<double>{0.1, 1.0}));

    // With automation off, setting at the playhead writes the fixed ratio and creates no keyframe.
    open(projectWithCurve({}, false));
    editor->setSideBySideRatioAtPlayhead(1.7);
    EXPECT_EQ(project().layout.sideBySideRatio, 1.0);
    editor->setSideBySideRatioAtPlayhead(0.02);
    EXPECT_EQ(project().layout.sideBySideRatio, 0.1);
    EXPECT_TRUE(keyframes().empty());
}

TEST_F(CameraSizeAutomationTest, NormalisedCopyClampsAndSortsNearlySimultaneousKeyframesByIdentifier) {
    open(projectWithCurve({}, false));
    const std::vector<SideBySideCameraSizeKeyframe> stored{{uuidEndingIn(4), 25, 1.7},
                                                           {uuidEndingIn(1), 3.0004, 0.3},
                                                           {uuidEndingIn(2), 3.0, 0.4},
                                                           {uuidEndingIn(3), -1, 0.02}};
    // Written past open(), which normalises a curve itself and would merge the two keyframes near
    // 3 s.
    editor->changeProjectWithoutUndo([&stored](TimelineProject& p) { p.sideBySideRatioKeyframes = stored; });

    // Within 0.0005 s the identifiers' text decides, not the time.
    const std::vector<SideBySideCameraSizeKeyframe> expected{{uuidEndingIn(3), 0, 0.1},
                                                             {uuidEndingIn(1), 3.0004, 0.3},
                                                             {uuidEndingIn(2), 3.0, 0.4},
                                                             {uuidEndingIn(4), 20, 1.0}};
    // Times are clamped to the project, -1 to 0 and 25 to 20. The pair near 3 s is ordered but not
    // merged in this copy.
    EXPECT_EQ(editor->normalizedSideBySideKeyframes(), expected);
    EXPECT_EQ(keyframes(), stored);
}

TEST_F(CameraSizeAutomationTest, NormalisationKeepsTheLastSortedOfKeyframesWithinAMillisecond) {
    // 0.0004 s apart: the larger identifier survives, though it is the earlier one.
    open(projectWithCurve({{uuidEndingIn(2), 3.0, 0.4}, {uuidEndingIn(1), 3.0004, 0.3}}, false));
    // Opening sorts first and then merges. These two are less than 0.0005 s apart, so their
    // identifiers order them and the one ending in 2 comes last and stays.
    ASSERT_EQ(keyframes().size(), 1u);
    EXPECT_EQ(keyframes()[0].id, uuidEndingIn(2));

    // 0.0008 s apart: sorted by time, so the later one survives whatever its identifier.
    open(projectWithCurve({{uuidEndingIn(7), 3.0008, 0.3}, {uuidEndingIn(9), 3.0, 0.4}, {uuidEndingIn(5), 1, 0.2}},
                          false));
    // 0.0008 s is too far apart for the identifiers to decide, yet still within the millisecond
    // that merges, so time picks the survivor.
    ASSERT_EQ(keyframes().size(), 2u);
    EXPECT_EQ(keyframes()[0].id, uuidEndingIn(5));
    EXPECT_EQ(keyframes()[1].id, uuidEndingIn(7));
    EXPECT_EQ(keyframes()[1].time, 3.0008);
}

TEST_F(CameraSizeAutomationTest, SettingNearAKeyframeChangesItAndMovesAreClampedToTheProject) {
    open(projectWithCurve({{uuidEndingIn(1), 1, 0.5}, {uuidEndingIn(2), 5.0, 0.5}}, true));
    // 0.005 s away counts as the existing keyframe, which takes the new ratio and keeps its time
    // of 5.0. At 0.02 s away a new one is added.
    editor->setSideBySideKeyframe(5.005, 0.8);
    EXPECT_EQ(times(), (std::vector<double>{1, 5.0}));
    EXPECT_EQ(ratios(), (std::vector<double>{0.5, 0.8}));
    editor->setSideBySideKeyframe(5.02, 0.3);
    EXPECT_EQ(times(), (std::vector<double>{1, 5.0, 5.02}));

    // The curve is sorted again after each move: the second keyframe goes to 0 and becomes the
    // first, then the other goes to the project's end at 20.
    editor->moveSideBySideKeyframe(uuidEndingIn(2), -2, 0.6);
    editor->moveSideBySideKeyframe(uuidEndingIn(1), 99, 0.7);
    EXPECT_EQ(times(), (std::vector<double>{0, 5.02, 20}));
    EXPECT_EQ(keyframes().front().id, uuidEndingIn(2));
    EXPECT_EQ(keyframes().back().id, uuidEndingIn(1));

    // An unknown identifier moves nothing and asks for nothing.
    settle();
    // Declared with plain auto, this is a copy. A reference would follow the project and make the
    // comparison below meaningless.
    const auto before = keyframes();
    const size_t rebuilds = preview->rebuilds.size();
    editor->moveSideBySideKeyframe(uuidEndingIn(42), 3, 0.5);
    settle();
    EXPECT_EQ(keyframes(), before);
    EXPECT_EQ(preview->rebuilds.size(), rebuilds);
}

TEST_F(CameraSizeAutomationTest, RatioAtATimeInterpolatesAndHoldsTheEnds) {
    // The fixed ratio of 0.3 lies outside the curve's range, so a result shows which of the two
    // was read.
    open(projectWithCurve({{uuidEndingIn(1), 0, 0.4}, {uuidEndingIn(2), 10, 0.8}}, true, 0.3));
    const struct {
        double time;
        // Between keyframes the ratio runs in a straight line: at 2.5 it is 0.4 + 0.4 * 2.5 / 10 =
        // 0.5. Before the first and after the last keyframe the nearest value holds.
        double ratio;
    } cases[] = {{5, 0.6}, {2.5, 0.5}, {-1, 0.4}, {0, 0.4}, {15, 0.8}, {99, 0.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE("at " + std::to_string(c.time));
        EXPECT_NEAR(editor->sideBySideRatio(c.time), c.ratio, 1e-12);
    }
    // Automation off: the fixed ratio, whatever keyframes exist.
    open(projectWithCurve({{uuidEndingIn(1), 0, 0.4}, {uuidEndingIn(2), 10, 0.8}}, false, 0.3));
    EXPECT_EQ(editor->sideBySideRatio(5), 0.3);
    // A fixed ratio above the limit is read as 1.0.
    open(projectWithCurve({}, false, 1.4));
    EXPECT_EQ(editor->sideBySideRatio(5), 1.0);
}

TEST_F(CameraSizeAutomationTest, SwitchingOnSeedsTheCurveAndSwitchingOffFixesTheRatio) {
    // On with an empty curve: a keyframe at 0 and one at the playhead, both with the fixed ratio.
    open(projectWithCurve({}, false, 0.35));
    setPlayhead(4);
    editor->setSideBySideAutomation(true);
    EXPECT_TRUE(project().sideBySideRatioAutomationEnabled);
    EXPECT_EQ(times(), (std::vector<double>{0, 4}));
    EXPECT_EQ(ratios(), (std::vector<double>{0.35, 0.35}));
    EXPECT_EQ(editor->preAutomationSideBySideRatio(), 0.35);

    // At the playhead 0 the seed keyframe is the one set.
    open(projectWithCurve({}, false, 0.35));
    // The playhead is close enough to 0 to count as the seed keyframe's time, so no second
    // keyframe appears beside it.
    setPlayhead(0.005);
    editor->setSideBySideAutomation(true);
    EXPECT_EQ(times(), (std::vector<double>{0}));

    // Off with two keyframes: the curve's value at the playhead; the keyframes stay.
    open(projectWithCurve({}, false, 0.35));
    editor->setSideBySideAutomation(true);
    // Changes the seed at 0 instead of adding to it, so the curve runs from 0.4 at 0 to 0.8 at 10
    // and gives 0.6 at the playhead.
    editor->setSideBySideKeyframe(0, 0.4);
    editor->setSideBySideKeyframe(10, 0.8);
    setPlayhead(5);
    editor->setSideBySideAutomation(false);
    EXPECT_NEAR(project().layout.sideBySideRatio, 0.6, 1e-12);
    EXPECT_EQ(keyframes().size(), 2u);
    // The kept ratio lasts only while automation is on.
    EXPECT_FALSE(editor->preAutomationSideBySideRatio());

    // Off with one keyframe: back to the ratio kept when it was switched on.
    open(projectWithCurve({}, false, 0.35));
    editor->setSideBySideAutomation(true);
    editor->setSideBySideKeyframe(0, 0.9);
    editor->setSideBySideAutomation(false);
    EXPECT_EQ(project().layout.sideBySideRatio, 0.35);
    EXPECT_FALSE(project().sideBySideRatioAutomationEnabled);
}

TEST_F(CameraSizeAutomationTest, AnEmptyCurveUnderAutomationIsSeededFromTheFixedRatio) {
    // As an older project opens.
    open(projectWithCurve({}, true, 1.4));
    // Opening is enough to seed the curve, and the ratio of 1.4 is clamped on the way in.
    EXPECT_EQ(times(), (std::vector<double>{0}));
    EXPECT_EQ(ratios(), (std::vector<double>{1.0}));

    // Deleting the last keyframe seeds a new one; the fixed ratio has moved on meanwhile.
    open(projectWithCurve({{uuidEndingIn(3), 6, 0.7}}, true, 0.25));
    // A curve under automation does not stay empty. The replacement has a new identifier, sits at
    // 0 and takes the fixed 0.25, not the deleted 0.7.
    editor->deleteSideBySideKeyframes(uuidEndingIn(3));
    ASSERT_EQ(keyframes().size(), 1u);
    EXPECT_NE(keyframes()[0].id, uuidEndingIn(3));
    EXPECT_EQ(keyframes()[0].time, 0);
    EXPECT_EQ(keyframes()[0].ratio, 0.25);
}

TEST_F(CameraSizeAutomationTest, EditsAskForAVisualRebuildLaterAndRecordNoUndoStep) {
    open(projectWithCurve({{uuidEndingIn(1), 2, 0.5}}, true));
    settle();
    preview->rebuilds.clear();
    const struct {
        const char* name;
        std::function<void(TimelineEditor&)> edit;
    } edits[] = {
        {"set", [](TimelineEditor& e) { e.setSideBySideKeyframe(3, 0.6); }},
        {"at playhead", [](TimelineEditor& e) { e.setSideBySideRatioAtPlayhead(0.7); }},
        {"move", [](TimelineEditor& e) { e.moveSideBySideKeyframe(uuidEndingIn(1), 1, 0.4); }},
        {"delete unknown", [](TimelineEditor& e) { e.deleteSideBySideKeyframes(uuidEndingIn(99)); }},
        {"automation off", [](TimelineEditor& e) { e.setSideBySideAutomation(false); }},
        {"fixed ratio", [](TimelineEditor& e) { e.setSideBySideRatioAtPlayhead(0.2); }},
    };
    // The edits build on one another in one project, so their order matters: the last one reaches
    // the fixed ratio only because automation was switched off before it.
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.edit(*editor);
        EXPECT_TRUE(preview->rebuilds.empty());  // asked from a main-queue task
        settle();
        // Each edit leads to exactly one rebuild, even deleting an unknown identifier, whereas
        // moving an unknown one asks for none.
        EXPECT_EQ(preview->rebuilds, (std::vector<PreviewRebuildReason>{PreviewRebuildReason::visualStyle}));
        preview->rebuilds.clear();
    }
    // Neither the undo history nor the mark for unsaved changes takes note of these edits.
    EXPECT_FALSE(editor->canUndo().value());
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
}

// Infinite values are refused like NaN, not clamped: clamping would turn an infinite ratio into
// 1.0 and a time of minus infinity into 0.
TEST_F(CameraSizeAutomationTest, ValuesThatAreNotNumbersChangeNothing) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    open(projectWithCurve({{uuidEndingIn(1), 2, 0.5}}, true));
    settle();
    preview->rebuilds.clear();
    // A copy of the whole project, so that a change to any compared field would show, not only one
    // to the curve.
    const TimelineProject before = project();
    editor->setSideBySideKeyframe(nan, 0.5);
    editor->setSideBySideKeyframe(4, inf);
    editor->moveSideBySideKeyframe(uuidEndingIn(1), -inf, 0.5);
    editor->moveSideBySideKeyframe(uuidEndingIn(1), 4, nan);
    editor->setSideBySideRatioAtPlayhead(nan);
    // A rebuild would come from a queued task, so the queue has to run before its absence counts.
    settle();
    EXPECT_EQ(project(), before);
    EXPECT_TRUE(preview->rebuilds.empty());
}

}  // namespace
}  // namespace glimra::editor
