/*
 * Checks the timeline's editing commands and the zoom arithmetic behind them. Zoom steps, the fit
 * level and the choice of segment for the settings panel are tested as plain functions. The rest
 * open a small project through the fixture, place the playhead or a selection, run a command or
 * call its helper, and read the result back from the project, the playback state or the clipboard.
 * Opening a project comes first in those tests, since clip ids and selections refer to the project
 * that is open.
 */
#include <gtest/gtest.h>

#include "Glimra/editor_window/core/editor_commands.h"
#include "Glimra/editor_window/core/timeline_zoom.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor_window {
namespace {

using editor::testing::makeClip;
using editor::testing::makeTrack;
using editor::testing::uuidEndingIn;
using model::TrackType;

TEST(TimelineZoom, StepsClampOnlyAtTheirOwnEnd) {
    // A step in multiplies by 1.4, so 2.5 would give 3.5 and is held at 3.0, while 0.05 gives
    // 0.07.
    EXPECT_DOUBLE_EQ(zoomedIn(2.5), 3.0);
    EXPECT_DOUBLE_EQ(zoomedIn(3.0), 3.0);
    EXPECT_NEAR(zoomedIn(0.05), 0.07, 1e-12);
    // A step out is a factor of 0.7, not the inverse of a step in: 0.06 would give 0.042 and is
    // held at 0.05.
    EXPECT_DOUBLE_EQ(zoomedOut(0.06), 0.05);
    EXPECT_DOUBLE_EQ(zoomedOut(0.05), 0.05);
    EXPECT_NEAR(zoomedOut(5.0), 3.5, 1e-12);  // no upper clamp when zooming out

    struct Fit {
        double duration;
        std::optional<double> width;
        std::optional<double> level;
    };
    // The level's divisor is 60 per second of duration: 100 s at width 1000 gives 700 / 6000. One
    // second would give 700 / 60, held at 3.0, and 1000 s would give about 0.012, held at 0.05. A
    // missing width falls back to a default that yields 840 / 600 = 1.4, but a width of 0 or a
    // duration of 0 or less gives no level.
    const Fit fits[] = {{100, 1000, 700.0 / 6000.0}, {1, 1000, 3.0},          {1000, 1000, 0.05},
                        {10, std::nullopt, 1.4},     {0, 1000, std::nullopt}, {-1, 1000, std::nullopt},
                        {10, 0, std::nullopt}};
    for (const Fit& fit : fits) {
        SCOPED_TRACE(fit.duration);
        const auto level = zoomToFitLevel(fit.duration, fit.width);
        // Fatal, because the comparison below dereferences the expected level whenever an actual
        // one exists.
        ASSERT_EQ(level.has_value(), fit.level.has_value());
        if (level) {
            EXPECT_NEAR(*level, *fit.level, 1e-12);
        }
    }
}

class EditorCommandsTest : public editor::testing::EditorFixture {
protected:
    // The width reaches the command as a function, and only zoom-to-fit is given one here; left
    // out, the command sees no width.
    void run(EditorCommand command, std::optional<double> windowWidth = std::nullopt) {
        EditorCommandContext context{*editor, [windowWidth] { return windowWidth; }};
        runEditorCommand(command, context);
    }
    void twoTracks() {
        open({makeTrack(TrackType::primary, {makeClip(0, 4), makeClip(4, 10)}),
              makeTrack(TrackType::secondary, {makeClip(0, 12)})});
        // Playback keeps its own length, so it is copied from the project. The seek and zoom tests
        // count on it being 12.
        editor->playback().duration().set(project().duration());
    }
};

TEST_F(EditorCommandsTest, DeleteSelectionTakesTheFirstSelectedKindOnly) {
    twoTracks();
    editor->addPiPSegment(TrackType::primary, TrackType::secondary, 1, 3);
    model::EffectSegment effect;
    effect.effectType = model::EffectType::blur;
    effect.endTime = 2;
    editor->changeProjectWithoutUndo([&](model::TimelineProject& p) { p.effectSegments.push_back(effect); });
    editor->addLayoutTransition(model::LayoutState{}, 2, model::LayoutTransitionStyle::morph);
    settle();
    // Counted rather than assumed to be one, so the check after the deletion holds however many
    // transitions the call above adds.
    const auto transitions = project().layoutTransitions.size();
    ASSERT_GT(transitions, 0u);

    // All four kinds are selected at once and the clip last, so the order of deletion below comes
    // from a fixed precedence, not from the latest selection. Nothing is selected again between
    // the calls.
    editor->selectedLayoutTransitionId().set(project().layoutTransitions.front().id);
    editor->selectedEffectSegmentId().set(effect.id);
    editor->selectedPiPSegmentId().set(project().pipSegments.front().id);
    editor->selectedClipId().set(clip(0, 0).id);

    deleteSelection(*editor, false);  // the transition only
    EXPECT_EQ(project().layoutTransitions.size(), transitions - 1);
    EXPECT_EQ(project().effectSegments.size(), 1u);
    deleteSelection(*editor, false);  // then the effect
    EXPECT_TRUE(project().effectSegments.empty());
    EXPECT_EQ(project().pipSegments.size(), 1u);
    deleteSelection(*editor, false);  // then the picture in picture
    EXPECT_TRUE(project().pipSegments.empty());
    EXPECT_EQ(track(0).clips.size(), 2u);
    deleteSelection(*editor, true);  // then the clip, keeping its gap
    ASSERT_EQ(track(0).clips.size(), 1u);
    // The former second clip is now at index 0, still at its old start of 4.
    EXPECT_DOUBLE_EQ(clip(0, 0).startTime, 4);
}

TEST_F(EditorCommandsTest, DeleteKeysCloseTheGapAndShiftKeepsIt) {
    twoTracks();
    editor->selectedClipId().set(clip(0, 0).id);
    run(EditorCommand::deleteClosingGap);
    ASSERT_EQ(track(0).clips.size(), 1u);
    EXPECT_DOUBLE_EQ(clip(0, 0).startTime, 0);

    // Opens the project afresh, so both clips are back and the one to delete must be selected
    // again.
    twoTracks();
    editor->selectedClipId().set(clip(0, 0).id);
    run(EditorCommand::deleteKeepingGap);
    ASSERT_EQ(track(0).clips.size(), 1u);
    EXPECT_DOUBLE_EQ(clip(0, 0).startTime, 4);
}

TEST_F(EditorCommandsTest, CutTakesTheClipUnderThePlayheadOrNothing) {
    twoTracks();
    // No clip is selected. At 5 the playhead is over the first track's second clip and also over
    // the second track's clip; the first track's is the one cut.
    editor->playback().seek(5);
    // Read before the cut, since index 1 no longer exists on the track afterwards.
    const Uuid under = clip(0, 1).id;
    run(EditorCommand::cut);
    ASSERT_TRUE(editor->clipboardClip().value());
    EXPECT_EQ(editor->clipboardClip().value()->id, under);
    EXPECT_EQ(track(0).clips.size(), 1u);

    open({makeTrack(TrackType::primary, {makeClip(0, 4)})});
    editor->playback().duration().set(20);
    editor->playback().seek(10);
    run(EditorCommand::cut);
    // The first cut filled the clipboard, so this also shows that the earlier clip is no longer on
    // it.
    EXPECT_FALSE(editor->clipboardClip().value());
    EXPECT_EQ(track(0).clips.size(), 1u);
}

TEST_F(EditorCommandsTest, SeekStepsZoomKeysAndEnds) {
    twoTracks();
    editor->playback().seek(0.4);
    // A full step back from 0.4 would pass the start, so it stops at 0; the step forward from 11.5
    // likewise stops at 12.
    run(EditorCommand::stepBackward);
    EXPECT_DOUBLE_EQ(editor->playback().currentTime().value(), 0);
    editor->playback().seek(11.5);
    run(EditorCommand::stepForward);
    EXPECT_DOUBLE_EQ(editor->playback().currentTime().value(), 12);
    editor->playback().seek(5);
    run(EditorCommand::stepForwardFine);
    EXPECT_NEAR(editor->playback().currentTime().value(), 5.1, 1e-9);
    run(EditorCommand::seekToStart);
    EXPECT_DOUBLE_EQ(editor->playback().currentTime().value(), 0);
    run(EditorCommand::seekToEnd);
    EXPECT_DOUBLE_EQ(editor->playback().currentTime().value(), 12);

    editor->playback().zoomLevel().set(2.5);
    run(EditorCommand::zoomIn);
    EXPECT_DOUBLE_EQ(editor->playback().zoomLevel().value(), 3.0);
    run(EditorCommand::resetZoom);
    EXPECT_DOUBLE_EQ(editor->playback().zoomLevel().value(), 1.0);
    run(EditorCommand::zoomToFit, 1000);
    // Twelve seconds at 60 each make the divisor 720; the run without a width uses the default's
    // 840 instead.
    EXPECT_NEAR(editor->playback().zoomLevel().value(), 700.0 / 720.0, 1e-12);
    run(EditorCommand::zoomToFit);
    EXPECT_NEAR(editor->playback().zoomLevel().value(), 840.0 / 720.0, 1e-12);
}

TEST_F(EditorCommandsTest, PiPAtThePlayheadNeedsTwoTracksWithClipsAndRoom) {
    model::TimelineProject empty = model::TimelineProject::makeNew("Empty");
    empty.tracks = {makeTrack(TrackType::primary, {makeClip(0, 12)}), makeTrack(TrackType::secondary, {}),
                    makeTrack(TrackType::screen, {})};
    EXPECT_FALSE(canAddPiP(empty));
    // Clips on the primary and screen tracks are enough; the secondary track may stay empty.
    empty.tracks[2].clips.push_back(makeClip(0, 1));
    EXPECT_TRUE(canAddPiP(empty));

    struct Case {
        double duration, playhead;
        std::optional<std::pair<double, double>> added;
    };
    // A new segment runs five seconds from the playhead, cut at the end of playback: 3 gives 3 to
    // 8, 10 gives 10 to 12, and 12 leaves no room. The secondary clip, over by 1, does not limit
    // it.
    const Case cases[] = {{12, 10, std::pair(10.0, 12.0)}, {12, 12, std::nullopt}, {60, 3, std::pair(3.0, 8.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playhead);
        open({makeTrack(TrackType::primary, {makeClip(0, c.duration)}),
              makeTrack(TrackType::secondary, {makeClip(0, 1)})});
        editor->playback().duration().set(c.duration);
        editor->playback().seek(c.playhead);
        run(EditorCommand::addPiPAtPlayhead);
        if (!c.added) {
            EXPECT_TRUE(project().pipSegments.empty());
            continue;
        }
        ASSERT_EQ(project().pipSegments.size(), 1u);
        EXPECT_DOUBLE_EQ(project().pipSegments[0].startTime, c.added->first);
        EXPECT_DOUBLE_EQ(project().pipSegments[0].endTime, c.added->second);
        EXPECT_EQ(project().pipSegments[0].mainTrack, TrackType::primary);
        EXPECT_EQ(project().pipSegments[0].pipTrack, TrackType::secondary);
    }
    // P with a single track holding clips adds nothing.
    open({makeTrack(TrackType::primary, {makeClip(0, 12)})});
    run(EditorCommand::addPiPAtPlayhead);
    EXPECT_TRUE(project().pipSegments.empty());
}

TEST_F(EditorCommandsTest, DuplicatePrefersTheSelectedEffect) {
    twoTracks();
    model::EffectSegment effect;
    effect.effectType = model::EffectType::blur;
    effect.startTime = 1;
    effect.endTime = 2;
    editor->changeProjectWithoutUndo([&](model::TimelineProject& p) { p.effectSegments.push_back(effect); });
    editor->selectedClipId().set(clip(0, 0).id);
    editor->selectedEffectSegmentId().set(effect.id);
    // With a clip and an effect both selected, only the effect is copied and the clip count stays
    // at two.
    duplicateSelection(*editor);
    EXPECT_EQ(project().effectSegments.size(), 2u);
    EXPECT_EQ(track(0).clips.size(), 2u);
}

// The settings panel edits the selected segment unless it is a filter layer, which the filter panel
// edits instead.
TEST(EffectSettingsSegment, IsTheSelectedSegmentUnlessAFilter) {
    model::TimelineProject project = model::TimelineProject::makeNew("Effects");
    model::EffectSegment filter;
    filter.id = uuidEndingIn(2);
    filter.effectType = model::EffectType::filter;
    filter.filterId = model::CinematicFilterId{};
    model::EffectSegment blur;
    blur.id = uuidEndingIn(9);
    blur.effectType = model::EffectType::blur;
    project.effectSegments = {filter, blur};

    EXPECT_EQ(selectedEffectSettingsSegment(project, uuidEndingIn(9))->id, uuidEndingIn(9));
    // This id is in the project but belongs to the filter; the next one matches no segment, and
    // the last call has no selection at all.
    EXPECT_FALSE(selectedEffectSettingsSegment(project, uuidEndingIn(2)));
    EXPECT_FALSE(selectedEffectSettingsSegment(project, uuidEndingIn(77)));
    EXPECT_FALSE(selectedEffectSettingsSegment(project, std::nullopt));
}

}  // namespace
}  // namespace glimra::editor_window
