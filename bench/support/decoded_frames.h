#pragma once

#include <string>
#include <vector>

#include "platform/media/video_frame_reader.h"

namespace glimra::bench {

// Up to `count` pictures of a movie, decoded into memory (fewer when the movie is shorter or cannot
// be read).
inline std::vector<graphics::Frame> decodedFrames(const std::string& path, int count) {
    std::vector<graphics::Frame> frames;
    auto reader = media::VideoFrameReader::open(path);
    if (!reader)
        return frames;
    while (static_cast<int>(frames.size()) < count) {
        media::MediaResult<graphics::Frame> frame = reader.value()->next();
        if (!frame)
            break;
        frames.push_back(frame->clone());
    }
    return frames;
}

}  // namespace glimra::bench
