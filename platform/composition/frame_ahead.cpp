#include "platform/composition/frame_ahead.h"

#include <utility>

namespace glimra::composition {

struct FrameAhead::Core {
    mutable std::mutex mutex;
    std::condition_variable idle;
    bool open = true;        // false once the owner is going
    bool working = false;    // a frame is being rendered
    bool scheduled = false;  // a fill task waits on the queue or runs
    uint64_t generation = 0;
    MediaTime playhead = MediaTime::invalid();
    MediaTime frameDuration = MediaTime::invalid();
    MediaTime end = MediaTime::invalid();
    int count = 0;
    Render render;
    std::map<MediaTime, graphics::Frame> frames;
    int lead = 0;

    // The next frame time to render, or invalid when the buffer is full or there is nothing to do.
    MediaTime nextLocked() const {
        if (!open || !render || !playhead.isValid() || !frameDuration.isValid() || count <= 0)
            return MediaTime::invalid();
        if (static_cast<int>(frames.size()) >= count)
            return MediaTime::invalid();
        const MediaTime earliest = playhead + MediaTime{frameDuration.value * lead, frameDuration.timescale};
        MediaTime next = frames.empty() ? earliest : frames.rbegin()->first + frameDuration;
        if (next < earliest)
            next = earliest;
        if (next >= end)
            return MediaTime::invalid();
        // Stay within `count` frames of the playhead.
        if (next >= playhead + MediaTime{frameDuration.value * count, frameDuration.timescale})
            return MediaTime::invalid();
        return next;
    }
};

FrameAhead::FrameAhead(dispatch::Dispatcher& dispatcher, std::string label)
    : queue_(dispatcher.makeSerialQueue(std::move(label))), core_(std::make_shared<Core>()) {}

FrameAhead::~FrameAhead() {
    {
        std::unique_lock lock(core_->mutex);
        core_->open = false;
        if (!queue_->isCurrent())
            core_->idle.wait(lock, [&] { return !core_->working; });
        core_->frames.clear();
        core_->render = nullptr;
    }
    queue_.reset();
}

void FrameAhead::request(const MediaTime& playhead, const MediaTime& frameDuration, const MediaTime& end, int count,
                         int lead, Render render) {
    bool start = false;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->open)
            return;
        core_->playhead = playhead;
        core_->frameDuration = frameDuration;
        core_->end = end;
        core_->count = count;
        core_->lead = lead;
        core_->render = std::move(render);
        // Frames the playhead has passed are of no use any more.
        core_->frames.erase(core_->frames.begin(), core_->frames.lower_bound(playhead));
        start = !core_->scheduled && core_->nextLocked().isValid();
        if (start)
            core_->scheduled = true;
    }
    if (start)
        queue_->async([core = core_] { fill(core); });
}

void FrameAhead::fill(const std::shared_ptr<Core>& core) {
    std::unique_lock lock(core->mutex);
    for (;;) {
        const MediaTime next = core->nextLocked();
        if (!next.isValid())
            break;
        const uint64_t generation = core->generation;
        const Render render = core->render;
        core->working = true;
        lock.unlock();
        Result<graphics::Frame> frame = render(next);
        lock.lock();
        core->working = false;
        core->idle.notify_all();
        // Cleared meanwhile: the frame belongs to what was there before.
        if (generation != core->generation)
            continue;
        // A failed frame is left to the player's own render, which reports it.
        if (!frame)
            break;
        core->frames.emplace(next, std::move(frame.value()));
    }
    core->scheduled = false;
}

std::optional<graphics::Frame> FrameAhead::take(const MediaTime& frameTime) {
    std::lock_guard lock(core_->mutex);
    auto after = core_->frames.upper_bound(frameTime);
    if (after == core_->frames.begin())
        return std::nullopt;
    graphics::Frame frame = std::move(std::prev(after)->second);
    core_->frames.erase(core_->frames.begin(), after);
    return frame;
}

void FrameAhead::clear() {
    std::lock_guard lock(core_->mutex);
    ++core_->generation;
    core_->frames.clear();
    core_->playhead = MediaTime::invalid();
    core_->render = nullptr;
}

bool FrameAhead::isWorking() const {
    std::lock_guard lock(core_->mutex);
    return core_->working;
}

size_t FrameAhead::bufferedFrames() const {
    std::lock_guard lock(core_->mutex);
    return core_->frames.size();
}

}  // namespace glimra::composition
