#include "platform/composition/frame_ahead.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/composition/video_composition.h"

namespace glimra::composition {
namespace {

MediaTime framesLater(const MediaTime& time, const MediaTime& frameDuration, int64_t frames) {
    return time + MediaTime{frameDuration.value * frames, frameDuration.timescale};
}

}  // namespace

struct FrameAhead::Core {
    explicit Core(const dispatch::Clock& clock) : clock(clock) {}

    const dispatch::Clock& clock;
    std::weak_ptr<dispatch::Queue> queue;
    mutable std::mutex mutex;
    std::condition_variable idle;
    bool open = true;        // false once the owner is going
    bool working = false;    // a frame is being rendered
    bool scheduled = false;  // a fill task waits on the queue or runs
    uint64_t generation = 0;
    MediaTime playhead = MediaTime::invalid();
    dispatch::Duration playheadSince{};  // when the playhead stood there
    double rate = 0;
    MediaTime frameDuration = MediaTime::invalid();
    MediaTime end = MediaTime::invalid();
    int count = 0;
    Render render;
    std::map<MediaTime, graphics::Frame> frames;
    dispatch::Duration renderTime{};  // smoothed over the last frames

    // The first frame worth rendering now: paused, the one showing; playing, the one that will show
    // when a frame started now is done.
    MediaTime earliestLocked() const {
        const MediaTime showing = frameStartOnGrid(playhead, frameDuration);
        if (!(rate > 0))
            return showing;
        const double ahead = std::chrono::duration<double>(clock.now() - playheadSince + renderTime).count() * rate;
        // In frames, with room for the rounding of the seconds.
        const double frames = (playhead.seconds() + ahead) / frameDuration.seconds() + 1e-6;
        const MediaTime due = framesLater(MediaTime::zero(), frameDuration, static_cast<int64_t>(std::floor(frames)));
        return std::max(due, framesLater(showing, frameDuration, 1));
    }

    // The next frame time to render, or invalid when the buffer is full or there is nothing to do:
    // the first one from the earliest worth rendering on that is not held yet, within `count` frames
    // of it and before the end.
    MediaTime nextLocked() const {
        if (!open || !render || !playhead.isValid() || !frameDuration.isValid() || frameDuration.value <= 0 ||
            count <= 0)
            return MediaTime::invalid();
        if (static_cast<int>(frames.size()) >= count)
            return MediaTime::invalid();
        const MediaTime earliest = earliestLocked();
        const MediaTime last = framesLater(earliest, frameDuration, count);
        MediaTime next = earliest;
        for (auto held = frames.lower_bound(next); held != frames.end() && held->first == next; ++held)
            next = framesLater(next, frameDuration, 1);
        if (next >= end || next >= last)
            return MediaTime::invalid();
        return next;
    }

    // Frames the playhead has passed are of no use any more, but for the newest of them, which is
    // still the best picture there is until it is taken; nor are frames beyond the window from the
    // playhead on, which a playhead moved back leaves behind.
    void dropUselessLocked() {
        auto after = frames.upper_bound(playhead);
        if (after != frames.begin())
            frames.erase(frames.begin(), std::prev(after));
        if (!frameDuration.isValid() || frameDuration.value <= 0)
            return;
        const MediaTime last = framesLater(earliestLocked(), frameDuration, std::max(count, 0));
        frames.erase(frames.lower_bound(last), frames.end());
    }

    void noteRenderTime(dispatch::Duration took) {
        renderTime = renderTime == dispatch::Duration::zero() ? took : (renderTime + took) / 2;
    }

    // Posts the next fill task unless one is on its way or there is nothing to do. Under the mutex.
    void scheduleLocked(const std::shared_ptr<Core>& self) {
        if (scheduled || !nextLocked().isValid())
            return;
        const auto target = queue.lock();
        if (!target)
            return;
        scheduled = true;
        target->async([self] { fill(self); });
    }
};

FrameAhead::FrameAhead(dispatch::Dispatcher& dispatcher, std::string label)
    : queue_(dispatcher.makeSerialQueue(std::move(label))), core_(std::make_shared<Core>(dispatcher.clock())) {
    core_->queue = queue_;
}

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
                         double rate, Render render) {
    std::lock_guard lock(core_->mutex);
    if (!core_->open)
        return;
    core_->playhead = playhead;
    core_->playheadSince = core_->clock.now();
    core_->rate = rate > 0 ? rate : 0;
    core_->frameDuration = frameDuration;
    core_->end = end;
    core_->count = count;
    core_->render = std::move(render);
    core_->dropUselessLocked();
    core_->scheduleLocked(core_);
}

// Renders one frame, then posts the next, so that the queue answers between frames.
void FrameAhead::fill(const std::shared_ptr<Core>& core) {
    std::unique_lock lock(core->mutex);
    const MediaTime next = core->nextLocked();
    if (!next.isValid()) {
        core->scheduled = false;
        return;
    }
    const uint64_t generation = core->generation;
    const Render render = core->render;
    core->working = true;
    const dispatch::Duration started = core->clock.now();
    lock.unlock();
    Result<graphics::Frame> frame = render(next);
    lock.lock();
    core->working = false;
    core->scheduled = false;
    core->idle.notify_all();
    // A failed frame is left to the player's own render, which reports it.
    if (!frame && generation == core->generation)
        return;
    // Cleared meanwhile: the frame belongs to what was there before.
    if (frame && generation == core->generation) {
        core->noteRenderTime(core->clock.now() - started);
        core->frames.emplace(next, std::move(frame.value()));
    }
    core->scheduleLocked(core);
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

bool FrameAhead::hasFramesComing() const {
    std::lock_guard lock(core_->mutex);
    return core_->working || core_->scheduled || !core_->frames.empty();
}

size_t FrameAhead::bufferedFrames() const {
    std::lock_guard lock(core_->mutex);
    return core_->frames.size();
}

dispatch::Duration FrameAhead::renderTime() const {
    std::lock_guard lock(core_->mutex);
    return core_->renderTime;
}

}  // namespace glimra::composition
