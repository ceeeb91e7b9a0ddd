#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/media_time.h"

namespace glimra::graphics {

class FramePool;

namespace detail {
struct FramePoolState;
struct FrameBuffer {
    std::atomic<int> refs{1};
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
    uint8_t* pixels = nullptr;
    MediaTime presentationTime;
    std::shared_ptr<FramePoolState> pool;  // null for frames made outside a pool
};
}  // namespace detail

// A reference-counted image of 32-bit premultiplied BGRA pixels: byte order B, G, R, A in memory,
// which is one native-endian 0xAARRGGBB word per pixel on little-endian machines, the memory layout
// of a Cairo ARGB32 image surface and of FFmpeg's AV_PIX_FMT_BGRA. Rows start on 64-byte boundaries.
//
// Copies share the pixels. Writers that may share a frame call makeWritable() first. A frame made
// by a pool goes back to it when its last reference ends, so steady-state rendering allocates nothing.
class Frame {
public:
    Frame() = default;
    Frame(const Frame& other);
    Frame(Frame&& other) noexcept : buffer_(other.buffer_) { other.buffer_ = nullptr; }
    Frame& operator=(const Frame& other);
    Frame& operator=(Frame&& other) noexcept;
    ~Frame() { release(); }

    // A frame outside any pool, cleared to transparent black. Null when the size is not positive.
    static Frame allocate(int width, int height);

    explicit operator bool() const { return buffer_ != nullptr; }
    int width() const { return buffer_ ? buffer_->width : 0; }
    int height() const { return buffer_ ? buffer_->height : 0; }
    int stride() const { return buffer_ ? buffer_->stride : 0; }
    uint8_t* pixels() { return buffer_ ? buffer_->pixels : nullptr; }
    const uint8_t* pixels() const { return buffer_ ? buffer_->pixels : nullptr; }
    uint32_t* row(int y) {
        return reinterpret_cast<uint32_t*>(buffer_->pixels + static_cast<ptrdiff_t>(y) * buffer_->stride);
    }
    const uint32_t* row(int y) const {
        return reinterpret_cast<const uint32_t*>(buffer_->pixels + static_cast<ptrdiff_t>(y) * buffer_->stride);
    }
    // The pixel as 0xAARRGGBB.
    uint32_t pixel(int x, int y) const { return row(y)[x]; }

    MediaTime presentationTime() const { return buffer_ ? buffer_->presentationTime : MediaTime::invalid(); }
    void setPresentationTime(MediaTime time) {
        if (buffer_)
            buffer_->presentationTime = time;
    }

    // True when no other Frame shares these pixels.
    bool isUnique() const { return buffer_ && buffer_->refs.load(std::memory_order_acquire) == 1; }
    // Copies the pixels into a new buffer (from the same pool when there is one) unless unique.
    void makeWritable();
    // A new frame of the same size holding a copy of the pixels and the presentation time.
    Frame clone() const;

    void fill(uint32_t argb);
    void clear() { fill(0); }

private:
    friend class FramePool;
    explicit Frame(detail::FrameBuffer* buffer) : buffer_(buffer) {}
    void release();

    detail::FrameBuffer* buffer_ = nullptr;
};

// Hands out frames of one size and takes their buffers back when the last reference ends.
// Buffers outlive the pool object safely: a buffer released after the pool is gone is freed.
class FramePool {
public:
    // maxIdle bounds how many unused buffers are kept for reuse.
    FramePool(int width, int height, size_t maxIdle = 8);
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // A frame whose pixels are undefined (reused buffers keep old contents); null on a bad size, and
    // null while the in-use limit is reached.
    Frame acquire();
    // Buffers allocated by this pool over its life (for tests and diagnostics).
    size_t allocationCount() const;

    // Caps how many of this pool's frames may be alive at once (unlimited by default): acquire()
    // then gives null until one of them is released. Copies made by clone() count but are not refused.
    void setInUseLimit(size_t maxInUse);
    // Frames of this pool alive right now.
    size_t inUseCount() const;

private:
    int width_;
    int height_;
    std::shared_ptr<detail::FramePoolState> state_;
};

// The row stride this library uses for a width: 4 bytes per pixel rounded up to 64 bytes.
int frameStride(int width);

}  // namespace glimra::graphics
