/*
 * Checks that a destroyed ScratchBuffer leaves its memory behind for the next one of the same
 * size, that the memory kept idle stays within kMaxIdleBytes, and that threads can take and return
 * buffers at once.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/scratch_buffer.h"

namespace glimra::graphics {
namespace {

TEST(ScratchBufferTest, ReusesBuffersAndBoundsIdleMemory) {
    // Kept only to compare addresses; it is not read through once its buffer is gone.
    const float* first = nullptr;
    {
        ScratchBuffer buffer(1 << 20);
        first = buffer.data();
        buffer[0] = 1.0f;
        buffer[(1 << 20) - 1] = 2.0f;
    }
    {
        ScratchBuffer again(1 << 20);
        EXPECT_EQ(again.data(), first);  // steady state: the same memory comes back
    }
    {
        // Together more than the idle budget: releasing them must not keep them all.
        std::vector<ScratchBuffer> many;
        for (int i = 0; i < 3; ++i)
            many.emplace_back(size_t{32} << 20);  // 128 MB each, never touched
    }
    EXPECT_LE(ScratchBuffer::idleBytes(), ScratchBuffer::kMaxIdleBytes);
}

TEST(ScratchBufferTest, ConcurrentUse) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Sizes run from 1000 to 6982 floats in seven steps, and the threads start at
                // different steps, so they keep asking for sizes that others have returned.
                ScratchBuffer buffer(1000 + 997 * ((t + i) % 7));
                for (size_t j = 0; j < buffer.size(); j += 97)
                    buffer[j] = static_cast<float>(t);
                // Two threads given the same memory would overwrite each other's number, and this
                // second pass would find it.
                for (size_t j = 0; j < buffer.size(); j += 97)
                    ASSERT_EQ(buffer[j], static_cast<float>(t));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_LE(ScratchBuffer::idleBytes(), ScratchBuffer::kMaxIdleBytes);
}

}  // namespace
}  // namespace glimra::graphics
