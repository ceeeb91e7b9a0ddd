#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"

namespace glimra::composition {

// Output frames rendered ahead of a playing player's playhead on a queue of their own, so that the
// player's render queue only presents them when they are due and a slow frame (a key frame, a
// busy machine) is absorbed instead of dropped.
//
// When frames take longer than the playhead gives them, each frame is aimed at where the playhead
// will be once it is done (judged by how long recent frames took), so that the picture moves on at
// whatever rate the machine renders; the newest finished frame the playhead has reached is kept
// until it is taken, never thrown away for being late.
//
// Thread: request(), take(), clear() and the queries from any thread (internally locked); the
// render function runs on the ahead queue, one frame per task. Destroying it waits for a frame in
// progress and drops the rest.
class FrameAhead {
public:
    using Render = std::function<Result<graphics::Frame>(const MediaTime& frameTime)>;

    // The dispatcher must outlive this; its clock times the renders.
    FrameAhead(dispatch::Dispatcher& dispatcher, std::string label);
    ~FrameAhead();
    FrameAhead(const FrameAhead&) = delete;
    FrameAhead& operator=(const FrameAhead&) = delete;

    // Keeps frames rendered on the grid of `frameDuration` from the playhead on, fewer than `count`
    // of them and before `end`. Paused (`rate` 0) they start at the frame showing at `playhead`.
    // Playing, the playhead moves on at `rate` from now, and each frame is the one showing where the
    // playhead will be when it is done, at least the frame after the one showing now; frames the
    // playhead has passed are never rendered. Each call replaces the previous playhead and render
    // function; the ones of a call made before the last clear() are never used again.
    void request(const MediaTime& playhead, const MediaTime& frameDuration, const MediaTime& end, int count,
                 double rate, Render render);
    // The latest frame rendered for `frameTime` or before it (a frame that came late is still worth
    // showing), removed together with every frame before it.
    std::optional<graphics::Frame> take(const MediaTime& frameTime);
    // Forgets every frame and stops the work after the frame in progress (a seek, a new
    // composition, a new item, a pause).
    void clear();
    // True while a frame is being rendered ahead.
    bool isWorking() const;
    // True while a frame is being rendered or waits to be, or frames are held: the playhead will
    // find a frame without rendering one of its own.
    bool hasFramesComing() const;
    size_t bufferedFrames() const;
    // How long a frame has taken lately (zero before the first).
    dispatch::Duration renderTime() const;

private:
    struct Core;
    static void fill(const std::shared_ptr<Core>& core);

    std::shared_ptr<dispatch::Queue> queue_;
    std::shared_ptr<Core> core_;
};

}  // namespace glimra::composition
