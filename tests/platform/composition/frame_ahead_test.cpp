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
        int lead;
        int64_t end;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {"paused: from the playhead", 10, 4, 0, 100, {10, 11, 12, 13}},
        {"playing: past the playhead", 10, 4, 1, 100, {11, 12, 13}},
        {"stops before the end", 10, 4, 0, 12, {10, 11}},
        {"nothing asked", 10, 0, 0, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ahead.clear();
        rendered.clear();
        ahead.request(frame(c.playhead), kFrame, frame(c.end), c.count, c.lead, render());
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

    // As the playhead moves on, the window follows it and passed frames are never rendered.
    rendered.clear();
    ahead.request(frame(20), kFrame, frame(100), 4, 0, render());
    dispatcher.drain();
    EXPECT_EQ(rendered, (std::vector<MediaTime>{frame(20), frame(21), frame(22), frame(23)}));
}

TEST_F(FrameAheadTest, ClearingDuringAFrameDropsIt) {
    bool cleared = false;
    ahead.request(frame(0), kFrame, frame(100), 3, 0, [&](const MediaTime& time) -> Result<graphics::Frame> {
        if (!cleared) {
            cleared = true;
            ahead.clear();  // as a seek on another thread would, while this frame renders
        }
        graphics::Frame made = graphics::Frame::allocate(4, 4);
        made.setPresentationTime(time);
        return made;
    });
    dispatcher.drain();
    EXPECT_EQ(ahead.bufferedFrames(), 0u);
    EXPECT_FALSE(ahead.take(frame(0)));
}

}  // namespace
}  // namespace glimra::composition
