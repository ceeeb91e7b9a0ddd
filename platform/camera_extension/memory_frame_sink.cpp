/*
 * Records the times and pixel address of each frame and holds the newest frames in a bounded
 * queue. send() calls the observer first, then stores the frame and wakes the waiters, so a frame
 * that is counted has already been through the observer.
 */
#include "platform/camera_extension/memory_frame_sink.h"

#include <utility>

namespace glimra::camera_extension {

void MemoryFrameSink::send(const SentFrame& frame) {
    Observer observer;
    {
        std::lock_guard lock(mutex_);
        // Calling a copy lets the observer use this sink's locking methods without deadlock. A
        // replaced observer may still finish a frame already under way.
        observer = observer_;
    }
    if (observer)
        observer(frame);
    std::lock_guard lock(mutex_);
    records_.push_back({frame.presentationTime, frame.hostTimeNs, frame.frame.pixels()});
    if (keptFrames_ > 0) {
        kept_.push_back(frame);
        while (kept_.size() > keptFrames_)
            kept_.pop_front();
    }
    arrived_.notify_all();
}

void MemoryFrameSink::setObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

size_t MemoryFrameSink::count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::vector<MemoryFrameSink::Record> MemoryFrameSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<SentFrame> MemoryFrameSink::keptFrames() const {
    std::lock_guard lock(mutex_);
    return {kept_.begin(), kept_.end()};
}

bool MemoryFrameSink::waitForCount(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so a count already reached returns at once. Frames
    // forgotten by clear() no longer count.
    return arrived_.wait_for(lock, timeout, [&] { return records_.size() >= count; });
}

void MemoryFrameSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
    kept_.clear();
}

}  // namespace glimra::camera_extension
