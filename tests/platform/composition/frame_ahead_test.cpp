#include <vector>

#include <gtest/gtest.h>

#include "platform/composition/frame_ahead.h"
#include "platform/dispatch/manual_dispatcher.h"

namespace glimra::composition {
namespace {

const MediaTime kFrame{1, 30};

MediaTime frame(int64_t index) {
    return {index, 30};
}

class FrameAheadTest : public ::testing::Test {
protected:
    // Renders a small frame stamped with its time, remembering what was asked for.
    FrameAhead::Render render() {
        return [this](const MediaTime& time) -> Result<graphics::Frame> {
            rendered.push_back(time);
            graphics::Frame made = graphics::Frame::allocate(4, 4);
            made.setPresentationTime(time);
            return made;
        };
    }

    dispatch::ManualDispatcher dispatcher;
    FrameAhead ahead{dispatcher, "test.ahead"};
    std::vector<MediaTime> rendered;
};

TEST_F(FrameAheadTest, FillsTheWindowFromThePlayheadAndGivesTheLatestDueFrame) {
    struct Case {
        const char* name;
        int64_t playhead;
        int count;
        double rate;
        int64_t end;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {"paused: from the playhead", 10, 4, 0, 100, {10, 11, 12, 13}},
        {"playing: past the playhead", 10, 4, 1, 100, {11, 12, 13, 14}},
        {"stops before the end", 10, 4, 0, 12, {10, 11}},
        {"nothing asked", 10, 0, 0, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ahead.clear();
        rendered.clear();
        ahead.request(frame(c.playhead), kFrame, frame(c.end), c.count, c.rate, render());
        dispatcher.drain();
        std::vector<int64_t> times;
        for (const MediaTime& t : rendered)
            times.push_back(t.value * 30 / t.timescale);
        EXPECT_EQ(times, c.expected);
        EXPECT_EQ(ahead.bufferedFrames(), c.expected.size());
    }

    // A frame that came late is still given; everything before it goes with it.
    ahead.clear();
    ahead.request(frame(10), kFrame, frame(100), 4, 0, render());
    dispatcher.drain();
    EXPECT_FALSE(ahead.take(frame(9)));
    const auto late = ahead.take(frame(12) + MediaTime{1, 600});
    ASSERT_TRUE(late);
    EXPECT_EQ(late->presentationTime(), frame(12));
    EXPECT_EQ(ahead.bufferedFrames(), 1u);

    // As the playhead moves on, the window follows it and passed frames are never rendered; the
    // newest frame it passed stays until taken, the best picture there is until then.
    rendered.clear();
    ahead.request(frame(20), kFrame, frame(100), 4, 0, render());
    dispatcher.drain();
    EXPECT_EQ(rendered, (std::vector<MediaTime>{frame(20), frame(21), frame(22)}));
    EXPECT_EQ(ahead.take(frame(19))->presentationTime(), frame(13));
    EXPECT_EQ(ahead.bufferedFrames(), 3u);
}

// A playhead moved back behind frames held for later times (a seek back out of a stretch whose frames
// were rendered ahead) gets the frames of where it lands: those beyond its window are dropped and the
// window is filled from the playhead, also in front of frames still held inside it.
TEST_F(FrameAheadTest, APlayheadMovedBackBehindHeldFramesGetsItsOwnFrames) {
    ahead.request(frame(20), kFrame, frame(100), 4, 0, render());
    dispatcher.drain();
    ASSERT_EQ(ahead.bufferedFrames(), 4u);

    // Far back: nothing held is of use, and the frame where it lands comes first.
    rendered.clear();
    ahead.request(frame(5), kFrame, frame(100), 4, 0, render());
    EXPECT_EQ(ahead.bufferedFrames(), 0u);
    dispatcher.drain();
    EXPECT_EQ(rendered, (std::vector<MediaTime>{frame(5), frame(6), frame(7), frame(8)}));
    const auto landed = ahead.take(frame(5));
    ASSERT_TRUE(landed);
    EXPECT_EQ(landed->presentationTime(), frame(5));

    // A little back: the held frames inside the window stay, the ones before them are rendered.
    ahead.clear();
    ahead.request(frame(20), kFrame, frame(100), 4, 0, render());
    dispatcher.drain();
    rendered.clear();
    ahead.request(frame(18), kFrame, frame(100), 4, 0, render());
    dispatcher.drain();
    EXPECT_EQ(rendered, (std::vector<MediaTime>{frame(18), frame(19)}));
    EXPECT_EQ(ahead.bufferedFrames(), 4u);
    EXPECT_EQ(ahead.take(frame(18))->presentationTime(), frame(18));

    // Playing from behind held frames: the frames after the playhead come, not the held ones.
    ahead.clear();
    ahead.request(frame(20), kFrame, frame(100), 4, 0, render());
    dispatcher.drain();
    rendered.clear();
    ahead.request(frame(5), kFrame, frame(100), 4, 1.0, render());
    dispatcher.drain();
    EXPECT_EQ(rendered, (std::vector<MediaTime>{frame(6), frame(7), frame(8), frame(9)}));
    EXPECT_EQ(ahead.take(frame(6))->presentationTime(), frame(6));
}

// Frames that take longer than the playhead gives them are aimed at where it will be when they are
// done, judged by how long the last ones took; each is kept when it arrives late.
TEST_F(FrameAheadTest, SlowFramesAreAimedAtWhereThePlayheadWillBe) {
    using namespace std::chrono_literals;
    const auto slow = [this](const MediaTime& time) -> Result<graphics::Frame> {
        dispatcher.elapse(100ms);  // three frames of playing
        return render()(time);
    };
    // Playing from frame 10: the first frame knows no render time yet and is aimed at the next frame;
    // the second starts with the playhead 100 ms on and is aimed 100 ms further.
    ahead.request(frame(10), kFrame, frame(100), 2, 1.0, slow);
    dispatcher.drain();
    EXPECT_EQ(rendered, (std::vector<MediaTime>{frame(11), frame(16)}));
    EXPECT_EQ(ahead.renderTime(), dispatch::Duration(100ms));
    // The playhead has reached the second meanwhile: it is there to be shown, the first is gone.
    ahead.request(frame(16), kFrame, frame(100), 2, 1.0, slow);
    EXPECT_EQ(ahead.bufferedFrames(), 1u);
    EXPECT_TRUE(ahead.hasFramesComing());
    const auto due = ahead.take(frame(16) + MediaTime{1, 600});
    ASSERT_TRUE(due);
    EXPECT_EQ(due->presentationTime(), frame(16));
}

}  // namespace
}  // namespace glimra::composition
