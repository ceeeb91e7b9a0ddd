#pragma once

// The background of output frames, painted over the whole canvas before the layers are drawn. A
// background that does not move with time (every style but the animated gradient) is painted once
// per canvas size and picture and copied into later frames: the same pixels, without the drawing
// context and the gradient arithmetic on every frame.
//
// Thread: any (internally locked; the lock is not held while painting or copying).

#include <atomic>
#include <optional>

#include "Glimra/model/video_background.h"
#include "Glimra/render/locked_lru_cache.h"
#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"

namespace glimra::render {

// How the rows of one frame get their background: copied from a kept picture, cleared, or left as
// painted when the background was painted over the frame straight away.
struct BackgroundRows {
    graphics::Frame kept;  // the rows to copy; null to clear them or leave them
    bool clear = false;

    // Fills rows [begin, end) of the frame the rows were prepared for, on the calling thread.
    void fill(graphics::Frame& frame, int begin, int end) const;
};

class BackgroundCache {
public:
    static constexpr size_t kCapacity = 2;

    // Fills every pixel of `frame` with the background at `time`: transparent where it paints
    // nothing, and everywhere when there is none. `frosted` is the instruction's frosted-glass
    // picture (null when there is none). False when no drawing context can be made over a frame of
    // this size; the frame's pixels are then undefined.
    bool paint(graphics::Frame& frame, const std::optional<model::VideoBackground>& background, const MediaTime& time,
               const graphics::Frame& frosted);
    // The same in two steps, for a caller that finishes frames band by band: a moving background is
    // painted over the frame now, the others are left to the rows' fill. Nothing when no drawing
    // context can be made. Makes the frame writable.
    std::optional<BackgroundRows> prepare(graphics::Frame& frame,
                                          const std::optional<model::VideoBackground>& background,
                                          const MediaTime& time, const graphics::Frame& frosted);
    // Backgrounds painted to be kept so far (for tests).
    int paintCount() const;

private:
    struct Key {
        model::VideoBackground background;
        int width = 0;
        int height = 0;
        const void* picture = nullptr;  // the wallpaper or frosted picture's pixels, held by the value
        bool operator==(const Key&) const = default;
    };
    struct Kept {
        graphics::Frame painted;
        graphics::Frame picture;  // keeps the key's pixels from being reused by another picture
    };

    LockedLruCache<Key, Kept> kept_{kCapacity};
    std::atomic<int> painted_{0};
};

}  // namespace glimra::render
