#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/asset_probe.h"
#include "tests/preview/live_preview_fixture.h"
#include "tests/support/flash_and_beep.h"

namespace glimra::preview::testing {
namespace {

using namespace std::chrono_literals;

class LivePreviewPlayerTest : public LivePreviewFixture {
protected:
    static const std::filesystem::path& longClip() {
        // The canvas's shape, so that it plays on the fast path.
        return clip("long.mov", {.width = 64, .height = 36, .frameRate = 5, .seconds = 30});
    }

    // A new player for the composition the preview plays now.
    std::shared_ptr<ComposedPreviewPlayer> samePicture() {
        return live->makePlayer(
            std::make_shared<composition::PlayerItem>(live->previewPlayer()->player().currentItem()->composition()));
    }
};

TEST_F(LivePreviewPlayerTest, SwapCarriesThePlayheadOnlyInsideTheProject) {
    open({clipTrack(model::TrackType::primary, longClip(), 30)});
    ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
    ASSERT_NE(live->previewPlayer(), nullptr);
    EXPECT_EQ(editor->playback().duration().value(), 30);

    struct Case {
        double playhead;
        double expected;
    };
    for (const Case c : {Case{12.5, 12.5}, Case{40, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.playhead);
        editor->playback().currentTime().set(c.playhead);
        auto player = samePicture();
        live->swapPreviewPlayer(player);
        dispatcher.drain();
        EXPECT_EQ(live->previewPlayer(), player.get());
        EXPECT_EQ(editor->playback().player(), player.get());
        EXPECT_EQ(player->player().currentTime(), MediaTime::fromSeconds(c.expected));
        EXPECT_EQ(editor->playback().currentTime().value(), c.expected);
        EXPECT_EQ(player->rate(), 0);
    }
}

// A player that replaces a playing one plays on from the old one's time: swapped in directly, and
// made by a rebuild (a volume change takes the single clip off the fast path). Pausing it still
// clears the play flag.
TEST_F(LivePreviewPlayerTest, SwapWhilePlayingPlaysOnFromWhereTheOldPlayerWas) {
    open({clipTrack(model::TrackType::primary, longClip(), 30)});
    ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
    editor->playback().togglePlayback();
    dispatcher.advance(1050ms);
    const composition::Player& first = live->previewPlayer()->player();
    EXPECT_EQ(first.rate(), 1);
    EXPECT_NEAR(first.currentTime().seconds(), 1.05, 0.02);

    const auto swaps = std::vector<std::function<void()>>{
        [&] { live->swapPreviewPlayer(samePicture()); },
        [&] {
            change([](model::TimelineProject& p) { p.tracks[0].volume = 0.5; });
            ASSERT_TRUE(rebuild(PreviewRebuildReason::audioMix));
        },
    };
    for (size_t i = 0; i < swaps.size(); ++i) {
        SCOPED_TRACE(i);
        const ComposedPreviewPlayer* before = live->previewPlayer();
        const double oldTime = before->player().currentTime().seconds();
        swaps[i]();
        ASSERT_NE(live->previewPlayer(), before);
        const composition::Player& player = live->previewPlayer()->player();
        EXPECT_EQ(player.rate(), 1);
        EXPECT_GE(player.currentTime().seconds(), oldTime - 0.01);
        dispatcher.advance(500ms);
        EXPECT_TRUE(editor->playback().isPlaying().value());
        EXPECT_GE(player.currentTime().seconds(), oldTime + 0.45) << "the new player does not move";
        EXPECT_NEAR(editor->playback().currentTime().value(), player.currentTime().seconds(), 0.11);
    }

    editor->playback().togglePlayback();
    dispatcher.drain();
    EXPECT_EQ(live->previewPlayer()->rate(), 0);
    EXPECT_FALSE(editor->playback().isPlaying().value());
}

// A clip given a shorter place than its media (as fitting two imports to one length leaves it)
// plays straight from its file, and stops where the timeline ends, which the transport shows.
TEST_F(LivePreviewPlayerTest, PlaybackEndsWhereTheTimelineEnds) {
    model::TimelineTrack track = clipTrack(model::TrackType::primary, longClip(), 30);
    track.clips[0].endTime = 20;
    open({track});
    ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
    EXPECT_EQ(editor->playback().duration().value(), 20);
    EXPECT_EQ(live->previewPlayer()->player().currentItem()->duration(), MediaTime::fromSeconds(20));

    editor->playback().seek(19.5);
    dispatcher.advance(100ms);
    editor->playback().togglePlayback();
    dispatcher.advance(1500ms);
    EXPECT_EQ(live->previewPlayer()->rate(), 0);
    EXPECT_FALSE(editor->playback().isPlaying().value());
    EXPECT_EQ(live->previewPlayer()->player().currentTime(), MediaTime::fromSeconds(20));
    EXPECT_EQ(editor->playback().currentTime().value(), 20);
}

TEST_F(LivePreviewPlayerTest, OutputRouteAndForwardBuffer) {
    {
        CapturedLog log;
        open({clipTrack(model::TrackType::primary, toneClip(), 2)});
        ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
        EXPECT_EQ(log.outputContaining("🔊 Preview output route: system-default").size(), 1u);
        EXPECT_EQ(devices.back(), "default");
    }
    EXPECT_EQ(live->previewPlayer()->preferredForwardBufferDuration(), 0.45);
    editor->playback().togglePlayback();
    EXPECT_EQ(live->previewPlayer()->preferredForwardBufferDuration(), 2.0);

    CapturedLog log;
    LivePreviewOptions options;
    std::vector<std::optional<std::string>> asked;
    options.resolveOutputDevice = [&asked](std::optional<std::string> device) {
        asked.push_back(device);
        return std::optional<std::string>("glimra_test");
    };
    open({clipTrack(model::TrackType::primary, toneClip(), 2)}, std::move(options));
    ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
    EXPECT_EQ(log.outputContaining("🔊 Preview output route: glimra_test").size(), 1u);
    EXPECT_EQ(devices.back(), "glimra_test");
    EXPECT_EQ(asked, std::vector<std::optional<std::string>>{std::nullopt});  // the stored choice

    // An announced device goes through the resolver to the playing player.
    notifications.post(editor::kAudioOutputDeviceChangedNotification,
                       {{editor::kNotificationObjectKey, std::string("headset")}});
    dispatcher.drain();
    EXPECT_EQ(asked.back(), std::optional<std::string>("headset"));
}

// A replaced player is emptied at once and let go once it renders nothing more, off the swap.
TEST_F(LivePreviewPlayerTest, ReplacedPlayerIsReleasedOnceIdle) {
    open({clipTrack(model::TrackType::primary, toneClip(), 2)});
    ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
    auto first = samePicture();
    const std::weak_ptr<ComposedPreviewPlayer> weak = first;
    live->swapPreviewPlayer(std::move(first));
    live->swapPreviewPlayer(samePicture());
    ASSERT_FALSE(weak.expired());
    EXPECT_FALSE(weak.lock()->hasCurrentItem());
    dispatcher.advance(50ms);
    EXPECT_TRUE(weak.expired());
}

// A failed item reports its error in the editor and the log; the next swap clears the message.
TEST_F(LivePreviewPlayerTest, FailedItemSetsTheErrorUntilTheNextSwap) {
    open({clipTrack(model::TrackType::primary, toneClip(), 2)});
    ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
    auto missing = std::make_shared<composition::Composition>();
    ASSERT_TRUE(missing
                    ->insertTimeRange(*missing->addTrack(composition::MediaType::Video), "/no/such/take.mov", -1,
                                      {MediaTime::zero(), MediaTime::fromSeconds(2)}, MediaTime::zero())
                    .ok());
    CapturedLog log;
    live->swapPreviewPlayer(live->makePlayer(std::make_shared<composition::PlayerItem>(missing)));
    dispatcher.drain();
    ASSERT_TRUE(editor->errorMessage().value().has_value());
    EXPECT_NE(editor->errorMessage().value()->find("take.mov"), std::string::npos);
    ASSERT_EQ(log.outputContaining("❌ PlayerItem failed: ").size(), 1u);
    EXPECT_EQ(log.outputContaining("❌ PlayerItem error details: domain=").size(), 1u);

    live->swapPreviewPlayer(samePicture());
    EXPECT_EQ(editor->errorMessage().value(), std::nullopt);
}

// The level of the middle of the picture the preview shows now.
int shownLevel(const RecordingSink& sink) {
    const graphics::Frame shown = sink.last();
    EXPECT_TRUE(shown);
    return shown ? glimra::testing::levelInTheMiddle(shown) : -1;
}

// A screen recording in fragments whose first picture starts two frames (0.08 s) after its sound.
// Scrubbed to the start, the preview shows that first picture (so that the clip opens on it rather
// than on black), then the picture of each time, and the flash where it is.
TEST_F(LivePreviewPlayerTest, AFragmentedMovieOpensOnItsFirstPicture) {
    const std::filesystem::path file = glimra::testing::makeTempFolder("fragments") / "fragments.mp4";
    ASSERT_EQ(glimra::testing::writeFlashClip(file, glimra::testing::kFragmentedMovies[0].spec()), "");
    open({clipTrack(model::TrackType::primary, file, 3)});
    ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));

    struct Case {
        double playhead;
        int level;  // of the picture's middle
    };
    // Back and forth, so that each seek lands from elsewhere. The preview shows frames of 1/30 s:
    // 0.04 s shows the frame of 0.033 s, before the first picture; the flash is 2.08 to 2.28 s.
    const Case cases[] = {{0.0, 0x40}, {0.12, 0x40}, {0.04, 0x40}, {2.2, 0xFF}, {0.0, 0x40}, {0.1, 0x40}, {1.0, 0x40}};
    for (const Case c : cases) {
        SCOPED_TRACE(c.playhead);
        editor->playback().seek(c.playhead);
        dispatcher.advance(200ms);
        EXPECT_EQ(live->previewPlayer()->player().currentTime(), MediaTime::fromSeconds(c.playhead));
        EXPECT_NEAR(shownLevel(sink), c.level, 12);
    }
}

// The files whose sound and pictures lie where their timestamps say (gaps in the sound, late sound,
// reordered pictures, late first pictures, an empty edit, a cut): the preview opens on the first
// picture unless the file truly has none yet, shows the flash from its time on, and plays the beep
// with it, as the export does.
TEST_F(LivePreviewPlayerTest, SoundAndPictureKeepTheFilesTimes) {
    const std::filesystem::path folder = glimra::testing::makeTempFolder("timed");
    for (const glimra::testing::TimedMovie& c : glimra::testing::timedMovies()) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = folder / c.name;
        ASSERT_EQ(glimra::testing::writeFlashClip(file, c.spec), "");
        if (c.keep < 1)
            glimra::testing::truncateFile(file, c.keep);
        const auto info = media::probeAsset(file.string());
        ASSERT_TRUE(info);
        const double flash = glimra::testing::firstFlashTime(file.string()).seconds();
        open({clipTrack(model::TrackType::primary, file, info->duration.seconds())});
        ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));

        struct Shown {
            double playhead;
            int level;
        };
        // The start; a frame before the flash; the frame after the one the flash starts in.
        const Shown shown[] = {{0, c.emptyStart ? 0 : 0x40}, {flash - 0.04, 0x40}, {flash + 1.0 / 30, 0xFF}};
        for (const Shown s : shown) {
            SCOPED_TRACE(s.playhead);
            editor->playback().seek(s.playhead);
            dispatcher.advance(200ms);
            EXPECT_NEAR(shownLevel(sink), s.level, 12);
        }

        // Played from the start, as far as a little after the beep.
        editor->playback().seek(0);
        dispatcher.advance(100ms);
        editor->playback().togglePlayback();
        ASSERT_NE(lastOutput, nullptr);
        lastOutput->clearSamples();
        for (int waited = 0; waited < 2500 && editor->playback().currentTime().value() < flash + 0.3; waited += 10)
            dispatcher.advance(step);
        editor->playback().togglePlayback();
        const std::vector<float> samples = lastOutput->samples();
        const auto loud = std::find_if(samples.begin(), samples.end(), [](float v) { return std::abs(v) > 0.2f; });
        ASSERT_NE(loud, samples.end());
        EXPECT_NEAR(double(loud - samples.begin()) / 2 / 48000, flash, 0.02);
    }
}

// Sound whose clock jumps months past the picture, and a header that states months: the clip plays
// as long as its picture, with the beep at the flash.
TEST_F(LivePreviewPlayerTest, ABrokenClockPlaysTheSoundItHolds) {
    const std::filesystem::path folder = glimra::testing::makeTempFolder("broken-clock");
    for (const glimra::testing::BrokenClockMovie& c : glimra::testing::brokenClockMovies()) {
        if (!c.spec.picture || !c.cheapToPlay)
            continue;
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = folder / c.name;
        ASSERT_EQ(glimra::testing::writeFlashClip(file, c.spec), "");
        const auto info = media::probeAsset(file.string());
        ASSERT_TRUE(info);
        EXPECT_NEAR(info->duration.seconds(), c.length, 0.1);
        const double flash = glimra::testing::firstFlashTime(file.string()).seconds();
        open({clipTrack(model::TrackType::primary, file, info->duration.seconds())});
        ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));

        editor->playback().seek(0);
        dispatcher.advance(100ms);
        editor->playback().togglePlayback();
        ASSERT_NE(lastOutput, nullptr);
        lastOutput->clearSamples();
        for (int waited = 0; waited < 2500 && editor->playback().currentTime().value() < flash + 0.3; waited += 10)
            dispatcher.advance(step);
        editor->playback().togglePlayback();
        const std::vector<float> samples = lastOutput->samples();
        const auto loud = std::find_if(samples.begin(), samples.end(), [](float v) { return std::abs(v) > 0.2f; });
        ASSERT_NE(loud, samples.end());
        EXPECT_NEAR(double(loud - samples.begin()) / 2 / 48000, flash, 0.02);
    }
}

TEST_F(LivePreviewPlayerTest, TeardownLeavesNoPreview) {
    open({clipTrack(model::TrackType::primary, toneClip(), 2)});
    ASSERT_TRUE(rebuild(PreviewRebuildReason::structural));
    editor->playback().togglePlayback();
    dispatcher.advance(500ms);
    ASSERT_GT(editor->playback().currentTime().value(), 0);
    ASSERT_TRUE(editor->lastBuiltPreviewFingerprints.structural.has_value());

    editor->tearDownPreviewPlayer();
    const size_t framesAtTeardown = sink.count();
    dispatcher.advance(500ms);
    EXPECT_EQ(live->previewPlayer(), nullptr);
    EXPECT_EQ(editor->playback().player(), nullptr);
    EXPECT_FALSE(editor->playback().isPlaying().value());
    EXPECT_EQ(editor->playback().currentTime().value(), 0);
    EXPECT_EQ(editor->playback().duration().value(), 2);
    EXPECT_EQ(editor->lastBuiltPreviewFingerprints, editor::PreviewFingerprintStore{});
    EXPECT_EQ(editor->lastQueuedPreviewFingerprints, editor::PreviewFingerprintStore{});
    EXPECT_EQ(sink.count(), framesAtTeardown);
}

}  // namespace
}  // namespace glimra::preview::testing
