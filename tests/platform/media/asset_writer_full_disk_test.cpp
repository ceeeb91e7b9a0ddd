// A writer whose disk fills up keeps what it wrote before, as a file that plays: through the real
// writer into a small file system mounted for the test.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/media/asset_probe.h"
#include "platform/media/asset_writer.h"
#include "platform/media/audio_reader.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/mounted_folder.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

namespace fs = std::filesystem;

constexpr PixelSize kSize{320, 240};
constexpr int kRate = 48000;

// A picture of noise: nothing the encoder can save on, so the disk fills within a few frames.
graphics::Frame noiseFrame(std::mt19937& random) {
    graphics::Frame frame = graphics::Frame::allocate(kSize.width, kSize.height);
    for (int y = 0; y < kSize.height; ++y) {
        uint32_t* row = frame.row(y);
        for (int x = 0; x < kSize.width; ++x)
            row[x] = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    return frame;
}

// Appends pictures (and sound) as a producer that waits for room does, until the writer stops
// taking them; the number of pictures it took.
int writeUntilRefused(AssetWriter& writer, bool audio) {
    std::mt19937 random(7);
    const std::vector<float> silence(1600 * 2, 0.0f);
    for (int i = 0; i < 3000; ++i) {
        if (!writer.waitForReadiness(TrackKind::Video, std::chrono::seconds(5)) ||
            !writer.appendVideo(noiseFrame(random), {i, 30}))
            return i;
        if (audio && writer.waitForReadiness(TrackKind::Audio, std::chrono::seconds(5)))
            (void)writer.appendAudio(silence.data(), 1600, {int64_t{i} * 1600, kRate});
    }
    return -1;
}

TEST(AssetWriterFullDiskTest, KeepsWhatWasWrittenAsAFileThatPlays) {
    struct Case {
        const char* name;
        const char* file;
        bool audio;
        bool live;
        bool playableWhenCutOff = false;
    };
    const Case cases[] = {
        {"a movie with sound", "take.mov", true, false},
        {"a live MPEG-4 file without sound", "take_screen.mp4", false, true},
        {"a live take in fragments", "take_camera.mov", true, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path folder = glimra::testing::makeTempFolder("full_disk");
        const auto disk = glimra::testing::MountedFolder::smallDisk(folder, "1m");
        if (!disk.ok())
            GTEST_SKIP() << "cannot mount a small file system here: " << disk.problem();
        const std::string path = (folder / test.file).string();
        AssetWriterSettings settings;
        settings.path = path;
        settings.video = VideoEncoderSettings{};
        settings.video->size = kSize;
        settings.video->preset = "ultrafast";
        if (test.audio)
            settings.audio = AudioEncoderSettings{};
        settings.live = test.live;
        settings.playableWhenCutOff = test.playableWhenCutOff;
        auto created = AssetWriter::create(settings);
        ASSERT_TRUE(created) << errorName(created.error());
        AssetWriter& writer = *created.value();

        const int appended = writeUntilRefused(writer, test.audio);
        ASSERT_GT(appended, 0) << "the disk never filled up";
        EXPECT_EQ(writer.status(), WriterStatus::Failed);
        EXPECT_EQ(writer.finish(), MediaError::WriteFailed);
        EXPECT_EQ(writer.systemError(), std::errc::no_space_on_device);
        EXPECT_TRUE(writer.keptWrittenPart());

        // The file plays: its index is there and every picture it lists decodes.
        const auto asset = probeAsset(path);
        ASSERT_TRUE(asset) << errorName(asset.error());
        const TrackInfo* video = asset->firstTrack(TrackKind::Video);
        ASSERT_NE(video, nullptr);
        const int frames = glimra::testing::decodableVideoFrames(path);
        EXPECT_GT(frames, 0);
        EXPECT_LE(frames, appended);
        EXPECT_NEAR(video->duration.seconds(), frames / 30.0, 2 / 30.0);
        if (test.audio) {
            ASSERT_NE(asset->firstTrack(TrackKind::Audio), nullptr);
            auto sound = AudioReader::open(path);
            ASSERT_TRUE(sound);
            std::vector<float> block(1024 * 2);
            int read = 0;
            while (auto got = sound.value()->read(block.data(), 1024)) {
                if (got.value() == 0)
                    break;
                read += got.value();
            }
            EXPECT_GT(read, 0);
        }

        // Most of the disk went to the take, and nothing is held past the file's end.
        struct stat file {};
        ASSERT_EQ(::stat(path.c_str(), &file), 0);
        EXPECT_GT(file.st_size, 512 * 1024);
        EXPECT_LE(int64_t{file.st_blocks} * 512, file.st_size + 64 * 1024);
    }
}

// A take of `frames` pictures of noise, written in fragments to play when cut off and finished;
// the same pictures give the same file (one encoder thread).
std::unique_ptr<AssetWriter> writeTakeInFragments(const std::string& path, int frames) {
    AssetWriterSettings settings;
    settings.path = path;
    settings.video = VideoEncoderSettings{};
    settings.video->size = kSize;
    settings.video->preset = "ultrafast";
    settings.video->threads = 1;
    settings.playableWhenCutOff = true;
    auto created = AssetWriter::create(settings);
    if (!created)
        return nullptr;
    std::mt19937 random(11);
    for (int i = 0; i < frames; ++i) {
        if (!created.value()->waitForReadiness(TrackKind::Video, std::chrono::seconds(20)) ||
            !created.value()->appendVideo(noiseFrame(random), {i, 30}))
            return nullptr;
    }
    (void)created.value()->finish();
    return std::move(created.value());
}

// The take fits on the disk, its regular copy beside it does not: the take stays as it was
// written, in fragments, plays, and the writer says why.
TEST(AssetWriterFullDiskTest, ATakeWhoseRegularCopyFindsNoRoomStaysInFragmentsAndSaysWhy) {
    constexpr int kFrames = 45;
    const fs::path measured = glimra::testing::makeTempFolder("copy_measure") / "take.mov";
    const auto regular = writeTakeInFragments(measured.string(), kFrames);
    ASSERT_TRUE(regular);
    ASSERT_EQ(regular->status(), WriterStatus::Completed);
    EXPECT_FALSE(regular->indexingFailure());
    const uintmax_t size = fs::file_size(measured);

    const fs::path folder = glimra::testing::makeTempFolder("copy_full_disk");
    const auto disk = glimra::testing::MountedFolder::smallDisk(folder, std::to_string(size * 3 / 2));
    if (!disk.ok())
        GTEST_SKIP() << "cannot mount a small file system here: " << disk.problem();
    const fs::path path = folder / "take.mov";
    const auto writer = writeTakeInFragments(path.string(), kFrames);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->status(), WriterStatus::Completed);
    EXPECT_EQ(writer->error(), MediaError::None);
    ASSERT_TRUE(writer->indexingFailure());
    EXPECT_EQ(*writer->indexingFailure(), std::errc::no_space_on_device);
    const std::vector<std::string> notes = writer->notes();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
        return note.find("stays in fragments") != std::string::npos;
    }));

    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder), fs::directory_iterator()),
              std::vector<fs::path>{path})
        << "the copy was left";
    EXPECT_EQ(glimra::testing::decodableVideoFrames(path), kFrames);
}

}  // namespace
}  // namespace glimra::media
