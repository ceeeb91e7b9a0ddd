// A take whose writer is killed while it writes (a crash, the out-of-memory killer, a power loss)
// keeps what was recorded up to about two seconds before the cut, sound and picture, as a file our
// readers and the ffmpeg command line play: a helper program records a take at the pace of the
// clock and is killed with SIGKILL at several moments of it.
#include <cmath>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/media/asset_probe.h"
#include "platform/media/audio_reader.h"
#include "platform/media/video_frame_reader.h"
#include "tests/platform/media/take_writer_process.h"
#include "tests/support/flash_and_beep.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

constexpr int kRate = 48000;
constexpr double kMostLost = 2.0;  // seconds

TEST(AssetWriterCutOffTest, TakeKilledWhileWritingPlaysUpToTwoSecondsBeforeTheCut) {
    const auto folder = testing::makeTempFolder("cut");
    for (const double cut : {0.5, 3.0, 6.0}) {
        SCOPED_TRACE("killed " + std::to_string(cut) + " s into the take");
        const std::string path = (folder / ("take-" + std::to_string(cut) + ".mov")).string();
        const double appended = testing::recordAndKill(path, cut);
        ASSERT_GE(appended, cut);
        const double kept = appended - kMostLost;
        if (kept <= 0) {
            // Cut before anything recorded was two seconds old: the file may hold nothing yet (its
            // header goes out with the first fragment), and what it holds opens or is refused as
            // no movie, never worse.
            if (const auto info = probeAsset(path)) {
                EXPECT_LE(info->duration.seconds(), appended);
            }
            continue;
        }

        const auto info = probeAsset(path);
        ASSERT_TRUE(info) << errorName(info.error());
        const TrackInfo* video = info->firstTrack(TrackKind::Video);
        const TrackInfo* audio = info->firstTrack(TrackKind::Audio);
        ASSERT_TRUE(video && audio);
        EXPECT_GE(video->duration.seconds(), kept);
        EXPECT_GE(audio->duration.seconds(), kept);

        // Every picture kept plays, in order, at its time (the strip counts frames modulo 64; a
        // busy machine may have dropped a few as a live take does).
        auto reader = VideoFrameReader::open(path);
        ASSERT_TRUE(reader) << errorName(reader.error());
        MediaTime last = MediaTime::invalid();
        int frames = 0;
        while (auto frame = reader.value()->next()) {
            const MediaTime at = frame.value().presentationTime();
            ASSERT_TRUE(!last.isValid() || at > last) << at.description();
            const int index = static_cast<int>(std::lround(at.seconds() * 30));
            EXPECT_EQ(testing::frameIndexOf(frame.value()), index % 64) << at.description();
            last = at;
            ++frames;
        }
        ASSERT_GT(frames, 0);
        EXPECT_GE(last.seconds() + 1.0 / 30, kept);
        // And so does the sound: the tone, not silence, from the start.
        const auto samples = readAllAudio(path, kRate, 1);
        ASSERT_TRUE(samples) << errorName(samples.error());
        EXPECT_GE(double(samples->size()) / kRate, kept);
        double energy = 0;
        for (const float sample : *samples)
            energy += sample * sample;
        EXPECT_GT(std::sqrt(energy / double(samples->size())), 0.3);

        // Seeking into the kept part lands on the picture shown then.
        const MediaTime middle = MediaTime::fromSeconds(last.seconds() / 2);
        ASSERT_EQ(reader.value()->seek(middle), MediaError::None);
        const auto shown = reader.value()->next();
        ASSERT_TRUE(shown);
        EXPECT_LE(shown.value().presentationTime(), middle);
        EXPECT_GT(shown.value().presentationTime().seconds(), middle.seconds() - 0.1);

        // Players read it whole, without an error.
        EXPECT_EQ(testing::runFfmpeg({"-i", path, "-f", "null", "-"}), "");
    }
}

// A take whose sound track never gets a sample (a microphone that delivers nothing) keeps its
// pictures all the same: the muxer would otherwise hold back the header and every fragment for
// the missing sound, and a cut would leave an empty file.
TEST(AssetWriterCutOffTest, TakeWithoutAnySoundKilledWhileWritingKeepsItsPictures) {
    const auto folder = testing::makeTempFolder("cut-silent");
    const std::string path = (folder / "take.mov").string();
    const double appended = testing::recordAndKill(path, 6.0, testing::TakeSound::none);
    ASSERT_GE(appended, 6.0);

    const auto info = probeAsset(path);
    ASSERT_TRUE(info) << errorName(info.error());
    const TrackInfo* video = info->firstTrack(TrackKind::Video);
    ASSERT_TRUE(video);
    EXPECT_GE(video->duration.seconds(), appended - kMostLost);
    auto reader = VideoFrameReader::open(path);
    ASSERT_TRUE(reader) << errorName(reader.error());
    MediaTime last = MediaTime::invalid();
    while (auto frame = reader.value()->next()) {
        const MediaTime at = frame.value().presentationTime();
        ASSERT_TRUE(!last.isValid() || at > last) << at.description();
        EXPECT_EQ(testing::frameIndexOf(frame.value()), static_cast<int>(std::lround(at.seconds() * 30)) % 64)
            << at.description();
        last = at;
    }
    ASSERT_TRUE(last.isValid());
    EXPECT_GE(last.seconds() + 1.0 / 30, appended - kMostLost);
    EXPECT_EQ(testing::runFfmpeg({"-i", path, "-f", "null", "-"}), "");
}

// Sound that never comes, or comes late, in a take that ends as it should: silence stands in for
// the missing sound as long as the pictures last, and the sound that comes plays at its own time.
TEST(AssetWriterCutOffTest, SoundThatComesLateOrNeverKeepsItsTimeInTheFinishedTake) {
    const auto folder = testing::makeTempFolder("late-sound");
    constexpr double kSeconds = 5.0;
    for (const auto& [sound, name, toneFrom] :
         {std::tuple{testing::TakeSound::none, "none", -1.0}, std::tuple{testing::TakeSound::lateTone, "late", 3.0}}) {
        SCOPED_TRACE(name);
        const std::string path = (folder / (std::string(name) + ".mov")).string();
        testing::TakeWriterProcess take(path, kSeconds, sound);
        ASSERT_TRUE(take.started());
        (void)take.waitUntilAppended(kSeconds + 1);
        ASSERT_TRUE(take.finished());

        const auto info = probeAsset(path);
        ASSERT_TRUE(info) << errorName(info.error());
        const TrackInfo* video = info->firstTrack(TrackKind::Video);
        const TrackInfo* audio = info->firstTrack(TrackKind::Audio);
        ASSERT_TRUE(video && audio);
        EXPECT_NEAR(audio->duration.seconds(), video->duration.seconds(), 0.1);
        const auto samples = readAllAudio(path, kRate, 1);
        ASSERT_TRUE(samples) << errorName(samples.error());
        EXPECT_NEAR(double(samples->size()) / kRate, kSeconds, 0.1);
        size_t firstLoud = samples->size();
        for (size_t i = 0; i < samples->size(); ++i) {
            if (std::abs((*samples)[i]) > 0.1f) {
                firstLoud = i;
                break;
            }
        }
        if (toneFrom < 0)
            EXPECT_EQ(firstLoud, samples->size());
        else
            EXPECT_NEAR(double(firstLoud) / kRate, toneFrom, 0.03);
        EXPECT_EQ(testing::runFfmpeg({"-i", path, "-f", "null", "-"}), "");
    }
}

}  // namespace
}  // namespace glimra::media
