#pragma once

#include <memory>
#include <string>

#include "platform/media/audio_reader.h"
#include "platform/media/media_error.h"
#include "platform/media/video_frame_reader.h"

namespace glimra::composition {

// Where renderers get their decoders. The standard one opens files directly; tests put their own in
// to count or fail opens.
class MediaSources {
 public:
  virtual ~MediaSources() = default;
  virtual media::MediaResult<std::unique_ptr<media::VideoFrameReader>> openVideo(
      const std::string& path, const media::VideoReaderOptions& options) {
    return media::VideoFrameReader::open(path, options);
  }
  virtual media::MediaResult<std::unique_ptr<media::AudioReader>> openAudio(
      const std::string& path, const media::AudioReaderOptions& options) {
    return media::AudioReader::open(path, options);
  }

  static std::shared_ptr<MediaSources> standard() {
    static const auto shared = std::make_shared<MediaSources>();
    return shared;
  }
};

}  // namespace glimra::composition
