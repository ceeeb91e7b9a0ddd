#pragma once

#include <memory>
#include <string>

#include "platform/composition/composition.h"
#include "platform/composition/media_sources.h"
#include "platform/composition/video_composition.h"
#include "platform/composition/video_renderer.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"

namespace glimra::composition {

// Single frames of a composition or a movie file, for thumbnails and blurred backdrops. Keeps its
// decoders open between requests, so stepping through nearby times is cheap. One thread at a time.
class ImageGenerator {
public:
    // Null video composition: the composition's video tracks shown upright.
    ImageGenerator(std::shared_ptr<const Composition> composition,
                   std::shared_ptr<const VideoComposition> video = nullptr,
                   std::shared_ptr<MediaSources> sources = nullptr);
    // A generator over the first video track of a file, shown upright.
    static Result<std::unique_ptr<ImageGenerator>> forFile(const std::string& path,
                                                           std::shared_ptr<MediaSources> sources = nullptr);

    // The frame at a time, scaled down to fit maximumSize when that is not empty (aspect kept).
    Result<graphics::Frame> imageAt(const MediaTime& time, media::PixelSize maximumSize = {});

private:
    std::unique_ptr<VideoRenderer> renderer_;
};

}  // namespace glimra::composition
