#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/media_time.h"
#include "platform/media/media_types.h"

struct AVCodecParameters;

// Compressed pictures as a camera gives them (H.264 access units, MJPEG pictures), handed from a
// capture input to a movie file that keeps them as they are.
namespace glimra::media {

// How a stream of compressed pictures is coded: the codec, the picture size and the codec's own
// set-up bytes, as the source described them. Immutable; shared by the stream's packets.
// Thread: any.
class EncodedVideoFormat {
public:
    // A copy of the library's description of the stream; null when it cannot be copied.
    static std::shared_ptr<const EncodedVideoFormat> fromParameters(const AVCodecParameters& parameters);
    ~EncodedVideoFormat();
    EncodedVideoFormat(const EncodedVideoFormat&) = delete;
    EncodedVideoFormat& operator=(const EncodedVideoFormat&) = delete;

    const AVCodecParameters& parameters() const { return *parameters_; }
    PixelSize size() const;
    // The codec's short name ("h264", "mjpeg"), for the log.
    std::string codecName() const;
    // Whether a movie file can keep these pictures as they are: H.264 and MJPEG.
    bool canBeCopied() const;

private:
    explicit EncodedVideoFormat(AVCodecParameters* parameters) : parameters_(parameters) {}
    AVCodecParameters* parameters_;
};

// One compressed picture and the time it was captured (the monotonic capture clock).
struct EncodedVideoPacket {
    std::shared_ptr<const EncodedVideoFormat> format;
    std::shared_ptr<const std::vector<uint8_t>> data;
    MediaTime presentationTime;
    // A file may start here: the picture decodes without any earlier one (for H.264 an IDR picture
    // whose parameter sets come with it or with the format).
    bool startsFile = false;
};

// Whether a file may start with this picture of the format; `keyFlag` is what the source said.
bool canStartFile(const EncodedVideoFormat& format, std::span<const uint8_t> data, bool keyFlag);

}  // namespace glimra::media
