#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/asset_probe.h"
#include "platform/media/h264_nal_units.h"
#include "platform/media/h264_picture_size.h"
#include "platform/media/jpeg_picture_size.h"
#include "platform/media/picture_size_limit.h"
#include "platform/media/video_frame_reader.h"
#include "tests/support/forged_movies.h"
#include "tests/support/forged_pictures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path path = testing::makeTempFolder("picture-size");
    return path;
}

// What reading a forged file may cost: its headers and a decoder for small pictures.
constexpr int64_t kForgedFileMemory = int64_t{100} << 20;

TEST(PictureSizeLimitTest, TheLargestCamerasPicturesPassEitherWayRound) {
    struct Case {
        PixelSize size;
        bool allowed;
    };
    const Case cases[] = {
        {{1920, 1080}, true},  {{7680, 4320}, true}, {{8192, 4320}, true}, {{4320, 8192}, true},
        {{8192, 4352}, false}, {{8200, 16}, false},  {{16, 8200}, false},  {{16240, 16240}, false},
        {{0, 1080}, false},    {{-16, 16}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        EXPECT_EQ(kLargestMoviePicture.allows(c.size), c.allowed);
    }
    // A picture is coded in whole blocks: 8192 x 4320 coded as 64-pixel blocks still gets a decoder.
    EXPECT_TRUE(kLargestMoviePicture.allowsCoded({8192, 4352}));
    EXPECT_FALSE(kLargestMoviePicture.allowsCoded({8192, 8192}));
    EXPECT_GE(kLargestMoviePicture.decoderPixels(), int64_t{8192} * 4352);
    EXPECT_LT(kLargestMoviePicture.decoderPixels(), int64_t{8192} * 4352 * 2);
}

// Parameter sets as movies and Matroska hold them (a configuration record) and as byte streams
// carry them; a record whose set runs past its end states nothing.
TEST(PictureSizeLimitTest, ParameterSetsStateTheirSizeInEitherForm) {
    const std::vector<testing::AccessUnit> units = testing::encodeAnnexBStream(16, 16, 1);
    ASSERT_EQ(units.size(), 1u);
    const std::vector<uint8_t> forged = testing::withStatedSize(units[0].bytes, 16240, 16240);
    const H264PictureSize stated{{16240, 16240}, {16240, 16240}};
    EXPECT_EQ(h264StatedSizes(forged), std::vector<H264PictureSize>{stated});

    std::vector<uint8_t> record{1, 0x42, 0, 0x1F, 0xFF, 0xE1};
    for (const auto nal : splitNALUnits(forged)) {
        if ((nal[0] & 0x1F) != 7)
            continue;
        record.push_back(static_cast<uint8_t>(nal.size() >> 8));
        record.push_back(static_cast<uint8_t>(nal.size()));
        record.insert(record.end(), nal.begin(), nal.end());
    }
    EXPECT_EQ(h264StatedSizes(record), std::vector<H264PictureSize>{stated});
    record[7] = 0xFF;  // the set's length, now past the end
    EXPECT_TRUE(h264StatedSizes(record).empty());
    EXPECT_TRUE(h264StatedSizes({}).empty());
}

// How deep a stream reorders its pictures, as its sequence parameter sets state it: the reordering
// its usability information states (behind aspect ratio, timing and decoder buffer fields), else
// what a decoder takes: as many pictures as the level's buffer holds for the picture's size (at
// most 16), none for an intra profile.
TEST(PictureSizeLimitTest, ParameterSetsStateHowDeepTheStreamReorders) {
    struct Case {
        const char* name;
        int profile;
        int constraints;
        int level;
        int widthInBlocks;
        int heightInBlocks;
        bool usability;
        std::optional<int> reordering;  // as the usability information states it
        uint32_t expected;
    };
    const Case cases[] = {
        {"main 720p level 3 without usability", 77, 0, 30, 80, 45, false, std::nullopt, 2},
        {"high 1080p level 4 without restrictions", 100, 0, 40, 120, 68, true, std::nullopt, 4},
        {"high small level 4", 100, 0, 40, 4, 3, false, std::nullopt, 16},
        {"high intra", 100, 0x10, 40, 120, 68, false, std::nullopt, 0},
        {"high stating one", 100, 0, 40, 4, 3, true, 1, 1},
        {"main stating none", 77, 0, 31, 80, 45, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::NalBitWriter w;
        w.bits(8, c.profile);
        w.bits(8, c.constraints);
        w.bits(8, c.level);
        w.ue(0);  // id
        if (c.profile == 100) {
            w.ue(1);  // 4:2:0
            w.ue(0);  // bit depths
            w.ue(0);
            w.bits(2, 0);  // no bypass, no scaling lists
        }
        w.ue(0);  // log2_max_frame_num_minus4
        w.ue(0);  // picture order type 0
        w.ue(0);
        w.ue(4);  // reference frames
        w.bit(0);
        w.ue(c.widthInBlocks - 1);
        w.ue(c.heightInBlocks - 1);
        w.bits(3, 0b110);  // frames only, direct 8x8, no cropping
        w.bit(c.usability ? 1 : 0);
        if (c.usability) {
            w.bit(1);  // aspect ratio stated as a ratio
            w.bits(8, 255);
            w.bits(32, 0x00040003);
            w.bits(2, 0);  // no overscan, no signal type
            w.bit(0);      // no chroma location
            w.bit(1);      // timing
            w.bits(32, 1001);
            w.bits(32, 60000);
            w.bit(1);
            w.bit(1);  // a decoder buffer of one schedule
            w.ue(0);
            w.bits(8, 0x44);
            w.ue(2000);
            w.ue(3000);
            w.bit(0);
            w.bits(20, 0);
            w.bit(0);  // no picture-layer buffer
            w.bit(0);  // low delay
            w.bit(0);  // no picture structure
            w.bit(c.reordering ? 1 : 0);
            if (c.reordering) {
                w.bit(1);
                w.ue(2);
                w.ue(1);
                w.ue(16);
                w.ue(16);
                w.ue(uint64_t(*c.reordering));
                w.ue(4);
            }
        }
        std::vector<uint8_t> stream{0, 0, 0, 1};
        const std::vector<uint8_t> sps = w.nal(0x67);
        stream.insert(stream.end(), sps.begin(), sps.end());
        EXPECT_EQ(h264StatedReordering(stream), std::optional<uint32_t>(c.expected));
        std::vector<uint8_t> record{1, uint8_t(c.profile), 0, uint8_t(c.level), 0xFF, 0xE1, 0, uint8_t(sps.size())};
        record.insert(record.end(), sps.begin(), sps.end());
        EXPECT_EQ(h264StatedReordering(record), std::optional<uint32_t>(c.expected));
        // A set that ends before its usability information states nothing.
        if (c.usability)
            EXPECT_EQ(h264StatedReordering(std::span(stream).first(stream.size() - 3)), std::nullopt);
    }
}

// A small picture stating 16240 x 16240, in its parameter sets or in the container's header, is
// refused by the probe and the reader alike, from the headers, before any decoder is made for it:
// costing no more than a small file. Stated from a key picture one second in, the probe finds
// nothing wrong, and the reader gives the pictures before it and then refuses the rest.
TEST(PictureSizeLimitTest, AFileStatingAPictureTooLargeIsRefusedBeforeADecoderSizesIt) {
    using testing::ForgedSize;
    struct Case {
        const char* name;
        ForgedSize forged;
    };
    const Case cases[] = {{"sets.mkv", ForgedSize::parameterSets},  {"sets.mp4", ForgedSize::parameterSets},
                          {"header.mkv", ForgedSize::header},       {"header.mp4", ForgedSize::header},
                          {"later.mkv", ForgedSize::fromOneSecond}, {"later.mp4", ForgedSize::fromOneSecond}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder() / c.name).string();
        ASSERT_EQ(testing::writeForgedSizeMovie(path, c.forged), "");
        testing::resetPeakMemory();
        const int64_t before = testing::residentMemoryBytes();
        const auto info = probeAsset(path);
        auto reader = VideoFrameReader::open(path);
        if (c.forged != ForgedSize::fromOneSecond) {
            EXPECT_EQ(info.error(), MediaError::PictureTooLarge);
            EXPECT_EQ(oversizedPicture(path), (PixelSize{testing::kForgedSide, testing::kForgedSide}));
            EXPECT_EQ(reader.error(), MediaError::PictureTooLarge);
        } else {
            ASSERT_TRUE(info) << errorName(info.error());
            EXPECT_EQ(oversizedPicture(path), std::nullopt);
            ASSERT_TRUE(reader) << errorName(reader.error());
            int frames = 0;
            auto frame = reader.value()->next();
            for (; frame; frame = reader.value()->next())
                ++frames;
            EXPECT_EQ(frame.error(), MediaError::PictureTooLarge);
            EXPECT_EQ(frames, 30);
            // From a seek past the change, nothing.
            ASSERT_EQ(reader.value()->seek(MediaTime{3, 2}), MediaError::None);
            EXPECT_EQ(reader.value()->next().error(), MediaError::PictureTooLarge);
        }
        EXPECT_LT(testing::peakMemoryBytes() - before, kForgedFileMemory);
    }
}

// A JPEG picture states its size in each of its frame headers, which a decoder finds wherever a
// marker stands in the picture, but for the application and comment segments it passes over whole.
TEST(PictureSizeLimitTest, JpegFrameHeadersStateTheirSizeWhereADecoderReadsThem) {
    const std::string encoded = testing::encodeStillPicture(graphics::Frame::allocate(16, 16), "mjpeg");
    ASSERT_FALSE(encoded.empty());
    const auto restated = [&](int width, int height) {
        std::string bytes = encoded;
        EXPECT_EQ(testing::restateJpegFrameSizes(bytes, width, height), 1);
        return bytes;
    };
    const std::string forged = restated(testing::kForgedSide, testing::kForgedSide);
    std::string lossless = forged;  // the same header as JPEG-LS's
    lossless[lossless.find("\xFF\xC0") + 1] = '\xF7';
    // A comment holding a header: after the start of the picture, its marker, length and text.
    const std::string comment = encoded.substr(0, 2) + std::string("\xFF\xFE\x00\x0D", 4) +
                                forged.substr(forged.find("\xFF\xC0"), 11) + encoded.substr(2);
    const std::optional<PixelSize> beyond = PixelSize{testing::kForgedSide, testing::kForgedSide};
    const struct {
        const char* name;
        std::string picture;
        std::optional<PixelSize> beyond;
    } cases[] = {
        {"AsEncoded", encoded, std::nullopt},
        {"Forged", forged, beyond},
        {"JpegLs", lossless, beyond},
        {"SecondField", encoded + forged, beyond},
        {"LargestAcross", restated(8192, 4320), std::nullopt},
        {"LargestUpright", restated(4320, 8192), std::nullopt},
        {"OnePixelWider", restated(8193, 16), PixelSize{8193, 16}},
        {"HeightStatedLater", restated(16240, 0), std::nullopt},
        {"InAComment", comment, std::nullopt},
        {"CutInTheHeader", forged.substr(0, forged.find("\xFF\xC0") + 8), std::nullopt},
        {"Empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.picture.data()), c.picture.size());
        EXPECT_EQ(jpegSizeBeyond(bytes, kLargestMoviePicture), c.beyond);
    }
}

// Motion JPEG movies whose container tells the truth and whose pictures state another size in
// their own headers: 16240 x 16240 is refused at the first picture for its size, costing no more
// than a small file; 8192 x 4320, which no picture of a few hundred bytes can hold, fails to decode
// rather than end as a track without pictures. The movie as written reads whole.
TEST(PictureSizeLimitTest, MotionJpegPicturesStatingAnotherSizeAreNotShown) {
    const struct {
        const char* name;
        PixelSize stated;
        MediaError error;
    } cases[] = {
        {"forged.mkv", {testing::kForgedSide, testing::kForgedSide}, MediaError::PictureTooLarge},
        {"forged.mov", {testing::kForgedSide, testing::kForgedSide}, MediaError::PictureTooLarge},
        {"forged.avi", {testing::kForgedSide, testing::kForgedSide}, MediaError::PictureTooLarge},
        {"largest.mkv", {8192, 4320}, MediaError::DecodeFailed},
        {"written.mkv", {}, MediaError::EndOfStream},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder() / c.name).string();
        ASSERT_EQ(testing::writeRestatedMotionJpeg(path, c.stated.width, c.stated.height), "");
        testing::resetPeakMemory();
        const int64_t before = testing::residentMemoryBytes();
        (void)probeAsset(path);
        auto reader = VideoFrameReader::open(path);
        ASSERT_TRUE(reader) << errorName(reader.error());
        int frames = 0;
        auto frame = reader.value()->next();
        for (; frame; frame = reader.value()->next())
            ++frames;
        EXPECT_EQ(frame.error(), c.error);
        EXPECT_EQ(frames, c.error == MediaError::EndOfStream ? 30 : 0);
        EXPECT_LT(testing::peakMemoryBytes() - before, kForgedFileMemory);
    }
}

// The largest pictures cameras record are read whole.
TEST(PictureSizeLimitTest, TheLargestRealPicturesAreRead) {
    for (const PixelSize size : {PixelSize{7680, 4320}, PixelSize{8192, 4320}}) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height) + ".mp4";
        SCOPED_TRACE(name);
        const std::string path = (folder() / name).string();
        ASSERT_EQ(testing::writeTestClip(
                      path, {.width = size.width, .height = size.height, .frameRate = 2, .seconds = 1, .audio = false}),
                  "");
        const auto info = probeAsset(path);
        ASSERT_TRUE(info) << errorName(info.error());
        ASSERT_TRUE(info->hasVideo());
        EXPECT_EQ(info->firstTrack(TrackKind::Video)->naturalSize, size);
        auto reader = VideoFrameReader::open(path);
        ASSERT_TRUE(reader) << errorName(reader.error());
        int frames = 0;
        for (auto frame = reader.value()->next(); frame; frame = reader.value()->next(), ++frames)
            EXPECT_EQ((PixelSize{frame->width(), frame->height()}), size);
        EXPECT_EQ(frames, 2);
    }
}

}  // namespace
}  // namespace glimra::media
