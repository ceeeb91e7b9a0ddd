#include <gtest/gtest.h>

#include "Glimra/capture/held_take_samples.h"
#include "platform/media/asset_probe.h"
#include "tests/support/held_take_record.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;

constexpr int kPicturesPerSecond = 60;
constexpr int kSoundRate = 48000;
constexpr int kSoundFrames = kSoundRate / kPicturesPerSecond;  // the sound of one picture's span

MediaTime pictureTime(int index) {
    return MediaTime{index, kPicturesPerSecond};
}

// A writer of 160 x 120 pictures, with sound when `withSound`.
std::unique_ptr<media::AssetWriter> makeWriter(const fs::path& path, bool withSound) {
    media::AssetWriterSettings settings;
    settings.path = path.string();
    settings.video = media::VideoEncoderSettings{};
    settings.video->size = {160, 120};
    if (withSound)
        settings.audio = media::AudioEncoderSettings{kSoundRate, 2, 128000};
    auto writer = media::AssetWriter::create(settings);
    EXPECT_TRUE(writer) << media::errorName(writer.error());
    return writer ? std::move(writer.value()) : nullptr;
}

// Pictures (and the sound of their span) come while the writer is made, more than the bound holds:
// the pictures held are thinned evenly, the first always kept, before any sound is left out. What
// is held goes into the file in the order it came, at its own times; what was left out is counted
// by kind and said in the window's sentence.
TEST(HeldTakeSamplesTest, BeyondItsBoundThePicturesAreThinnedEvenlyAndWhatWasLeftOutIsSaid) {
    const fs::path folder = testing::makeTempFolder("held");
    const int64_t picture = int64_t{graphics::frameStride(160)} * 120;
    const int64_t sound = int64_t{kSoundFrames} * 2 * int64_t{sizeof(float)};
    struct Case {
        const char* name;
        int64_t bound;
        int offered;  // pictures
        bool withSound;
        std::vector<int> kept;
        double soundLeftOut;   // seconds
        const char* sentence;  // what was left out; none when nothing was
    };
    const Case cases[] = {
        {"everything fits", 10 * (picture + sound), 5, true, {0, 1, 2, 3, 4}, 0, nullptr},
        {"room for two pictures, three offered", 2 * picture, 3, false, {0, 2}, 0, "1 picture and 0.0 s of sound"},
        {"room for ten pictures",
         10 * picture,
         60,
         false,
         {0, 8, 16, 24, 32, 40, 48, 56},
         0,
         "52 pictures and 0.0 s of sound"},
        // The first picture and six sixtieths of a second of sound fit.
        {"room for one picture and some sound", picture * 3 / 2, 60, true, {0}, 0.9, "59 pictures and 0.9 s of sound"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        HeldTakeSamples held(test.bound);
        const std::vector<float> silence(static_cast<size_t>(kSoundFrames) * 2, 0.0f);
        for (int i = 0; i < test.offered; ++i) {
            held.holdPicture(testing::makeTestFrame(160, 120, i), pictureTime(i));
            if (test.withSound)
                held.holdSound(silence.data(), kSoundFrames, 2, kSoundRate, pictureTime(i).convertedTo(kSoundRate));
        }
        EXPECT_EQ(held.picturesLeftOut(), test.offered - int64_t(test.kept.size()));
        EXPECT_NEAR(held.soundSecondsLeftOut(), test.soundLeftOut, 0.001);

        const fs::path path = folder / (std::string(test.name) + ".mov");
        const auto writer = makeWriter(path, test.withSound);
        ASSERT_TRUE(writer);
        std::mutex owner;
        std::unique_lock lock(owner);
        held.handOver(*writer, lock, std::chrono::steady_clock::now() + std::chrono::seconds(30),
                      [&](const HeldTakeSamples::Sample& sample) {
                          if (sample.picture)
                              EXPECT_TRUE(writer->appendVideo(sample.picture, sample.time));
                          else
                              EXPECT_TRUE(writer->appendAudio(sample.sound.data(), sample.soundFrames, sample.time));
                      });
        EXPECT_TRUE(held.empty());
        ASSERT_EQ(writer->finish(), media::MediaError::None);
        const auto pictures = testing::numberedPicturesInFile(path);
        ASSERT_EQ(pictures.size(), test.kept.size());
        for (size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_EQ(pictures[i].first, test.kept[i] % 64);  // the strip counts pictures modulo 64
            EXPECT_NEAR(pictures[i].second.seconds(), pictureTime(test.kept[i]).seconds(), 1e-3);
        }
        if (test.withSound) {
            const auto asset = media::probeAsset(path.string());
            ASSERT_TRUE(asset);
            ASSERT_NE(asset->firstTrack(media::TrackKind::Audio), nullptr);
            EXPECT_NEAR(asset->firstTrack(media::TrackKind::Audio)->duration.seconds(),
                        double(test.offered) / kPicturesPerSecond - test.soundLeftOut, 0.03);
        }
        const auto said = held.leftOutMessage(*writer, path.string());
        if (test.sentence)
            EXPECT_EQ(said, "The disk was too slow for " + path.filename().string() + ": " + test.sentence +
                                " were left out while its file was being made.");
        else
            EXPECT_EQ(said, std::nullopt);
    }
}

// What cannot be written is not held, and what was let go leaves room and spacing as they were at
// the start: the next picture is held, and the count of what was left out stays.
TEST(HeldTakeSamplesTest, HoldsOnlyWhatCanBeWrittenAndAfterClearingHoldsFromNothing) {
    const int64_t picture = int64_t{graphics::frameStride(160)} * 120;
    HeldTakeSamples held(2 * picture);
    held.holdPicture({}, pictureTime(0));
    held.holdPicture(testing::makeTestFrame(160, 120, 0));  // no time of its own
    const float sample[2] = {};
    held.holdSound(sample, 0, 2, kSoundRate, pictureTime(0));
    EXPECT_TRUE(held.empty());

    for (int i = 0; i < 5; ++i)
        held.holdPicture(testing::makeTestFrame(160, 120, i), pictureTime(i));
    EXPECT_EQ(held.picturesLeftOut(), 3);
    held.clear();
    EXPECT_FALSE(held.holdsPicture());
    held.holdPicture(testing::makeTestFrame(160, 120, 5), pictureTime(5));
    ASSERT_TRUE(held.holdsPicture());
    EXPECT_EQ(testing::frameIndexOf(held.front().picture), 5);
    EXPECT_EQ(held.picturesLeftOut(), 3);
}

}  // namespace
}  // namespace glimra::capture
