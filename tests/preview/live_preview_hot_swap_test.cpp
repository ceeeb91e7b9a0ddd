#include <gtest/gtest.h>

#include "Glimra/editor/preview_fingerprints.h"
#include "tests/preview/live_preview_fixture.h"

namespace glimra::preview::testing {
namespace {

using namespace std::chrono_literals;

class LivePreviewHotSwapTest : public LivePreviewFixture {
protected:
    // A camera and a screen track, each a 2 s clip with its tone: the composition path.
    void openTwoTracks(const std::filesystem::path& camera, const std::filesystem::path& screen) {
        open({clipTrack(model::TrackType::primary, camera, 2), clipTrack(model::TrackType::screen, screen, 2)});
        ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
        ASSERT_NE(live->previewComposition(), nullptr);
    }
    // The status word the last hot swap span ended with.
    static std::string lastSwapStatus(const CapturedLog& log) {
        const std::vector<std::string> ends = log.errorsContaining("end PreviewHotSwap");
        if (ends.empty())
            return "";
        const std::string& line = ends.back();
        return line.substr(line.find("status=") + 7);
    }
};

// A mute on the playing item is heard in the next block, through new inputs that keep the voice
// chain's taps, and no decoder is reopened.
TEST_F(LivePreviewHotSwapTest, AudioSwapMutesTheNextBlockWithoutReopening) {
    openTwoTracks(toneClip(), toneClip());
    change([](model::TimelineProject& p) {
        p.audioFX = model::AudioFXSettings::makeDefault();
        p.audioFX->isEnabled = true;
    });
    ASSERT_TRUE(live->hotSwapAudioMix());
    ComposedPreviewPlayer& player = *live->previewPlayer();
    player.play();
    dispatcher.advance(300ms);
    ASSERT_NE(lastOutput, nullptr);
    EXPECT_GT(rms(lastOutput->samples(), 4800), 0.2);
    const int opened = player.player().decoderOpenCount();

    change([](model::TimelineProject& p) {
        for (model::TimelineTrack& track : p.tracks)
            track.isMuted = true;
    });
    CapturedLog log;
    ASSERT_TRUE(live->hotSwapAudioMix());
    EXPECT_EQ(lastSwapStatus(log), "ok");
    lastOutput->clearSamples();
    dispatcher.advance(100ms);
    EXPECT_LT(rms(lastOutput->samples()), 1e-4);
    EXPECT_EQ(player.player().decoderOpenCount(), opened);
    EXPECT_EQ(editor->lastBuiltPreviewFingerprints.audioMix, editor::audioSignature(editor->currentProject()));
    const auto mix = player.player().currentItem()->audioMix();
    ASSERT_EQ(mix->inputs.size(), 2u);
    for (const composition::AudioMixInput& input : mix->inputs) {
        EXPECT_EQ(input.volume.valueAt(MediaTime::zero()), 0.0f);
        EXPECT_NE(input.tap, nullptr);
    }
}

// Each refusal leaves the item as it was and names its reason.
TEST_F(LivePreviewHotSwapTest, RefusalsNameTheirReason) {
    CapturedLog log;
    open({clipTrack(model::TrackType::primary, wideToneClip(), 2)});
    EXPECT_FALSE(live->hotSwapAudioMix());  // no player yet
    EXPECT_EQ(lastSwapStatus(log), "no-composition");
    ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));  // the single-file fast path
    ASSERT_NE(live->previewPlayer(), nullptr);
    EXPECT_FALSE(live->hotSwapAudioMix());
    EXPECT_EQ(lastSwapStatus(log), "no-composition");
    EXPECT_FALSE(live->hotSwapVideoComposition());
    EXPECT_EQ(lastSwapStatus(log), "no-composition");

    openTwoTracks(toneClip(), toneClip());
    change([](model::TimelineProject& p) { p.tracks[1].clips[0].startTime = 0.5; });
    EXPECT_FALSE(live->hotSwapVideoComposition());
    EXPECT_EQ(lastSwapStatus(log), "structural-changed");
    // A track deleted since the build: its sound would play on unprocessed at full volume.
    change([](model::TimelineProject& p) { p.tracks.pop_back(); });
    EXPECT_FALSE(live->hotSwapAudioMix());
    EXPECT_EQ(lastSwapStatus(log), "track-mismatch");
}

// Without audio tracks the swap only drops the item's mix and records nothing.
TEST_F(LivePreviewHotSwapTest, AudioSwapWithoutAudioTracks) {
    openTwoTracks(silentClip(), silentClip());
    const editor::PreviewFingerprintStore built = editor->lastBuiltPreviewFingerprints;
    change([](model::TimelineProject& p) { p.tracks[0].volume = 0.5f; });
    EXPECT_TRUE(live->hotSwapAudioMix());
    EXPECT_EQ(live->previewPlayer()->player().currentItem()->audioMix(), nullptr);
    EXPECT_EQ(editor->lastBuiltPreviewFingerprints, built);
}

// A layout change reaches the next frame on the same composition; the layout in force at the
// playhead is remembered only when the project has transitions.
TEST_F(LivePreviewHotSwapTest, VisualSwapShowsTheNewLayout) {
    openTwoTracks(toneClip(), toneClip());
    ComposedPreviewPlayer& player = *live->previewPlayer();
    const int opened = player.player().decoderOpenCount();
    const size_t frames = sink.count();
    change([](model::TimelineProject& p) { p.layout.arrangement = model::Arrangement::sideBySide; });
    ASSERT_TRUE(live->hotSwapVideoComposition());
    dispatcher.drain();
    EXPECT_GT(sink.count(), frames);
    EXPECT_EQ(player.player().decoderOpenCount(), opened);
    EXPECT_EQ(live->lastPreviewLayout(), std::nullopt);
    EXPECT_EQ(editor->lastBuiltPreviewFingerprints.visualStyle, editor::visualSignature(editor->currentProject()));
    EXPECT_EQ(player.player().currentItem()->videoComposition()->instructions.size(), 1u);

    model::LayoutState stacked;
    stacked.mode = model::VideoLayout::LayoutMode::vertical;
    change([&](model::TimelineProject& p) {
        model::LayoutTransitionSegment transition;
        transition.time = 0.5;
        transition.duration = 0.5;
        transition.toLayout = stacked;
        p.layoutTransitions = {transition};
    });
    editor->playback().currentTime().set(1.5);
    ASSERT_TRUE(live->hotSwapVideoComposition());
    ASSERT_TRUE(live->lastPreviewLayout().has_value());
    EXPECT_EQ(live->lastPreviewLayout()->mode, model::VideoLayout::LayoutMode::vertical);
}

}  // namespace
}  // namespace glimra::preview::testing
