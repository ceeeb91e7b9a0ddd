/*
 * Follows frames through the camera on a manual clock: when a tick falls, which picture it sends,
 * which bytes a placeholder holds and how a time turns into nanoseconds. A tick sends the latest
 * phone picture if there is one, or else a placeholder in a buffer from a limited pool, its band
 * one row further on. Tick n is due n/30 s after its timer started, cut to whole nanoseconds.
 */
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/frame_timer.h"
#include "com_tervox_glimra_GlimraVirtualCameraExtension/placeholder_frame.h"
#include "tests/virtual_camera/camera_fixture.h"

namespace glimra::virtual_camera {
namespace {

using namespace std::chrono_literals;

// The first row of the band in a placeholder picture, or -1 when no row carries it.
int bandTop(const graphics::Frame& frame) {
    // Column 0 is enough, since the band spans the full width.
    for (int y = 0; y < frame.height(); ++y) {
        if (frame.pixel(0, y) == kPlaceholderBandPixel)
            return y;
    }
    return -1;
}

// Every pixel outside the band reads 10 10 10 FF (opaque), every band pixel DD 2B 23 FF, and the
// bytes after the pixels of a row 0x10.
void expectPlaceholderBytes(const graphics::Frame& frame, int top) {
    const uint8_t band[4] = {0xDD, 0x2B, 0x23, 0xFF};
    const uint8_t background[4] = {0x10, 0x10, 0x10, 0xFF};
    // Mismatches are counted and reported once: a 1920 x 1080 picture has over eight million bytes
    // to compare.
    int wrong = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(frame.row(y));
        const bool inBand = y >= top && y < top + 8;
        for (int i = 0; i < frame.stride(); ++i) {
            const bool pixelByte = i < frame.width() * 4;
            const uint8_t expected = !pixelByte ? 0x10 : inBand ? band[i % 4] : background[i % 4];
            wrong += row[i] != expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

class FrameTimerTest : public testing::CameraFixture {
protected:
    // Band tops of the placeholder frames sent, by their number since the camera started.
    std::map<int, int> watchBand(std::vector<int> numbers) {
        // The list is copied into the observer, which goes on running after this method returns;
        // the tops it finds are read from tops_.
        sink_.setObserver([this, numbers](const camera_extension::SentFrame& sent) {
            ++placeholders_;
            for (int n : numbers) {
                if (n == placeholders_)
                    tops_[n] = bandTop(sent.frame);
            }
            if (placeholders_ == 1)
                firstFrame_ = sent.frame;
        });
        return {};
    }
    // Runs on across a stop and a start, so frame 11 can be the first after a restart, until a
    // test sets it back to 0.
    int placeholders_ = 0;
    std::map<int, int> tops_;
    graphics::Frame firstFrame_;
};

TEST_F(FrameTimerTest, TheBandGlidesDownAndUpAndContinuesAfterARestart) {
    watchBand({1, 2, 1071, 1072, 1073, 2143, 2144, 2145});
    const auto client = connectAndStart();
    dispatcher_.advance(0s);
    ASSERT_EQ(placeholders_, 1);
    expectPlaceholderBytes(firstFrame_, 1);
    // Lets go of a copy that shares its buffer with the pool and would leave one fewer for the
    // frames to come.
    firstFrame_ = {};

    // Multiplied before it is divided, this is 71'466'666'666 ns, the very deadline of tick 2144;
    // 2144 steps of 33'333'333 ns would end 714 ns short and miss that frame.
    dispatcher_.advance(std::chrono::nanoseconds(2144LL * 1'000'000'000 / 30));  // 2145 frames in all
    EXPECT_EQ(placeholders_, 2145);
    // With 1080 rows and a band of 8, the top runs from 0 to 1072. Frame n has it at n up to frame
    // 1072, then at 2144 - n, which reaches 0 at frame 2144, and frame 2145 starts down again at
    // 1.
    const std::map<int, int> expected{{1, 1},       {2, 2},    {1071, 1071}, {1072, 1072},
                                      {1073, 1071}, {2143, 1}, {2144, 0},    {2145, 1}};
    EXPECT_EQ(tops_, expected);

    // Stopped and started again, the band goes on from where it was.
    EXPECT_TRUE(host_.stopStream(client).ok());
    // Makes the next frame number 1 again, the 2146th in all, so its top of 2 replaces the 1 kept
    // from the first start.
    placeholders_ = 0;
    watchBand({1});
    EXPECT_TRUE(host_.startStream(client).ok());
    dispatcher_.advance(0s);
    EXPECT_EQ(tops_.at(1), 2);
}

TEST_F(FrameTimerTest, BandAfterTenFramesAndAStopStartsAtEleven) {
    watchBand({11});
    const auto client = connectAndStart();
    dispatcher_.advance(300ms);  // ticks 0 .. 9: ten frames
    ASSERT_EQ(placeholders_, 10);
    EXPECT_TRUE(host_.stopStream(client).ok());
    EXPECT_TRUE(host_.startStream(client).ok());
    dispatcher_.advance(0s);
    EXPECT_EQ(tops_.at(11), 11);
}

TEST_F(FrameTimerTest, APhonePictureIsSentAgainOnEveryTickWithItsOwnTime) {
    device().handleDecodedFrame(graphics::Frame::allocate(1920, 1080));
    const void* picture = device().latestRemotePicture().pixels();
    dispatcher_.advance(12500ms);  // the host clock reads 12.5 s when streaming starts
    connectAndStart();
    // Ends 1 ns before tick 150, due at 5 s, so ticks 0 to 149 give 150 records.
    dispatcher_.advance(5s - 1ns);

    const auto records = sink_.records();
    ASSERT_EQ(records.size(), 150u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].pixels, picture);
        const uint64_t expected = 12'500'000'000ull + i * 1'000'000'000ull / 30;
        // The time is the tick's and not that of the picture, which came when the clock read 0:
        // frame 1 has 12'500'000'000 + 33'333'333 = 12'533'333'333 ns.
        EXPECT_EQ(records[i].hostTimeNs, expected) << "frame " << i;
        EXPECT_EQ(hostTimeNanoseconds(records[i].presentationTime), records[i].hostTimeNs);
    }
    EXPECT_EQ(placeholders_, 0);
}

TEST(HostTimeTest, PresentationTimesBecomeNanoseconds) {
    struct Case {
        MediaTime time;
        uint64_t nanos;
    };
    // Fractions of a nanosecond are cut off, and negative or invalid times give 0. The third value
    // times 1'000'000'000 would not fit in 64 bits, so a plain multiplication before the division
    // fails on it.
    const Case cases[] = {
        {{25, 2}, 12'500'000'000ull},
        {{1, 30}, 33'333'333ull},
        {{123'456'789'012'345, 1'000'000'000}, 123'456'789'012'345ull},
        {{-5, 1}, 0},
        {MediaTime::invalid(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.description());
        EXPECT_EQ(hostTimeNanoseconds(c.time), c.nanos);
    }
}

TEST_F(FrameTimerTest, AnExhaustedPoolLogsEveryTickAndSendsNothing) {
    std::vector<graphics::Frame> held;
    // A buffer stays taken while a copy of its frame lives, so keeping them all empties the pool;
    // an empty frame ends the loop.
    while (graphics::Frame frame = device().bufferPool().acquire())
        held.push_back(frame);
    connectAndStart();
    dispatcher_.advance(100ms);  // ticks 0 .. 3
    EXPECT_EQ(sink_.count(), 0u);
    EXPECT_EQ(log_.count("Glimra virtual camera ran out of placeholder pixel buffers: -1"), 4);

    // One buffer back is enough: the timer ran on through the failures, and tick 4, due at
    // 133'333'333 ns, falls in the step from 101 ms to 134 ms.
    held.pop_back();
    dispatcher_.advance(1ms);
    dispatcher_.advance(33ms);
    EXPECT_EQ(sink_.count(), 1u);
}

// Deadlines are absolute: 1/30 s steps never add up to a drift, even over a long run.
TEST(FrameTimerDeadlineTest, TicksLandOnWholeFrameDeadlines) {
    dispatch::ManualDispatcher dispatcher;
    // Starting at 7 ms shows that deadlines count from the timer's start and not from the clock's
    // zero.
    dispatcher.advance(7ms);
    const auto start = dispatcher.now();
    const auto queue = dispatcher.makeSerialQueue("ticks");
    std::vector<dispatch::Duration> times;
    FrameTimer timer(dispatcher, queue, 30, [&] { times.push_back(dispatcher.now() - start); });
    dispatcher.advance(3600s);
    ASSERT_EQ(times.size(), 108'001u);
    EXPECT_EQ(times[0], 0ns);
    EXPECT_EQ(times[1], 33'333'333ns);
    EXPECT_EQ(times[3], 100ms);
    // Adding 33'333'333 ns 108'000 times would come out 36'000 ns short of the hour.
    EXPECT_EQ(times[108'000], 3600s);
    timer.cancel();
    dispatcher.advance(1s);
    EXPECT_EQ(times.size(), 108'001u);
}

}  // namespace
}  // namespace glimra::virtual_camera
