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
// Thread: request(), take(), clear() and isWorking() from any thread (internally locked); the
// render function runs on the ahead queue, one frame at a time. Destroying it waits for a frame in
// progress and drops the rest.
class FrameAhead {
public:
    using Render = std::function<Result<graphics::Frame>(const MediaTime& frameTime)>;

    FrameAhead(dispatch::Dispatcher& dispatcher, std::string label);
    ~FrameAhead();
    FrameAhead(const FrameAhead&) = delete;
    FrameAhead& operator=(const FrameAhead&) = delete;

    // Keeps frames rendered from `playhead` on, one frame duration apart, fewer than `count` frames
    // ahead and before `end`. Frames the playhead has passed are skipped, never rendered, and none
    // is rendered for less than `lead` frames past the playhead (while playing, the frame due now
    // would come too late). Each
    // call replaces the previous playhead and render function; the ones of a call made before the
    // last clear() are never used again.
    void request(const MediaTime& playhead, const MediaTime& frameDuration, const MediaTime& end, int count, int lead,
                 Render render);
    // The latest frame rendered for `frameTime` or before it (a frame that came late is still worth
    // showing), removed together with every frame before it.
    std::optional<graphics::Frame> take(const MediaTime& frameTime);
    // Forgets every frame and stops the work after the frame in progress (a seek, a new
    // composition, a new item, a pause).
    void clear();
    // True while a frame is being rendered ahead.
    bool isWorking() const;
    size_t bufferedFrames() const;

private:
    struct Core;
    static void fill(const std::shared_ptr<Core>& core);

    std::shared_ptr<dispatch::Queue> queue_;
    std::shared_ptr<Core> core_;
};

}  // namespace glimra::composition
