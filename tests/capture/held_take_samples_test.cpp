#include <gtest/gtest.h>

#include "Glimra/capture/held_take_samples.h"
#include "platform/media/asset_probe.h"
#include "platform/media/video_frame_reader.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

constexpr int kRate = 44100;

// Three pictures and their sound come while the writer is made, with room for two pictures and a
// little sound: those go into the file in the order they came, at their own times; the rest is left
// out and told by kind.
TEST(HeldTakeSamplesTest, HoldsWithinItsBoundAndTellsWhatItLeftOut) {
    const graphics::Frame probe = testing::makeTestFrame(160, 120, 0);
    const int64_t picture = int64_t{probe.stride()} * probe.height();
    const int soundFrames = kRate / 30;
    const int64_t sound = int64_t{soundFrames} * 2 * int64_t{sizeof(float)};
    HeldTakeSamples held(2 * picture + 2 * sound);
    const std::vector<float> silence(static_cast<size_t>(soundFrames) * 2, 0.0f);
    for (int i = 0; i < 3; ++i) {
        graphics::Frame frame = testing::makeTestFrame(160, 120, i);
        frame.setPresentationTime({i, 30});
        held.holdPicture(frame);
        held.holdSound(silence.data(), soundFrames, 2, kRate, {int64_t(i) * soundFrames, kRate});
    }
    EXPECT_EQ(held.picturesLeftOut(), 1);
    EXPECT_NEAR(held.soundSecondsLeftOut(), 1.0 / 30, 0.001);
    EXPECT_EQ(held.leftOutMessage("take.mov"),
              "The take file take.mov was slow to start: 1 pictures and 0.0 s of sound were left out while it was "
              "being made.");

    const auto path = testing::makeTempFolder("held") / "take.mov";
    media::AssetWriterSettings settings;
    settings.path = path.string();
    settings.video = media::VideoEncoderSettings{};
    settings.video->size = {160, 120};
    settings.audio = media::AudioEncoderSettings{kRate, 2, 128000};
    auto writer = media::AssetWriter::create(settings);
    ASSERT_TRUE(writer) << media::errorName(writer.error());
    held.appendTo(*writer.value());
    ASSERT_EQ(writer.value()->finish(), media::MediaError::None);
    std::vector<int> numbers;
    auto reader = media::VideoFrameReader::open(path.string());
    ASSERT_TRUE(reader);
    while (auto frame = (*reader)->next())
        numbers.push_back(testing::frameIndexOf(*frame));
    EXPECT_EQ(numbers, (std::vector<int>{0, 1}));

    // Once let go, it holds again from nothing.
    held.holdPicture(probe);
    EXPECT_EQ(held.picturesLeftOut(), 1);
    EXPECT_FALSE(HeldTakeSamples().leftOutMessage("take.mov"));
}

}  // namespace
}  // namespace glimra::capture
