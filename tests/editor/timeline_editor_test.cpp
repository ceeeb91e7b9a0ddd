/*
 * Tests the editor's general behaviour around a project: its starting state, preview sizes,
 * diagnostic switches, the unsaved flag, audio device changes, playback buffering, performance
 * spans and saving. The preview, player and dispatcher are test doubles, so queued work moves when
 * a test drains or settles it, and checks made before and after that step tell immediate effects
 * from queued ones. The second half saves through a real project store, where the unsaved flag
 * must clear only for a write that succeeded and still matches the project.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "Glimra/editor/timeline_editor.h"
#include "tests/editor/captured_log.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/fake_preview_player.h"

namespace glimra::editor {
namespace {

using model::CanvasOrientation;
using model::Size;
using model::TrackType;
using model::VideoQuality;
using testing::FakePreviewPlayer;
using testing::makeClip;
using testing::makeTrack;

class TimelineEditorTest : public testing::EditorFixture {};

TEST_F(TimelineEditorTest, NewEditorStartsWithAFullBuildQueuedAndNothingSelected) {
    // Opening a project that already has clips is not an edit: nothing is undoable or unsaved, yet
    // a full build is queued because the preview has shown nothing so far.
    open({makeTrack(TrackType::primary, {makeClip(0, 5)})});
    EXPECT_EQ(editor->queuedPreviewReason, PreviewRebuildReason::structural);
    EXPECT_EQ(editor->actualRenderSize().value(), (Size{1920, 1080}));
    EXPECT_TRUE(editor->snapToPlayheadEnabled().value());
    EXPECT_TRUE(editor->snapToClipEdgesEnabled().value());
    EXPECT_TRUE(editor->snapToGridEnabled().value());
    EXPECT_FALSE(editor->selectedClipId().value());
    EXPECT_FALSE(editor->selectedTrackId().value());
    EXPECT_FALSE(editor->canUndo().value());
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
    EXPECT_EQ(editor->snapThreshold(), 0.5);
    EXPECT_EQ(editor->playbackObserverQueue()->label(), "glimra.preview.playback-observer");
}

TEST_F(TimelineEditorTest, PreviewRendersAtMost1280OnTheLongEdge) {
    // Quality limits the size and orientation turns it: a 3840x2160 project is scaled to 1280x720,
    // or 720x1280 when vertical. An orientation asked for by the caller wins over the project's
    // canvas.
    const struct Case {
        VideoQuality quality;
        CanvasOrientation canvas;
        std::optional<CanvasOrientation> asked;
        Size expected;
    } cases[] = {
        {VideoQuality::uhd4k, CanvasOrientation::horizontal, std::nullopt, {1280, 720}},
        {VideoQuality::uhd4k, CanvasOrientation::horizontal, CanvasOrientation::vertical, {720, 1280}},
        {VideoQuality::uhd4k, CanvasOrientation::vertical, std::nullopt, {720, 1280}},
        {VideoQuality::hd1080, CanvasOrientation::vertical, CanvasOrientation::horizontal, {1280, 720}},
        {VideoQuality::hd720, CanvasOrientation::horizontal, std::nullopt, {1280, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.quality));
        model::TimelineProject project = model::TimelineProject::makeNew("Sizes");
        project.quality = c.quality;
        project.layout.canvasFormat = c.canvas;
        open(project);
        // The base size stays horizontal for each row, vertical canvases included. The turn is
        // applied afterwards, in the preview render size.
        EXPECT_EQ(editor->previewBaseRenderSize(), (RenderSize{1280, 720}));
        EXPECT_EQ(editor->previewRenderSize(c.asked), c.expected);
    }
}

TEST_F(TimelineEditorTest, DiagnosticsSwitchOnlyOnTheExactValueOne) {
    // The second row has near misses: a word meaning yes, and a one with a space before it.
    // Neither may switch anything on, and neither may a variable that is not set.
    const std::map<std::string, std::optional<std::string>> cases[] = {
        {{"GLIMRA_PREVIEW_LOGS", "1"}, {"GLIMRA_STRICT_LATENCY", "1"}},
        {{"GLIMRA_PREVIEW_LOGS", "true"}, {"GLIMRA_STRICT_LATENCY", " 1"}},
        {},
    };
    for (const auto& variables : cases) {
        // The lookup is put in place before the editor is opened, so that the new editor sees this
        // row's variables and not the previous row's.
        environment = [&variables](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : found->second;
        };
        open(model::TimelineProject::makeNew("Env"));
        // In each row the two switches are on together or off together, so one expected value
        // serves for both.
        const bool on = variables.contains("GLIMRA_PREVIEW_LOGS") && variables.at("GLIMRA_PREVIEW_LOGS") == "1";
        EXPECT_EQ(editor->verbosePreviewLogsEnabled(), on);
        EXPECT_EQ(editor->strictLatencyBudgetsEnabled(), on);
    }
}

TEST_F(TimelineEditorTest, RenamingToAnEmptyNameMarksUnsavedWithoutUndo) {
    open(model::TimelineProject::makeNew("Old"));
    editor->renameProject("");
    EXPECT_EQ(project().name, "");
    EXPECT_TRUE(editor->hasUnsavedChanges().value());
    EXPECT_FALSE(editor->canUndo().value());
    // Queued work is run first; otherwise a rebuild still waiting in the queue would go unnoticed
    // by the next check.
    settle();
    EXPECT_TRUE(preview->rebuilds.empty());
}

TEST_F(TimelineEditorTest, DirectWritesMarkUnsavedAndAskForTheirRebuildWithoutUndo) {
    open({makeTrack(TrackType::primary, {makeClip(0, 5)})});
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.tracks[0].isMuted = true; },
                                     PreviewRebuildReason::audioMix);
    EXPECT_TRUE(track(0).isMuted);
    EXPECT_TRUE(editor->hasUnsavedChanges().value());
    EXPECT_FALSE(editor->canUndo().value());
    // There is no settling before this check, so the request must have reached the preview during
    // the call itself.
    EXPECT_EQ(preview->rebuilds, std::vector{PreviewRebuildReason::audioMix});

    // A write that changes nothing is no change.
    open({makeTrack(TrackType::primary, {makeClip(0, 5)})});
    editor->changeProjectWithoutUndo([](model::TimelineProject&) {}, PreviewRebuildReason::audioMix);
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
    EXPECT_TRUE(preview->rebuilds.empty());
}

TEST_F(TimelineEditorTest, OutputDeviceChangesReachThePreviewOnlyWithAPlayer) {
    open(model::TimelineProject::makeNew("Audio"));
    // With no player attached the change is dropped and not kept for later: the first name does
    // not turn up after a player is attached below.
    notifications.post(kAudioOutputDeviceChangedNotification, {{kNotificationObjectKey, std::string("dev-1")}});
    settle();
    EXPECT_TRUE(preview->outputDevices.empty());

    editor->playback().attachPlayer(std::make_shared<FakePreviewPlayer>());
    notifications.post(kAudioOutputDeviceChangedNotification, {{kNotificationObjectKey, std::string("dev-2")}});
    // A notification that names no device is still passed on, as an empty optional, after the one
    // that names a device.
    notifications.post(kAudioOutputDeviceChangedNotification);
    settle();
    EXPECT_EQ(preview->outputDevices, (std::vector<std::optional<std::string>>{"dev-2", std::nullopt}));

    // Posted, then the editor goes before the main queue runs.
    notifications.post(kAudioOutputDeviceChangedNotification, {{kNotificationObjectKey, std::string("dev-3")}});
    // The third change is already queued when the editor is destroyed. Running the queue
    // afterwards must not touch the dead editor; the test passes by getting through this step.
    editor.reset();
    settle();
}

TEST_F(TimelineEditorTest, ForwardBufferFollowsThePlayState) {
    open(model::TimelineProject::makeNew("Buffer"));
    auto player = std::make_shared<FakePreviewPlayer>();
    editor->playback().attachPlayer(player);
    editor->updatePreviewForwardBuffer();
    EXPECT_DOUBLE_EQ(player->forwardBuffer, 0.45);

    // Toggling playback adjusts the buffer by itself, from 0.45 s while paused to 2.0 s while
    // playing, with no separate update call.
    editor->playback().togglePlayback();
    EXPECT_DOUBLE_EQ(player->forwardBuffer, 2.0);
    // Writes are counted because the value alone could not show a needless write of the same
    // number.
    const int writes = player->forwardBufferWrites;
    player->forwardBuffer = 2.005;  // within 0.01: left alone
    editor->updatePreviewForwardBuffer();
    EXPECT_EQ(player->forwardBufferWrites, writes);

    // Pausing would normally bring the buffer back to 0.45 s. Without a loaded item the player is
    // left alone, so the count does not move.
    player->hasItem = false;
    editor->playback().togglePlayback();
    EXPECT_EQ(player->forwardBufferWrites, writes);
}

TEST_F(TimelineEditorTest, SeeksAreMeasuredAsScrubSpansAndTeardownClosesThem) {
    open(model::TimelineProject::makeNew("Scrub"));
    editor->playback().seek(3);                                 // no player: answered at once, not finished
    EXPECT_TRUE(editor->perfSpans().scrubPerfSpans().empty());  // the spans follow through main tasks
    settle();
    EXPECT_TRUE(editor->perfSpans().scrubPerfSpans().empty());
    EXPECT_TRUE(editor->perfSpans().activePerfSpans().empty());

    // With a player attached the seek waits for the player's answer, so its span is still open
    // after settling. That gives the teardown an open scrub span and an open drag span to close.
    auto player = std::make_shared<FakePreviewPlayer>();
    editor->playback().attachPlayer(player);
    editor->playback().seek(0);
    editor->perfSpans().beginDragPerfSpan(Uuid::random(), "pip");
    settle();
    EXPECT_EQ(editor->perfSpans().scrubPerfSpans().size(), 1u);

    editor->tearDownPreviewPlayer();
    EXPECT_EQ(preview->teardowns, 1);
    EXPECT_EQ(editor->playback().player(), nullptr);
    EXPECT_TRUE(editor->perfSpans().activePerfSpans().empty());
    EXPECT_TRUE(editor->perfSpans().activeDragPerfSpans().empty());
}

TEST_F(TimelineEditorTest, SpanLinesNameTheSeekOutcomeAndTheUndo) {
    model::TimelineProject withEffect = model::TimelineProject::makeNew("Lines");
    withEffect.effectSegments.emplace_back();
    open(withEffect);
    // The capture starts after the editor is opened and before the first seek, so it holds the
    // lines of both spans.
    testing::CapturedLog log;
    editor->playback().seek(2);  // no player: not finished, 0 ms
    editor->beginEffectLiveEdit(withEffect.effectSegments[0].id);
    // The blur change inside a live edit is what opens the drag span. It is left open on purpose,
    // so that the undo has to end it and give its own status.
    editor->setBlurIntensity(withEffect.effectSegments[0].id, PreviewRebuildReason::visualStyle, true, 5);
    settle();
    editor->undo();
    // The lines are read straight after the undo without settling, so the undo must write its end
    // line before it returns.
    const auto lines = log.errors();
    const auto has = [&lines](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&text](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("[com.tervox.glimra:EditorPerformance] end TimelineScrub"));
    EXPECT_TRUE(has("status=interrupted seek=0.0ms"));
    EXPECT_TRUE(has("end TimelineDrag"));
    EXPECT_TRUE(has("status=undo"));
}

TEST_F(TimelineEditorTest, RebuildsWithoutAPreviewEndAtOnce) {
    open(model::TimelineProject::makeNew("Alone"));
    editor->setPreviewController(nullptr);
    bool done = false;
    // With no preview to build anything, the completion runs inside the call. Callers that wait
    // for a rebuild would otherwise never go on.
    editor->schedulePreviewRebuild(PreviewRebuildReason::visualStyle, [&] { done = true; });
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace glimra::editor

namespace glimra::editor {
namespace {

// Every test here starts with an open project of one 5 s clip and no unsaved changes, so a set
// flag comes from the test's own edits.
class SaveTest : public testing::EditorFixture {
protected:
    void SetUp() override { open({makeTrack(TrackType::primary, {makeClip(0, 5)})}); }
    // Saves and waits for the store's file queue and the answer on the main thread.
    void saveAndSettle() {
        bool ended = false;
        editor->saveProject([&](const Status&) { ended = true; });
        // A save passes from the main thread to the file queue and back, so one drain may not be
        // enough. The limit of 100 turns a missing answer into a failed test instead of an endless
        // loop. The result itself is ignored, which lets failing saves use this helper too.
        for (int i = 0; i < 100 && !ended; ++i)
            dispatcher.drain();
        ASSERT_TRUE(ended);
    }
};

TEST_F(SaveTest, ASuccessfulSaveClearsTheUnsavedFlag) {
    editor->renameProject("Saved");
    saveAndSettle();
    EXPECT_FALSE(editor->hasUnsavedChanges().value());
    // The file is named after the project's identifier, not its name, so renaming a project does
    // not move its file.
    EXPECT_TRUE(std::filesystem::exists(store->projectsDirectory() / (project().id.string() + ".glimra")));
}

TEST_F(SaveTest, AnEditAfterTheCopyKeepsTheFlag) {
    editor->renameProject("First");
    bool ended = false;
    editor->saveProject([&](const Status&) { ended = true; });
    // The save works on a copy that still says "First". When it ends the project already differs
    // from what was written, and clearing the flag would hide the newer edit. The waiting loop is
    // written out here because the edit must fall between the save and its end.
    editor->renameProject("Second");  // before the write has ended
    for (int i = 0; i < 100 && !ended; ++i)
        dispatcher.drain();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(editor->hasUnsavedChanges().value());
}

TEST_F(SaveTest, AFailedWriteKeepsTheFlag) {
    // The projects folder cannot be made where a file stands.
    const std::filesystem::path blocked = ::glimra::testing::makeTempFolder("blocked");
    std::ofstream(blocked / "Glimra") << "not a folder";
    // The editor goes before the store it was opened on is replaced. The new store's root holds a
    // plain file where its folder would have to be.
    editor.reset();
    store = std::make_unique<model::ProjectManager>(dispatcher, model::ProjectFolders(blocked));
    open({makeTrack(TrackType::primary, {makeClip(0, 5)})});
    editor->renameProject("Nowhere");
    saveAndSettle();
    EXPECT_TRUE(editor->hasUnsavedChanges().value());
}

TEST_F(SaveTest, TheStoreAutosavesTheEditorsProject) {
    EXPECT_TRUE(store->isAutoSaveRunning());
    editor->renameProject("Autosaved");
    // Time is moved on through the dispatcher, so the test does not wait. The store then holds a
    // pending save with the new name, although the test never called for a save.
    dispatcher.advance(std::chrono::seconds(3));
    ASSERT_TRUE(store->pendingSave());
    EXPECT_EQ(store->pendingSave()->name, "Autosaved");
}

}  // namespace
}  // namespace glimra::editor
