/*
 * Pins down the memory layout of a frame, the sharing of pixels between copies, and the pool that
 * recycles buffers. A frame copy is a reference to the same pixels until makeWritable gives it its
 * own, and a pooled buffer is free again only when its last reference goes. The pool tests rely on
 * that by letting frames leave scope or overwriting them with an empty Frame.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/frame.h"

namespace glimra::graphics {
namespace {

TEST(FrameTest, LayoutMatchesArgb32Surfaces) {
    Frame frame = Frame::allocate(3, 2);
    ASSERT_TRUE(frame);
    // Three pixels need 12 bytes, and the row is padded to 64.
    EXPECT_EQ(frame.stride(), 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.pixels()) % 64, 0u);
    frame.row(1)[2] = 0x80402010u;  // A=0x80 R=0x40 G=0x20 B=0x10
    const uint8_t* bytes = frame.pixels() + frame.stride() + 2 * 4;
    EXPECT_EQ(bytes[0], 0x10);  // B first in memory
    EXPECT_EQ(bytes[1], 0x20);
    EXPECT_EQ(bytes[2], 0x40);
    EXPECT_EQ(bytes[3], 0x80);
    EXPECT_FALSE(Frame::allocate(0, 10));
    EXPECT_FALSE(Frame::allocate(10, -1));
}

TEST(FrameTest, CopiesShareAndMakeWritableDetaches) {
    Frame a = Frame::allocate(4, 4);
    a.fill(0xFF0000FFu);
    Frame b = a;
    EXPECT_FALSE(a.isUnique());
    b.makeWritable();
    EXPECT_TRUE(a.isUnique());
    EXPECT_TRUE(b.isUnique());
    b.fill(0xFFFF0000u);
    EXPECT_EQ(a.pixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(b.pixel(1, 1), 0xFFFF0000u);
}

TEST(FramePoolTest, SteadyStateReusesBuffers) {
    FramePool pool(1920, 1080, 4);
    // Both frames go out of scope at the end of a round, so 200 acquisitions need just the two
    // buffers of the first round.
    for (int i = 0; i < 100; ++i) {
        Frame f1 = pool.acquire();
        Frame f2 = pool.acquire();
        f1.setPresentationTime({i, 30});
        ASSERT_TRUE(f1 && f2);
    }
    EXPECT_EQ(pool.allocationCount(), 2u);
}

TEST(FramePoolTest, InUseLimitRefusesUntilAFrameIsReleased) {
    FramePool pool(32, 16, 1);
    pool.setInUseLimit(2);
    Frame a = pool.acquire();
    Frame b = pool.acquire();
    ASSERT_TRUE(a && b);
    Frame shared = a;  // another reference to a frame in use takes nothing from the pool
    EXPECT_FALSE(pool.acquire());
    EXPECT_EQ(pool.inUseCount(), 2u);
    b = Frame();
    Frame c = pool.acquire();
    EXPECT_TRUE(c);
    Frame copy = c.clone();  // copies count, but are never refused
    EXPECT_TRUE(copy);
    // The frames in use are a, c and the clone, one more than the limit of 2.
    EXPECT_EQ(pool.inUseCount(), 3u);
    a = Frame();
    // Clearing a alone frees nothing, because shared still refers to the same frame.
    shared = Frame();
    copy = Frame();
    EXPECT_EQ(pool.inUseCount(), 1u);
    EXPECT_TRUE(pool.acquire());
}

TEST(FramePoolTest, FramesOutliveTheirPoolAndCrossThreads) {
    std::vector<Frame> kept;
    {
        FramePool pool(64, 64, 2);
        for (int i = 0; i < 8; ++i)
            kept.push_back(pool.acquire());
    }
    // Moving the vector into the thread makes the worker drop the last references, after the pool
    // itself is gone.
    std::thread worker([frames = std::move(kept)]() mutable { frames.clear(); });
    worker.join();
    SUCCEED();
}

}  // namespace
}  // namespace glimra::graphics
