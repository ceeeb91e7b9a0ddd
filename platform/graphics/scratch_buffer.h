#pragma once

#include <cstddef>

namespace glimra::graphics {

// Float working memory for spatial passes, recycled through a process-wide pool so that steady
// rendering does not map and fault in fresh pages for every frame. The pool is safe to use from any
// thread and keeps at most a bounded amount of idle memory; contents start undefined.
class ScratchBuffer {
public:
    ScratchBuffer() = default;
    explicit ScratchBuffer(size_t floats);
    ScratchBuffer(ScratchBuffer&& other) noexcept;
    ScratchBuffer& operator=(ScratchBuffer&& other) noexcept;
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    ~ScratchBuffer();

    float* data() { return data_; }
    const float* data() const { return data_; }
    size_t size() const { return size_; }
    float& operator[](size_t i) { return data_[i]; }
    const float& operator[](size_t i) const { return data_[i]; }

    // Idle memory the pool keeps, in bytes (for tests and diagnostics).
    static size_t idleBytes();
    static constexpr size_t kMaxIdleBytes = size_t{256} << 20;

private:
    void release();

    float* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;  // floats allocated
};

}  // namespace glimra::graphics
