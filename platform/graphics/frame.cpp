/*
 * Manages reference-counted pixel buffers with copy on write and optional recycling. Copies of a
 * Frame share one buffer; makeWritable() replaces a shared one with a clone, and release() returns
 * the buffer to its pool or frees it when the last reference goes. The pool and each of its
 * buffers in use hold the pool state by shared_ptr, so frames may outlive their FramePool. The
 * state's mutex guards the counters and the idle list.
 */
#include "platform/graphics/frame.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace glimra::graphics {

namespace detail {

struct FramePoolState {
    int width = 0;
    int height = 0;
    size_t maxIdle = 0;
    size_t maxInUse = std::numeric_limits<size_t>::max();
    // Counts buffers, not Frame objects: copies that share a buffer count once.
    size_t inUse = 0;
    std::mutex mutex;
    std::vector<FrameBuffer*> idle;  // capacity reserved up front: returning a buffer never allocates
    size_t allocations = 0;
    bool closed = false;

    ~FramePoolState();
};

}  // namespace detail

namespace {

constexpr size_t kRowAlignment = 64;

// Returns null for a size that cannot be a frame but throws std::bad_alloc when memory runs out;
// acquire() handles the two separately.
detail::FrameBuffer* newBuffer(int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    const int stride = frameStride(width);
    if (stride <= 0)
        return nullptr;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    // std::aligned_alloc wants a size that is a multiple of the alignment, which the rounded
    // stride gives for any height.
    void* pixels = std::aligned_alloc(kRowAlignment, bytes);
    if (!pixels)
        throw std::bad_alloc();
    auto* buffer = new detail::FrameBuffer;
    buffer->width = width;
    buffer->height = height;
    buffer->stride = stride;
    buffer->pixels = static_cast<uint8_t*>(pixels);
    return buffer;
}

void deleteBuffer(detail::FrameBuffer* buffer) {
    std::free(buffer->pixels);
    delete buffer;
}

}  // namespace

detail::FramePoolState::~FramePoolState() {
    for (FrameBuffer* buffer : idle)
        deleteBuffer(buffer);
}

int frameStride(int width) {
    // The limit leaves room for rounding up within int. Below, 17 pixels are 68 bytes and become
    // 128, while 1920 pixels are 7680 and stay so.
    if (width <= 0 || width > (std::numeric_limits<int>::max() - 64) / 4)
        return 0;
    const size_t raw = static_cast<size_t>(width) * 4;
    return static_cast<int>((raw + kRowAlignment - 1) / kRowAlignment * kRowAlignment);
}

Frame::Frame(const Frame& other) : buffer_(other.buffer_) {
    if (buffer_)
        buffer_->refs.fetch_add(1, std::memory_order_relaxed);
}

Frame& Frame::operator=(const Frame& other) {
    if (this != &other) {
        if (other.buffer_)
            other.buffer_->refs.fetch_add(1, std::memory_order_relaxed);
        release();
        buffer_ = other.buffer_;
    }
    return *this;
}

Frame& Frame::operator=(Frame&& other) noexcept {
    if (this != &other) {
        release();
        buffer_ = other.buffer_;
        other.buffer_ = nullptr;
    }
    return *this;
}

void Frame::release() {
    detail::FrameBuffer* buffer = buffer_;
    buffer_ = nullptr;
    // acq_rel makes the other holders' writes visible before the last one recycles or frees the
    // buffer.
    if (!buffer || buffer->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Moved out so that an idle buffer holds no pointer back to the state that lists it, a cycle
    // that would keep both alive. The local also keeps the mutex alive until the lock is gone.
    std::shared_ptr<detail::FramePoolState> pool = std::move(buffer->pool);
    if (pool) {
        std::lock_guard lock(pool->mutex);
        --pool->inUse;
        if (!pool->closed && pool->idle.size() < pool->maxIdle) {
            buffer->refs.store(1, std::memory_order_relaxed);
            buffer->presentationTime = MediaTime::invalid();
            pool->idle.push_back(buffer);
            return;
        }
    }
    deleteBuffer(buffer);
}

Frame Frame::allocate(int width, int height) {
    detail::FrameBuffer* buffer = newBuffer(width, height);
    if (!buffer)
        return {};
    std::memset(buffer->pixels, 0, static_cast<size_t>(buffer->stride) * buffer->height);
    return Frame(buffer);
}

void Frame::makeWritable() {
    if (!buffer_ || isUnique())
        return;
    *this = clone();
}

Frame Frame::clone() const {
    if (!buffer_)
        return {};
    detail::FrameBuffer* copy = nullptr;
    if (buffer_->pool) {
        auto& state = *buffer_->pool;
        std::unique_lock lock(state.mutex);
        // Any idle buffer fits, as a pool's buffers share one size and so one stride. Unlike
        // acquire(), this does not test maxInUse.
        if (!state.idle.empty()) {
            copy = state.idle.back();
            state.idle.pop_back();
            copy->pool = buffer_->pool;
            ++state.inUse;
        }
    }
    if (!copy) {
        copy = newBuffer(buffer_->width, buffer_->height);
        if (buffer_->pool) {
            std::lock_guard lock(buffer_->pool->mutex);
            ++buffer_->pool->allocations;
            ++buffer_->pool->inUse;
            copy->pool = buffer_->pool;
        }
    }
    std::memcpy(copy->pixels, buffer_->pixels, static_cast<size_t>(buffer_->stride) * buffer_->height);
    copy->presentationTime = buffer_->presentationTime;
    return Frame(copy);
}

void Frame::fill(uint32_t argb) {
    if (!buffer_)
        return;
    for (int y = 0; y < buffer_->height; ++y) {
        uint32_t* line = row(y);
        for (int x = 0; x < buffer_->width; ++x)
            line[x] = argb;
    }
}

FramePool::FramePool(int width, int height, size_t maxIdle)
    : width_(width), height_(height), state_(std::make_shared<detail::FramePoolState>()) {
    state_->width = width;
    state_->height = height;
    state_->maxIdle = maxIdle;
    state_->idle.reserve(maxIdle);
}

FramePool::~FramePool() {
    std::vector<detail::FrameBuffer*> idle;
    {
        std::lock_guard lock(state_->mutex);
        // Makes release() free the buffers of frames still out instead of listing them, since the
        // swap below takes the reserved capacity away with the list.
        state_->closed = true;
        idle.swap(state_->idle);
    }
    for (detail::FrameBuffer* buffer : idle)
        deleteBuffer(buffer);
}

// Gives an empty frame at the limit or for an invalid size. Pixels are not cleared: a recycled
// buffer holds its former contents.
Frame FramePool::acquire() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->inUse >= state_->maxInUse)
            return {};
        // Counted before the lock is dropped for allocation, so concurrent acquire() calls cannot
        // pass the limit together; both failure paths below take it back.
        ++state_->inUse;
        if (!state_->idle.empty()) {
            detail::FrameBuffer* buffer = state_->idle.back();
            state_->idle.pop_back();
            buffer->pool = state_;
            return Frame(buffer);
        }
    }
    detail::FrameBuffer* buffer = nullptr;
    try {
        buffer = newBuffer(width_, height_);
    } catch (...) {
        std::lock_guard lock(state_->mutex);
        --state_->inUse;
        throw;
    }
    std::lock_guard lock(state_->mutex);
    if (!buffer) {
        --state_->inUse;
        return {};
    }
    buffer->pool = state_;
    ++state_->allocations;
    return Frame(buffer);
}

// Lowering the limit below the current count takes nothing back; acquire() returns empty frames
// until enough buffers are released.
void FramePool::setInUseLimit(size_t maxInUse) {
    std::lock_guard lock(state_->mutex);
    state_->maxInUse = maxInUse;
}

size_t FramePool::inUseCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->inUse;
}

size_t FramePool::allocationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->allocations;
}

}  // namespace glimra::graphics
