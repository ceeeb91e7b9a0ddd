#pragma once

#include <cstdint>

#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"

namespace glimra::camera_extension {

// One frame a stream sends: the picture, its presentation time on the host clock and that time in
// nanoseconds.
struct SentFrame {
    graphics::Frame frame;
    MediaTime presentationTime;
    uint64_t hostTimeNs = 0;
};

// Where the frames of the virtual camera's stream end up: another program's reader, a file, a test.
// Thread: send() is called on the stream's sending thread (the frame timer's queue), one frame at a
// time; implementations guard whatever they share with other threads.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The frame is shared: a sink that keeps it must not write into its pixels.
    virtual void send(const SentFrame& frame) = 0;
};

}  // namespace glimra::camera_extension
