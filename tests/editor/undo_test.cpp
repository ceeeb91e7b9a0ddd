#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/preview_fingerprints.h"
#include "Glimra/editor/timeline_editor.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor {
namespace {

using model::TimelineClip;
using model::TrackType;
using testing::makeClip;
using testing::makeTrack;

class UndoTest : public testing::EditorFixture {
protected:
    void SetUp() override {
        open({makeTrack(TrackType::primary, {first, second})});
        model::TimelineProject withEffect = project();
        withEffect.effectSegments.push_back(effect);
        open(withEffect);
    }

    // An effect parameter change as the effect panel makes it: one step when the gesture begins.
    void changeEffect(float intensity) {
        editor->beginEffectLiveEdit(effect.id);
        editor->changeProjectWithoutUndo(
            [intensity](model::TimelineProject& p) { p.effectSegments[0].vignetteIntensity = intensity; });
        editor->endEffectLiveEdit(effect.id);
    }

    const TimelineClip first = makeClip(0, 5);
    const TimelineClip second = makeClip(5, 9);
    const model::EffectSegment effect{};
};

TEST_F(UndoTest, TheFiftyFirstStepDropsTheOldest) {
    for (int i = 1; i <= 51; ++i)
        editor->moveClip(first.id, i);
    EXPECT_EQ(editor->undoStack().size(), TimelineEditor::kMaxUndoLevels);
    EXPECT_TRUE(editor->canUndo().value());
    EXPECT_DOUBLE_EQ(editor->undoStack().front().project.tracks[0].clips[0].startTime, 1);
}

// Every edit is its own step, whatever it changes: undo walks back through each state in order and
// redo forward again; the Undo and Redo commands are enabled exactly while there is a step.
TEST_F(UndoTest, EachEditIsOneStepAndUndoWalksBackInOrder) {
    std::vector<model::TimelineProject> states = {project()};
    editor->moveClip(first.id, 1);
    states.push_back(project());
    changeEffect(0.5f);
    states.push_back(project());
    changeEffect(0.6f);
    states.push_back(project());
    editor->moveClip(first.id, 2);
    states.push_back(project());
    ASSERT_EQ(editor->undoStack().size(), 4u);
    const auto content = [](model::TimelineProject p) {
        p.modifiedAt = {};
        return p;
    };
    for (size_t i = states.size() - 1; i > 0; --i) {
        SCOPED_TRACE("undo to state " + std::to_string(i - 1));
        editor->undo();
        EXPECT_EQ(content(project()), content(states[i - 1]));
        EXPECT_EQ(editor->canUndo().value(), i > 1);
        EXPECT_TRUE(editor->canRedo().value());
    }
    for (size_t i = 1; i < states.size(); ++i) {
        SCOPED_TRACE("redo to state " + std::to_string(i));
        editor->redo();
        EXPECT_EQ(content(project()), content(states[i]));
        EXPECT_TRUE(editor->canUndo().value());
        EXPECT_EQ(editor->canRedo().value(), i + 1 < states.size());
    }
}

// A gesture is one step however many changes it makes: a live edit records when it begins, an undo
// group with its first edit; nested groups are one; the edit after the group is a step again.
TEST_F(UndoTest, AGestureOrAnUndoGroupIsOneStep) {
    editor->beginEffectLiveEdit(effect.id);
    for (const float value : {0.2f, 0.3f, 0.4f})
        editor->setEffectParameter(effect.id, PreviewRebuildReason::visualStyle, true,
                                   [value](model::EffectSegment& s) { s.vignetteIntensity = value; });
    editor->endEffectLiveEdit(effect.id);
    EXPECT_EQ(editor->undoStack().size(), 1u);

    editor->beginUndoGroup();
    editor->beginUndoGroup();
    editor->moveClip(first.id, 1);
    editor->endUndoGroup();
    editor->moveClip(first.id, 2);
    editor->endUndoGroup();
    EXPECT_FALSE(editor->undoGroupOpen());
    EXPECT_EQ(editor->undoStack().size(), 2u);
    editor->moveClip(first.id, 3);
    EXPECT_EQ(editor->undoStack().size(), 3u);

    editor->undo();
    EXPECT_DOUBLE_EQ(clip(0, 0).startTime, 2);
    editor->undo();
    EXPECT_DOUBLE_EQ(clip(0, 0).startTime, 0);
    EXPECT_FLOAT_EQ(project().effectSegments[0].vignetteIntensity, 0.4f);
    editor->undo();
    EXPECT_EQ(project().effectSegments[0].vignetteIntensity, effect.vignetteIntensity);
    EXPECT_FALSE(editor->canUndo().value());
}

// An edit whose outcome is the project as it was takes no step: the undo and redo steps, the date
// and the unsaved mark stay as they were. Its offer lapses with the operation (or the gesture) that
// made it, so that a later change made without one (a track's volume) is no step either; an offer
// whose change follows in the same operation is one step.
TEST_F(UndoTest, AnEditThatChangesNothingIsNoStepAndNoChange) {
    editor->moveClip(first.id, 1);
    editor->undo();
    settle();
    editor->hasUnsavedChanges().set(false);  // as after a save
    const model::TimelineProject before = project();
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"an offer alone", [&] { editor->recordUndoStep(); }},
        {"a split at a clip's start", [&] { editor->splitClip(first.id, 0); }},
        {"a split at its end", [&] { editor->splitClip(first.id, 5); }},
        {"a delete of no clip", [&] { editor->deleteClip(Uuid::random()); }},
        {"a parameter set to its value",
         [&] {
             editor->setEffectParameter(
                 effect.id, PreviewRebuildReason::visualStyle, true,
                 [this](model::EffectSegment& s) { s.vignetteIntensity = effect.vignetteIntensity; });
         }},
        {"the name it has", [&] { editor->renameProject(before.name); }},
        {"a gesture that changes nothing",
         [&] {
             editor->beginEffectLiveEdit(effect.id);
             settle();
             editor->endEffectLiveEdit(effect.id);
         }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        edit();
        settle();
        EXPECT_EQ(project(), before);
        EXPECT_TRUE(editor->undoStack().empty());
        EXPECT_FALSE(editor->canUndo().value());
        EXPECT_EQ(editor->redoStack().size(), 1u);
        EXPECT_TRUE(editor->canRedo().value());
        EXPECT_FALSE(editor->hasUnsavedChanges().value());
    }

    editor->recordUndoStep();
    settle();
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.tracks[0].volume = 0.5; });
    EXPECT_TRUE(editor->undoStack().empty()) << "a lapsed offer became a step";
    EXPECT_TRUE(editor->canRedo().value());
    editor->recordUndoStep();
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.tracks[0].volume = 0.25; });
    EXPECT_EQ(editor->undoStack().size(), 1u);
    EXPECT_FALSE(editor->canRedo().value());
    editor->undo();
    EXPECT_DOUBLE_EQ(project().tracks[0].volume, 0.5);
}

TEST_F(UndoTest, RedoRestoresAndAnEditAfterUndoEndsRedo) {
    editor->moveClip(first.id, 3);
    const model::TimelineProject moved = project();
    editor->undo();
    EXPECT_TRUE(editor->canRedo().value());
    editor->redo();
    EXPECT_EQ(project(), moved);
    EXPECT_FALSE(editor->canRedo().value());

    editor->undo();
    editor->moveClip(second.id, 20);
    EXPECT_FALSE(editor->canRedo().value());
    EXPECT_TRUE(editor->redoStack().empty());

    // With empty stacks both do nothing.
    open({makeTrack(TrackType::primary, {first})});
    const model::TimelineProject untouched = project();
    editor->undo();
    editor->redo();
    EXPECT_EQ(project(), untouched);
}

TEST_F(UndoTest, TheFirstEditAfterUndoIsRecordedSoTheRestoredStateStays) {
    editor->moveClip(first.id, 3);
    editor->undo();  // back at the start, nothing left to undo
    editor->moveClip(first.id, 4);
    EXPECT_TRUE(editor->canUndo().value());
    editor->undo();
    EXPECT_DOUBLE_EQ(clip(0, 0).startTime, 0);
}

TEST_F(UndoTest, UndoDuringAGestureClosesItsLiveEditAndSpan) {
    editor->beginEffectLiveEdit(effect.id);
    EXPECT_EQ(editor->perfSpans().activeDragPerfSpans().size(), 1u);
    editor->setEffectParameter(effect.id, PreviewRebuildReason::visualStyle, true,
                               [](model::EffectSegment& s) { s.vignetteIntensity = 0.2f; });
    editor->undo();
    EXPECT_EQ(project().effectSegments[0].vignetteIntensity, effect.vignetteIntensity);
    EXPECT_TRUE(editor->activeEffectSegmentLiveEdits().empty());
    EXPECT_TRUE(editor->perfSpans().activeDragPerfSpans().empty());
    EXPECT_TRUE(editor->perfSpans().activePerfSpans().empty());
    // The gesture's next change is an ordinary edit again and its end finds no live edit.
    editor->beginEffectLiveEdit(effect.id);
    editor->setEffectParameter(effect.id, PreviewRebuildReason::visualStyle, true,
                               [](model::EffectSegment& s) { s.vignetteIntensity = 0.3f; });
    EXPECT_TRUE(editor->canUndo().value());
    editor->endEffectLiveEdit(effect.id);
    editor->endEffectLiveEdit(effect.id);
    EXPECT_TRUE(editor->perfSpans().activePerfSpans().empty());
}

TEST_F(UndoTest, UndoAndRedoLeaveTheSavedFlag) {
    editor->moveClip(first.id, 3);
    settle();
    editor->hasUnsavedChanges().set(false);  // as after a save
    editor->undo();
    editor->redo();
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
}

// The preview shows the restored project: undo and redo ask for the rebuild of what they changed,
// structural over everything else, picture and sound apart otherwise.
TEST_F(UndoTest, UndoAndRedoAskThePreviewForWhatTheyChanged) {
    using Reasons = std::vector<PreviewRebuildReason>;
    struct Case {
        const char* name;
        std::function<void()> edit;
        Reasons expected;
    };
    const std::vector<Case> cases = {
        {"split", [&] { editor->splitClip(first.id, 2.5); }, {PreviewRebuildReason::structural}},
        {"effect", [&] { changeEffect(0.3f); }, {PreviewRebuildReason::visualStyle}},
        {"volume",
         [&] {
             editor->recordUndoStep();
             editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.tracks[0].volume = 0.5; });
         },
         {PreviewRebuildReason::audioMix}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.edit();
        settle();
        preview->rebuilds.clear();
        editor->undo();
        settle();
        EXPECT_EQ(preview->rebuilds, c.expected);
        preview->rebuilds.clear();
        editor->redo();
        settle();
        EXPECT_EQ(preview->rebuilds, c.expected);
    }
}

// The project is dated when its step is taken, as the change comes; the step keeps the date it had.
// A change of the date alone takes none.
TEST_F(UndoTest, AStepDatesTheProjectAsItsChangeComes) {
    model::TimelineProject old = project();
    old.modifiedAt = Instant::fromUnixSeconds(1000).value();
    open(old);
    editor->recordUndoStep();
    EXPECT_EQ(project().modifiedAt, old.modifiedAt) << "dated before anything changed";
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.tracks[0].volume = 0.5; });
    const Instant stamped = project().modifiedAt;
    EXPECT_GT(stamped, old.modifiedAt);
    ASSERT_EQ(editor->undoStack().size(), 1u);
    EXPECT_EQ(editor->undoStack().back().project.modifiedAt, old.modifiedAt);  // the snapshot is untouched

    const Instant again = Instant::fromUnixSeconds(2000).value();
    editor->recordUndoStep();
    editor->changeProjectWithoutUndo([&](model::TimelineProject& p) { p.modifiedAt = again; });
    EXPECT_EQ(project().modifiedAt, again);
    EXPECT_EQ(editor->undoStack().size(), 1u);
}

}  // namespace
}  // namespace glimra::editor

namespace glimra::editor {
namespace {

TEST(ProjectSnapshotTest, EntriesShareEqualCursorEventsAndRestoreThemWhole) {
    model::TimelineProject project = model::TimelineProject::makeNew("Events");
    project.cursorEvents = {{1, {0.1, 0.2}, model::CursorEvent::EventType::click},
                            {2, {0.3, 0.4}, model::CursorEvent::EventType::scroll}};
    SnapshotMaker maker;
    const model::TimelineProject original = project;
    const ProjectSnapshot first = maker.make(project);
    EXPECT_EQ(project, original);  // the events came back
    EXPECT_TRUE(first.project.cursorEvents.empty());
    project.name = "Renamed";
    const ProjectSnapshot second = maker.make(project);
    EXPECT_EQ(first.cursorEvents, second.cursorEvents);  // one shared list
    project.cursorEvents.pop_back();
    const ProjectSnapshot third = maker.make(project);
    EXPECT_NE(third.cursorEvents, second.cursorEvents);
    EXPECT_EQ(first.restored(), original);
    EXPECT_EQ(third.restored(), project);
}

}  // namespace
}  // namespace glimra::editor
