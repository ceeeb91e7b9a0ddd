#pragma once

#include "platform/capture/screen_stream.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"

namespace glimra::capture {

// The size a width x height picture takes when fitted inside maxWidth x maxHeight with its aspect
// kept (at least 1 x 1); zero for an empty picture or bound.
struct StillSize {
    int width = 0;
    int height = 0;
    bool operator==(const StillSize&) const = default;
};
StillSize fittedStillSize(int width, int height, int maxWidth, int maxHeight);

// One picture of a monitor's area or of one window of the X display DISPLAY names, fitted inside
// maxWidth x maxHeight (aspect kept, area-averaged) as 32-bit BGRA; with `showsCursor` the pointer
// (XFixes) is drawn where it is. Fails when the display cannot be opened, the window is gone or
// not shown, or the area lies off the screen.
//
// Thread: any; it blocks on the X server, so call it off the main thread. Each thread keeps its
// own connection from its first still until it ends.
Result<graphics::Frame> captureScreenStill(const ScreenCaptureFilter& filter, int maxWidth, int maxHeight,
                                           bool showsCursor);

}  // namespace glimra::capture
