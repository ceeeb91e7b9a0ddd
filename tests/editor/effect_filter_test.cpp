/*
 * Checks the one call that assigns a look to an effect segment: what it writes, when it records an
 * undo step and which rebuild it requests. SetUp opens a project with two segments and keeps a
 * copy of the second as the reference, which stored() is compared with after the call. Rebuilds
 * are counted after settle(), because they are queued.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/render/cinematic_filter.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor {
namespace {

using model::EffectSegment;
using model::TimelineProject;
using model::TrackType;
using testing::makeClip;
using testing::makeTrack;

render::CinematicFilter look(const char* id) {
    render::CinematicFilter filter;
    filter.id = id;
    return filter;
}

class EffectFilterTest : public testing::EditorFixture {
protected:
    void SetUp() override {
        TimelineProject project = TimelineProject::makeNew("Looks");
        project.tracks = {makeTrack(TrackType::primary, {makeClip(0, 10)})};
        layer.startTime = 1;
        layer.endTime = 4;
        layer.filterId = "old";
        layer.filterIntensity = 0.4f;
        layer.layerOrder = 3;
        // The default segment in front puts the tested one at index 1, where stored() reads it. A
        // call that changed the first segment instead would be caught.
        project.effectSegments = {EffectSegment{}, layer};
        open(project);
    }
    const EffectSegment& stored() const { return project().effectSegments.at(1); }
    size_t undoSteps() const { return editor->undoStack().size(); }

    EffectSegment layer;
};

TEST_F(EffectFilterTest, AssigningWritesOnlyTheFilterAndAsksForTheGivenRebuild) {
    editor->setEffectSegmentFilter(layer.id, PreviewRebuildReason::visualStyle, true, look("noir"));
    // The whole segment is compared, so the intensity of 0.4 and the layer order of 3 must
    // survive; the new look brings its id and nothing else.
    EffectSegment expected = layer;
    expected.filterId = "noir";
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_TRUE(preview->rebuilds.empty());
    settle();
    EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::visualStyle});

    // The same look again: still a rebuild, and the history keeps one step.
    editor->setEffectSegmentFilter(layer.id, PreviewRebuildReason::structural, true, look("noir"));
    settle();
    EXPECT_EQ(preview->rebuilds, (std::vector{PreviewRebuildReason::visualStyle, PreviewRebuildReason::structural}));
    EXPECT_EQ(undoSteps(), 1u);
    // One undo goes straight back to "old", which shows that the repeated assignment left no step
    // of its own.
    editor->undo();
    EXPECT_EQ(stored().filterId, "old");
}

TEST_F(EffectFilterTest, AnUnknownSegmentChangesNothingAndRecordsNothing) {
    const TimelineProject before = project();
    // Tried with recording off and on, because the segment has to be found before a step is
    // recorded.
    editor->setEffectSegmentFilter(Uuid::random(), PreviewRebuildReason::visualStyle, false, look("noir"));
    EXPECT_EQ(undoSteps(), 0u);
    editor->setEffectSegmentFilter(Uuid::random(), PreviewRebuildReason::visualStyle, true, look("noir"));
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_EQ(project().effectSegments, before.effectSegments);
    settle();
    EXPECT_TRUE(preview->rebuilds.empty());
}

TEST_F(EffectFilterTest, AGestureOnTheLayerIsOneStep) {
    // Inside the gesture both assignments ask for recording, yet they share one step. Undo
    // therefore passes over "warm" and lands on "old".
    editor->beginEffectLiveEdit(layer.id);
    editor->setEffectSegmentFilter(layer.id, PreviewRebuildReason::visualStyle, true, look("warm"));
    editor->setEffectSegmentFilter(layer.id, PreviewRebuildReason::visualStyle, true, look("noir"));
    EXPECT_EQ(stored().filterId, "noir");
    EXPECT_EQ(undoSteps(), 1u);
    editor->undo();
    EXPECT_EQ(stored().filterId, "old");
    EXPECT_FALSE(editor->canUndo().value());
}

}  // namespace
}  // namespace glimra::editor
