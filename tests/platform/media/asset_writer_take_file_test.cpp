// A take's writer whose file, made ahead, is still being made (a slow disk keeps the record of takes
// waiting): it takes and encodes the samples from the first, and what it encoded waits for the file
// within its bound. Beyond the bound the pictures and the sound left out are counted and said, and
// the file holds what waited, from its start and in order.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/asset_probe.h"
#include "platform/media/asset_writer.h"
#include "platform/media/take_file.h"
#include "platform/media/video_frame_reader.h"
#include "tests/support/held_take_record.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

constexpr int kRate = 48000;
constexpr int kPicturesPerSecond = 30;

TEST(AssetWriterTakeFileTest, WhatGoesBeyondTheBoundWhileTheFileIsMadeIsLeftOutAndSaidByKind) {
    const std::string path = (testing::makeTempFolder("take_file_bound") / "take.mov").string();
    std::optional<testing::TakeRecordHeld> held(std::in_place);
    AssetWriterSettings settings;
    settings.path = path;
    settings.video = VideoEncoderSettings{{160, 120}, kPicturesPerSecond};
    settings.video->keyFrameInterval = 10;
    settings.audio = AudioEncoderSettings{};
    settings.live = true;
    settings.playableWhenCutOff = true;
    settings.takeFile = TakeFile::make(path, TakeRecord::shared());
    // About a second of these small pictures and their sound.
    settings.bytesWhileFileIsMade = 16 << 10;
    std::vector<std::string> notes;
    settings.onNote = [&](const std::string& note) { notes.push_back(note); };
    auto created = AssetWriter::create(settings);
    ASSERT_TRUE(created) << errorName(created.error());
    AssetWriter& writer = *created.value();

    constexpr int kPictures = 3 * kPicturesPerSecond;
    for (int i = 0; i < kPictures; ++i) {
        // One after the other, as a camera hands them over.
        ASSERT_TRUE(writer.waitForReadiness(TrackKind::Video, std::chrono::seconds(30)));
        ASSERT_TRUE(writer.appendVideo(testing::makeTestFrame(160, 120, i), MediaTime{i, kPicturesPerSecond}));
        const std::vector<float> tone(kRate / kPicturesPerSecond * 2, 0.25f);
        ASSERT_TRUE(writer.waitForReadiness(TrackKind::Audio, std::chrono::seconds(30)));
        ASSERT_TRUE(writer.appendAudio(tone.data(), kRate / kPicturesPerSecond,
                                       MediaTime{int64_t{i} * kRate / kPicturesPerSecond, kRate}));
    }
    // The file is ready only now: the writer finishes into it with what waited.
    held.reset();
    ASSERT_EQ(writer.finish(), MediaError::None);

    const LeftOutSamples left = writer.leftOutWhileFileWasMade();
    EXPECT_GT(left.pictures, 0);
    EXPECT_LT(left.pictures, kPictures);
    EXPECT_GT(left.soundSeconds, 0);
    EXPECT_EQ(writer.videoFramesDropped(), left.pictures);
    const std::string said = std::to_string(left.pictures) + " pictures and ";
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [&](const std::string& note) { return note.find(said) != std::string::npos; }),
              1);

    // The file starts with the first picture and holds those that waited, in order.
    std::vector<int> numbers;
    auto reader = VideoFrameReader::open(path);
    ASSERT_TRUE(reader);
    while (auto frame = reader.value()->next())
        numbers.push_back(testing::frameIndexOf(*frame));
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kPictures - left.pictures));
    for (size_t i = 0; i < numbers.size() && i < 10; ++i)
        EXPECT_EQ(numbers[i], static_cast<int>(i));
    const auto info = probeAsset(path);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->firstTrack(TrackKind::Audio));
    EXPECT_GT(info->firstTrack(TrackKind::Audio)->duration.seconds(), 0.5);
    // The take left the record once its file was complete.
    const auto recorded = TakeRecord::shared().takes();
    ASSERT_TRUE(recorded);
    for (const RecordedTake& take : *recorded)
        EXPECT_NE(take.path, path);
}

}  // namespace
}  // namespace glimra::media
