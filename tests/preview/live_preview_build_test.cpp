/*
 * Runs structural rebuilds of a live preview on small clips and checks what each leaves behind. A
 * rebuild takes one of two paths: the fast path plays the clip's file directly and leaves
 * `previewComposition()` null, the other installs a composed player. The tests open a project,
 * rebuild, and then read the player, the captured log and the editor's published state, which have
 * to agree on the path or failure. Log capture starts before the build whose lines are counted.
 */
#include <gtest/gtest.h>

#include "Glimra/editor/preview_fingerprints.h"
#include "tests/preview/live_preview_fixture.h"

namespace glimra::preview::testing {
namespace {

using namespace std::chrono_literals;

// Adds nothing to the shared fixture; the type gives these tests a suite name of their own.
class LivePreviewBuildTest : public LivePreviewFixture {};

// Only a single untouched clip in a plain project, whose picture is the canvas's shape, plays
// straight from its file; whichever path plays it, the preview's frame is the canvas.
TEST_F(LivePreviewBuildTest, FastPathOnlyForOneUntouchedClipOfTheCanvasShape) {
    // `edit` makes one change to an otherwise plain project, so that this change alone decides
    // between the paths; `fast` is the path expected.
    struct Case {
        const char* name;
        std::function<void(model::TimelineProject&)> edit;
        bool fast;
    };
    // The tolerances are tested from both sides: a volume of 0.99995 is 0.00005 from 1 and still
    // counts as untouched, while 0.999 is 0.001 away and does not. Likewise a trim of 0.0004 s
    // passes and one of 0.5 s does not.
    const Case cases[] = {
        {"untouched", [](model::TimelineProject&) {}, true},
        {"volume within a ten-thousandth of 1", [](model::TimelineProject& p) { p.tracks[0].volume = 0.99995f; }, true},
        {"trim within half a millisecond", [](model::TimelineProject& p) { p.tracks[0].clips[0].trimStart = 0.0004; },
         true},
        {"volume 0.999", [](model::TimelineProject& p) { p.tracks[0].volume = 0.999f; }, false},
        {"muted", [](model::TimelineProject& p) { p.tracks[0].isMuted = true; }, false},
        {"voice chain on",
         [](model::TimelineProject& p) {
             // The settings must exist before the flag inside them can be set.
             p.audioFX = model::AudioFXSettings::makeDefault();
             p.audioFX->isEnabled = true;
         },
         false},
        {"trimmed", [](model::TimelineProject& p) { p.tracks[0].clips[0].trimStart = 0.5; }, false},
        {"moved", [](model::TimelineProject& p) { p.tracks[0].clips[0].startTime = 0.5; }, false},
        {"film look", [](model::TimelineProject& p) { p.cinematicFilterId = "silver_rich_master"; }, false},
        {"effect segment", [](model::TimelineProject& p) { p.effectSegments.push_back({}); }, false},
        {"background",
         [](model::TimelineProject& p) { p.background.style = model::VideoBackground::BackgroundStyle::solid; }, false},
        {"side by side", [](model::TimelineProject& p) { p.layout.arrangement = model::Arrangement::sideBySide; },
         false},
        {"transition start layout", [](model::TimelineProject& p) { p.transitionStartLayout = model::LayoutState{}; },
         false},
        // A picture of another shape is cut to the canvas, as the export cuts it.
        {"4:3 picture",
         [](model::TimelineProject& p) { p.tracks[0].clips[0].sourceURL = model::Url::fileUrl(toneClip().string()); },
         false},
        {"vertical canvas",
         [](model::TimelineProject& p) { p.layout.canvasFormat = model::CanvasOrientation::vertical; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::TimelineProject project = model::TimelineProject::makeNew("Live");
        project.tracks = {clipTrack(model::TrackType::primary, wideToneClip(), 2)};
        // Runs after the tracks are in place, since several edits reach into the first track and
        // its first clip.
        c.edit(project);
        // A new capture for each case, so the count of fast-path lines below belongs to this build
        // alone.
        CapturedLog log;
        open(std::move(project));
        ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
        ASSERT_NE(live->previewPlayer(), nullptr);
        // A player without a composition is the mark of the fast path; the log line checked next
        // must tell the same story.
        EXPECT_EQ(live->previewComposition() == nullptr, c.fast);
        EXPECT_EQ(log.outputContaining("🔊 Preview fast-path ready: ").size(), c.fast ? 1u : 0u);
        // Holds on both paths, so whoever reads the size need not know which one was taken.
        EXPECT_EQ(editor->actualRenderSize().value(), editor->previewRenderSize());
        // The build records the fingerprint of the project it was made from, which must match the
        // project as it now stands.
        EXPECT_EQ(editor->lastBuiltPreviewFingerprints.structural,
                  editor::projectFingerprint(editor->currentProject()));
        // Frames are delivered by queued work, so the queue has to run before the sink can be
        // asked.
        dispatcher.drain();
        EXPECT_GT(sink.count(), 0u);
    }
}

// A file without sound is never played straight: it is built as a composition, and says why.
TEST_F(LivePreviewBuildTest, SilentSingleFileTakesTheCompositionPath) {
    CapturedLog log;
    open({clipTrack(model::TrackType::primary, silentClip(), 2)});
    ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
    EXPECT_EQ(log.outputContaining("⚠️ Fast-path skipped: audio track not ready for silent.mp4").size(), 1u);
    // The missing sound costs only the fast path: the picture is still built, with no audio tracks
    // in it.
    ASSERT_NE(live->previewComposition(), nullptr);
    EXPECT_TRUE(live->previewAudioTrackIds().empty());
    EXPECT_EQ(log.outputContaining("🔊 Preview composition audio: tracks=0 mixParams=0").size(), 1u);
}

// The ends that reach the user, each with its span status, and the flag down after each.
TEST_F(LivePreviewBuildTest, FailuresReachTheEditor) {
    // A real, readable file without a picture, which sets "no video anywhere" apart from "missing
    // file".
    const std::filesystem::path audioOnly = clip("voice.m4a", {.seconds = 1.0, .video = false});
    struct Case {
        const char* name;
        std::vector<model::TimelineTrack> tracks;
        // Empty where the user is told nothing: a project without tracks ends the build but is no
        // error to show.
        std::optional<std::string> error;
        const char* status;
        // Whether the earlier player is gone afterwards. A missing file leaves it in place; having
        // no tracks or no video removes it.
        bool tornDown;
    };
    const Case cases[] = {
        {"no tracks", {}, std::nullopt, "no-tracks", true},
        {"missing file",
         {clipTrack(model::TrackType::primary, "/no/such/take.mov", 2)},
         "Video file not found",
         "missing-file",
         false},
        {"no video anywhere",
         {clipTrack(model::TrackType::audio, audioOnly, 1), clipTrack(model::TrackType::primary, audioOnly, 1)},
         "Could not load any video tracks",
         "no-video-tracks",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A preview of another project is playing, and the project then changes to the case's.
        open({clipTrack(model::TrackType::primary, toneClip(), 2)});
        // A good build first, so there is a player whose survival or removal the case can show.
        ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
        change([&c](model::TimelineProject& p) { p.tracks = c.tracks; });
        // Opened after the good build, so that only the failing build's end is counted.
        CapturedLog log;
        // True for these builds as well: the result says that the rebuild ran to its end, not that
        // it produced a preview.
        ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
        EXPECT_EQ(editor->errorMessage().value(), c.error);
        // Even the case without a message for the user closes its span as an error, exactly once.
        EXPECT_EQ(log.errorsContaining(std::string("end PreviewBuild")).size(), 1u);
        EXPECT_EQ(log.errorsContaining(std::string("status=") + c.status).size(), 1u);
        EXPECT_EQ(live->previewPlayer() == nullptr, c.tornDown);
        // A flag left up after a failure would show the editor as rebuilding with no build under
        // way.
        EXPECT_FALSE(editor->isRebuildingPreview().value());
    }
}

// A three-track project: the picture of two tracks and the sound of all three, in timeline order.
TEST_F(LivePreviewBuildTest, CompositionPathInstallsAComposedPlayer) {
    CapturedLog log;
    // The primary track is put last on purpose, so that an order by track type would differ from
    // the timeline order expected below.
    open({clipTrack(model::TrackType::screen, toneClip(), 2), clipTrack(model::TrackType::audio, toneClip(), 2),
          clipTrack(model::TrackType::primary, toneClip(), 2)});
    editor->playback().currentTime().set(0);
    ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
    ASSERT_NE(live->previewComposition(), nullptr);
    const model::TimelineProject& project = editor->currentProject();
    EXPECT_EQ(live->previewAudioTrackIds(),
              (std::vector<Uuid>{project.tracks[0].id, project.tracks[1].id, project.tracks[2].id}));
    EXPECT_EQ(log.outputContaining("🔊 Preview composition audio: tracks=3 mixParams=3").size(), 1u);
    // The size the editor publishes must be the one the installed item really renders at, not one
    // worked out separately.
    EXPECT_EQ(
        editor->actualRenderSize().value(),
        (model::Size{double(live->previewPlayer()->player().currentItem()->videoComposition()->renderSize.width),
                     double(live->previewPlayer()->player().currentItem()->videoComposition()->renderSize.height)}));
    editor->playback().togglePlayback();
    // Moves the dispatcher's time on by half a second, so the position reached can be checked
    // against a known span.
    dispatcher.advance(500ms);
    // Silence would give 0, so this shows that the mixed sound reached the output and not just
    // that tracks were listed.
    EXPECT_GT(rms(lastOutput->samples(), 4800), 0.2);
    // Accepts 0.39 to 0.61 s, since the published time need not land exactly on the half second.
    EXPECT_NEAR(editor->playback().currentTime().value(), 0.5, 0.11);
}

}  // namespace
}  // namespace glimra::preview::testing
