#include <vector>

#include <gtest/gtest.h>

#include "platform/media/video_frame_reader.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::media {
namespace {

using testing::StandardClip;
using testing::standardClip;

// Lossy coding moves flat colours a little; bars are far apart.
constexpr int kColourTolerance = 24;

void expectBars(const graphics::Frame& frame) {
    const int y = testing::barAreaHeight(frame.height()) / 2;
    for (int bar = 0; bar < testing::kBarCount; ++bar) {
        const uint32_t actual = frame.pixel(testing::barCentreX(bar, frame.width()), y);
        EXPECT_LE(testing::colourDistance(actual, testing::barColour(bar)), kColourTolerance)
            << "bar " << bar << std::hex << " got 0x" << actual << " want 0x" << testing::barColour(bar);
    }
}

struct SeekCase {
    MediaTime time;
    int expectedIndex;
};

// Each seek, in order, followed by next(), gives the expected frame with its own time.
void expectSeeksLand(VideoFrameReader& reader, const std::vector<SeekCase>& cases) {
    for (const SeekCase& c : cases) {
        ASSERT_EQ(reader.seek(c.time), MediaError::None);
        auto frame = reader.next();
        ASSERT_TRUE(frame) << c.time.description() << ": " << errorName(frame.error());
        EXPECT_EQ(testing::frameIndexOf(*frame), c.expectedIndex) << c.time.description();
        EXPECT_EQ(frame->presentationTime(), (MediaTime{c.expectedIndex, 30})) << c.time.description();
    }
}

TEST(VideoFrameReaderTest, DecodesEveryFrameInOrderWithItsTime) {
    auto reader = VideoFrameReader::open(standardClip(StandardClip::BarsAndTone).string());
    ASSERT_TRUE(reader) << errorName(reader.error());
    EXPECT_EQ(reader.value()->naturalSize(), (PixelSize{160, 120}));
    EXPECT_TRUE(reader.value()->opaque());  // 4:2:0 pictures carry no alpha
    int count = 0;
    for (;;) {
        auto frame = reader.value()->next();
        if (!frame) {
            EXPECT_EQ(frame.error(), MediaError::EndOfStream);
            break;
        }
        ASSERT_EQ(frame->width(), 160);
        ASSERT_EQ(frame->height(), 120);
        EXPECT_EQ(frame->presentationTime(), (MediaTime{count, 30})) << frame->presentationTime().description();
        EXPECT_EQ(testing::frameIndexOf(*frame), count);
        if (count == 0 || count == 29)
            expectBars(*frame);
        ++count;
    }
    EXPECT_EQ(count, 30);
    // The end stays the end.
    EXPECT_EQ(reader.value()->next().error(), MediaError::EndOfStream);
}

TEST(VideoFrameReaderTest, SeekLandsOnTheFrameShowingAtThatTime) {
    auto reader = VideoFrameReader::open(standardClip(StandardClip::BarsAndTone).string());
    ASSERT_TRUE(reader) << errorName(reader.error());
    // Key frames are every 15 frames (0.5 s); seeks go backwards, forwards, onto and between them.
    expectSeeksLand(*reader.value(), {
                                         {{15, 30}, 15},     // on a key frame
                                         {{599, 1200}, 14},  // a hair before it
                                         {{601, 1200}, 15},  // between frames: the one still showing
                                         {{22, 30}, 22},     // mid group, after reordered pictures
                                         {{0, 1}, 0},
                                         {{-5, 1}, 0},        // before the start: the first frame
                                         {{1001, 1000}, 29},  // past the end: the last frame
                                         {{7, 30}, 7},
                                     });
    // After a seek, reading carries on with the frames that follow.
    ASSERT_EQ(reader.value()->seek({10, 30}), MediaError::None);
    for (int expected = 10; expected < 20; ++expected) {
        auto frame = reader.value()->next();
        ASSERT_TRUE(frame);
        EXPECT_EQ(testing::frameIndexOf(*frame), expected);
    }
    EXPECT_EQ(reader.value()->seek(MediaTime::invalid()), MediaError::InvalidArgument);
}

// Forward seeks read on from the frame shown last when no key frame lies between (every 15
// frames here); they must land exactly where a repositioning seek would, also when the time still
// falls on the frame shown last.
TEST(VideoFrameReaderTest, ForwardSeeksLandLikeRepositioningOnes) {
    auto reader = VideoFrameReader::open(standardClip(StandardClip::BarsAndTone).string());
    ASSERT_TRUE(reader) << errorName(reader.error());
    for (int expected = 0; expected < 3; ++expected)
        ASSERT_EQ(testing::frameIndexOf(*reader.value()->next()), expected);
    expectSeeksLand(*reader.value(), {
                                         {{5, 60}, 2},    // still within the frame shown last
                                         {{3, 30}, 3},    // the next frame
                                         {{9, 30}, 9},    // further on in the same group
                                         {{21, 30}, 21},  // past a key frame
                                         {{22, 30}, 22},
                                     });
    // Reading carries on in order after it.
    for (int expected = 23; expected < 26; ++expected)
        EXPECT_EQ(testing::frameIndexOf(*reader.value()->next()), expected);
    expectSeeksLand(*reader.value(), {{{1001, 1000}, 29}});  // past the end: the last frame
    EXPECT_EQ(reader.value()->next().error(), MediaError::EndOfStream);
}

// The time of the frame next() gives next, asked for any number of times, before and after seeks
// that reposition the file or read on (also back into the frame shown last), names that frame and
// skips nothing.
TEST(VideoFrameReaderTest, NextTimeNamesTheFrameNextGives) {
    auto reader = VideoFrameReader::open(standardClip(StandardClip::BarsAndTone).string());
    ASSERT_TRUE(reader) << errorName(reader.error());
    VideoFrameReader& r = *reader.value();
    const auto expectNext = [&](int index) {
        for (int asked = 0; asked < 2; ++asked) {
            auto time = r.nextTime();
            ASSERT_TRUE(time) << index << ": " << errorName(time.error());
            EXPECT_EQ(*time, (MediaTime{index, 30}));
        }
        auto frame = r.next();
        ASSERT_TRUE(frame) << index << ": " << errorName(frame.error());
        EXPECT_EQ(testing::frameIndexOf(*frame), index);
        EXPECT_EQ(frame->presentationTime(), (MediaTime{index, 30}));
    };
    expectNext(0);
    expectNext(1);
    ASSERT_EQ(r.seek({22, 30}), MediaError::None);  // repositions past a key frame
    expectNext(22);
    ASSERT_TRUE(r.nextTime());
    ASSERT_EQ(r.seek({25, 30}), MediaError::None);  // reads on past the frame whose time was asked
    expectNext(25);
    ASSERT_TRUE(r.nextTime());
    ASSERT_EQ(r.seek({51, 60}), MediaError::None);  // still within the frame shown last
    expectNext(25);
    expectNext(26);
    ASSERT_EQ(r.seek({1001, 1000}), MediaError::None);  // past the end: the last frame
    expectNext(29);
    EXPECT_EQ(r.nextTime().error(), MediaError::EndOfStream);
    EXPECT_EQ(r.next().error(), MediaError::EndOfStream);
}

TEST(VideoFrameReaderTest, ScalesToTheRequestedSize) {
    VideoReaderOptions options;
    options.outputSize = {80, 60};
    auto reader = VideoFrameReader::open(standardClip(StandardClip::VideoOnly).string(), options);
    ASSERT_TRUE(reader) << errorName(reader.error());
    auto frame = reader.value()->next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 80);
    EXPECT_EQ(frame->height(), 60);
    EXPECT_EQ(frame->stride() % 64, 0);
    expectBars(*frame);
}

TEST(VideoFrameReaderTest, TrackErrors) {
    EXPECT_EQ(VideoFrameReader::open(standardClip(StandardClip::AudioOnly).string()).error(), MediaError::NoSuchTrack);
    VideoReaderOptions audioStream;
    audioStream.streamIndex = 1;  // the audio track
    EXPECT_EQ(VideoFrameReader::open(standardClip(StandardClip::BarsAndTone).string(), audioStream).error(),
              MediaError::NoSuchTrack);
    EXPECT_EQ(VideoFrameReader::open("https://127.0.0.1/x.mov").error(), MediaError::NotLocalFile);
}

TEST(VideoFrameReaderTest, TruncatedFileEndsEarlyWithoutFault) {
    const auto path = testing::makeTempFolder("cut") / "cut.mov";
    testing::TestClipSpec spec;
    spec.audio = false;
    ASSERT_EQ(testing::writeTestClip(path, spec), "");
    testing::truncateFile(path, 0.5);
    auto reader = VideoFrameReader::open(path.string());
    ASSERT_TRUE(reader) << errorName(reader.error());
    int count = 0;
    MediaResult<graphics::Frame> frame = MediaError::EndOfStream;
    while ((frame = reader.value()->next()))
        ++count;
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 30);
    EXPECT_TRUE(frame.error() == MediaError::EndOfStream || frame.error() == MediaError::DecodeFailed)
        << errorName(frame.error());
}

}  // namespace
}  // namespace glimra::media
