// The video half of the receiver: type-1 payloads are H.264 access units in Annex B form; each is
// fed whole to the stream decoder, whose frames come back on this same decode queue.

#include <chrono>
#include <string>

#include "Glimra/remote_camera/camera_stream_receiver.h"
#include "Glimra/remote_camera/first_message_check.h"
#include "platform/foundation/log.h"
#include "platform/media/h264_nal_units.h"
#include "platform/media/h264_stream_decoder.h"

namespace glimra::remote_camera {
namespace {

// A counter's line is written for its first few events and then once every `period`; each of these
// lines is new to the receiver's report (it is noted under its number).
bool shouldLog(int count, int firstFew, int period) {
    return count < firstFew || count % period == 0;
}

// Four-character code of 32-bit BGRA, as pixel formats are named in the log.
constexpr std::uint32_t kBgraFormatCode = 0x42475241;

constexpr std::int32_t kMicrosecondTimescale = 1'000'000;

// The largest picture kPhonePictureLimit allows, as the log names it.
constexpr media::PixelSize kLargestPhonePicture{
    kPhonePictureLimit.maxSide, static_cast<int>(kPhonePictureLimit.maxArea / kPhonePictureLimit.maxSide)};

std::string sizeText(media::PixelSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace

void CameraStreamReceiver::handleVideoPayload(std::span<const std::byte> payload) {
    if (payload.size() < 4)
        return;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    const std::size_t unitCount = media::splitNALUnits(bytes).size();
    if (shouldLog(++videoPayloadLogCount_, 4, 120)) {
        report(PeerLine::decoder,
               "Glimra receiver video payload " + std::to_string(bytes.size()) + " bytes, " +
                   std::to_string(unitCount) + " NAL units",
               "video payload " + std::to_string(videoPayloadLogCount_));
    }
    // Bytes without a start code hold no picture; the decoder need not keep a copy of them.
    if (unitCount == 0)
        return;
    const auto arrival = std::chrono::duration_cast<std::chrono::microseconds>(dispatcher_.clock().now());
    const std::int64_t refusedBefore = decoder_->sizesRefused();
    const media::MediaError error =
        decoder_->feedAccessUnit(bytes.data(), bytes.size(), MediaTime{arrival.count(), kMicrosecondTimescale});
    if (decoder_->decoderStarts() != decoderStarts_) {
        decoderStarts_ = decoder_->decoderStarts();
        report(PeerLine::decoder, "Glimra receiver decompression session created");
    }
    // A parameter set refused for its size is no failure to decode: the line says what it stated.
    if (decoder_->sizesRefused() != refusedBefore) {
        const std::optional<media::PixelSize> refused = decoder_->lastSizeRefused();
        const std::string stated = refused ? "stating a " + sizeText(*refused) + " picture, larger than the " +
                                                 sizeText(kLargestPhonePicture) + " (either way round) a phone sends"
                                           : std::string("that does not read");
        report(PeerLine::decoder, "Glimra receiver refused a sequence parameter set " + stated +
                                      "; pictures wait for the next key picture within that size");
    } else if (error != media::MediaError::None && shouldLog(++decodeFailureLogCount_, 6, 120)) {
        report(PeerLine::decoder, std::string("Glimra receiver decode failed: ") + media::errorName(error),
               "decode failed " + std::to_string(decodeFailureLogCount_));
    }
}

void CameraStreamReceiver::handleDecodedFrame(graphics::Frame frame) {
    const std::uint64_t adoption = parsingAdoption_;
    if (!frame || adoption == 0 || adoption != adoption_.load())
        return;
    const FrameSize size{static_cast<double>(frame.width()), static_cast<double>(frame.height())};
    if (size != decodedSize_) {
        decodedSize_ = size;
        report(PeerLine::decoder,
               "Glimra receiver format " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()));
        onMain([size](CameraStreamReceiver& self) { self.frameSize_.set(size); });
    }
    onFrameDecoded_.call(frame, adoption);
    if (shouldLog(++decodedFrameLogCount_, 4, 120)) {
        report(PeerLine::decoder,
               "Glimra receiver decoded frame " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
                   " format " + std::to_string(kBgraFormatCode),
               "decoded frame " + std::to_string(decodedFrameLogCount_));
    }
    ++fpsFrameCount_;
    const dispatch::Duration now = dispatcher_.clock().now();
    const double elapsed = std::chrono::duration<double>(now - lastFPSUpdate_).count();
    if (elapsed >= 1.0) {
        const double fps = fpsFrameCount_ / elapsed;
        fpsFrameCount_ = 0;
        lastFPSUpdate_ = now;
        onMain([fps](CameraStreamReceiver& self) { self.currentFPS_.set(fps); });
    }
}

void CameraStreamReceiver::resetDecoder() {
    decoder_->reset();
    decoderStarts_ = decoder_->decoderStarts();
    decodedSize_ = {};
}

}  // namespace glimra::remote_camera
