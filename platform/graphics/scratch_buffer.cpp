/*
 * Hands out 64-byte aligned float buffers and takes them back into one locked pool. Construction
 * first looks for an idle buffer of a fitting size and allocates only when there is none; release,
 * run by the destructor and by move assignment, returns the buffer to the pool or frees it. A
 * buffer belongs either to one ScratchBuffer or to the pool.
 */
#include "platform/graphics/scratch_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace glimra::graphics {

namespace {

constexpr size_t kAlignment = 64;
constexpr size_t kMaxIdleBuffers = 64;

// A buffer the pool owns; capacity counts floats, while idleBytes counts bytes.
struct Idle {
    float* data;
    size_t capacity;
};

struct Pool {
    std::mutex mutex;
    std::vector<Idle> idle;  // most recently returned last
    size_t idleBytes = 0;
};

// Never destroyed: buffers may be released by threads still running at exit.
Pool& pool() {
    static Pool* instance = new Pool;
    return *instance;
}

}  // namespace

ScratchBuffer::ScratchBuffer(size_t floats) : size_(floats) {
    if (floats == 0)
        return;
    {
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        // The smallest idle buffer that fits, unless it is wastefully large.
        auto best = p.idle.end();
        for (auto it = p.idle.begin(); it != p.idle.end(); ++it) {
            // A request for 1000 floats accepts capacities from 1000 to 6096, so small requests do
            // not tie up huge buffers.
            if (it->capacity >= floats && it->capacity <= 2 * floats + 4096 &&
                (best == p.idle.end() || it->capacity < best->capacity))
                best = it;
        }
        if (best != p.idle.end()) {
            data_ = best->data;
            capacity_ = best->capacity;
            p.idleBytes -= capacity_ * sizeof(float);
            p.idle.erase(best);
            return;
        }
    }
    // aligned_alloc is given a multiple of the alignment: 100 floats need 400 bytes, rounded up to
    // 448, for a capacity of 112.
    const size_t bytes = (floats * sizeof(float) + kAlignment - 1) / kAlignment * kAlignment;
    data_ = static_cast<float*>(std::aligned_alloc(kAlignment, bytes));
    if (!data_)
        throw std::bad_alloc();
    capacity_ = bytes / sizeof(float);
}

ScratchBuffer::ScratchBuffer(ScratchBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    // The emptied source then releases nothing, so the buffer has one owner.
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

ScratchBuffer& ScratchBuffer::operator=(ScratchBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

ScratchBuffer::~ScratchBuffer() {
    release();
}

void ScratchBuffer::release() {
    if (!data_)
        return;
    float* data = data_;
    const size_t bytes = capacity_ * sizeof(float);
    data_ = nullptr;
    size_ = 0;
    {
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        // Drop the oldest idle buffers to make room; a buffer larger than the whole budget is freed.
        while (!p.idle.empty() && (p.idleBytes + bytes > kMaxIdleBytes || p.idle.size() >= kMaxIdleBuffers)) {
            // Subtracted before the entry is erased, to keep idleBytes equal to the sum over the
            // idle list.
            p.idleBytes -= p.idle.front().capacity * sizeof(float);
            std::free(p.idle.front().data);
            p.idle.erase(p.idle.begin());
        }
        if (bytes <= kMaxIdleBytes) {
            p.idle.push_back({data, capacity_});
            p.idleBytes += bytes;
            capacity_ = 0;
            return;
        }
    }
    capacity_ = 0;
    // Runs after the lock is dropped, so other threads do not wait for the free.
    std::free(data);
}

size_t ScratchBuffer::idleBytes() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return p.idleBytes;
}

}  // namespace glimra::graphics
