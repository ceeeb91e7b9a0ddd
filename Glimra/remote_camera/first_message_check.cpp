#include "Glimra/remote_camera/first_message_check.h"

#include <array>

#include "Glimra/remote_camera/camera_link_frame.h"
#include "Glimra/remote_camera/camera_link_messages.h"
#include "Glimra/remote_camera/nal_units.h"
#include "platform/media/h264_stream_decoder.h"

namespace glimra::remote_camera {
namespace {

// NAL unit types that a first picture needs: an IDR slice and its parameter sets.
constexpr std::uint8_t kIdrSlice = 5;
constexpr std::uint8_t kSequenceParameterSet = 7;
constexpr std::uint8_t kPictureParameterSet = 8;

// Pictures of the check are scaled to this, so a large one costs its decoding and little more.
constexpr media::PixelSize kCheckPictureSize{16, 16};

bool holdsAKeyPicture(std::span<const std::uint8_t> bytes) {
    std::array<bool, 32> seen{};
    for (const auto unit : splitNALUnits(bytes)) {
        if (!unit.empty())
            seen[unit[0] & 0x1F] = true;
    }
    return seen[kIdrSlice] && seen[kSequenceParameterSet] && seen[kPictureParameterSet];
}

std::string videoProblem(std::span<const std::byte> payload) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    // Only a key picture with its parameter sets can be the first one a decoder shows; anything else
    // is turned away without a decoder.
    if (!holdsAKeyPicture(bytes))
        return "a video frame of " + std::to_string(payload.size()) + " bytes without a key picture";
    media::H264StreamDecoder decoder({}, {.outputSize = kCheckPictureSize, .converterThreads = 1});
    (void)decoder.feedAccessUnit(bytes.data(), bytes.size(), MediaTime::invalid());
    if (decoder.framesDecoded() == 0)
        (void)decoder.flush();
    if (decoder.framesDecoded() == 0)
        return "a video frame of " + std::to_string(payload.size()) + " bytes that does not decode";
    return {};
}

}  // namespace

std::string firstMessageProblem(std::uint32_t type, std::span<const std::byte> payload) {
    switch (static_cast<CameraLinkFrameType>(type)) {
        case CameraLinkFrameType::video:
            return videoProblem(payload);
        case CameraLinkFrameType::message: {
            PhoneMessageReading reading = readPhoneMessageReporting(payload);
            if (reading.message)
                return {};
            if (!reading.problem.empty())
                return reading.problem;
            return "not a phone message: " + payloadExcerpt(payload);
        }
        case CameraLinkFrameType::backupChunk:
            return "a backup chunk of " + std::to_string(payload.size()) + " bytes without a transfer";
        case CameraLinkFrameType::reserved2:
        case CameraLinkFrameType::reserved4:
            break;
    }
    return "a frame of type " + std::to_string(type) + " that no phone sends";
}

}  // namespace glimra::remote_camera
