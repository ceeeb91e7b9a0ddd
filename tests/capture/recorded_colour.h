#pragma once

#include <cstdint>
#include <string>

#include "platform/media/video_frame_reader.h"

namespace glimra::testing {

// The colour a quarter of the way into the picture of a screen recording (away from the pointer,
// which sits in the middle of the test display) at `seconds` into the file; 0 where none is read.
inline uint32_t recordedColourAt(const std::string& path, double seconds) {
    auto reader = media::VideoFrameReader::open(path);
    if (!reader)
        return 0;
    (*reader)->seek(MediaTime::fromSeconds(seconds));
    auto frame = (*reader)->next();
    if (!frame)
        return 0;
    return frame->pixel(frame->width() / 4, frame->height() / 4);
}

}  // namespace glimra::testing
