#include "Glimra/remote_camera/camera_link_frame.h"

#include <algorithm>
#include <utility>

namespace glimra::remote_camera {
namespace {

std::uint32_t readBigEndian32(const std::byte* p) {
    return (std::to_integer<std::uint32_t>(p[0]) << 24) | (std::to_integer<std::uint32_t>(p[1]) << 16) |
           (std::to_integer<std::uint32_t>(p[2]) << 8) | std::to_integer<std::uint32_t>(p[3]);
}

void appendBigEndian32(std::vector<std::byte>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
}

}  // namespace

bool isValidFrameHeader(std::uint32_t type, std::uint32_t length) {
    return type >= 1 && type <= 5 && length <= kMaxFramePayload;
}

std::vector<std::byte> encodeFrame(std::uint32_t type, std::span<const std::byte> payload) {
    std::vector<std::byte> frame;
    frame.reserve(kFrameHeaderSize + payload.size());
    appendBigEndian32(frame, type);
    appendBigEndian32(frame, static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::vector<std::byte> encodeFrame(CameraLinkFrameType type, std::span<const std::byte> payload) {
    return encodeFrame(static_cast<std::uint32_t>(type), payload);
}

void FrameReassembler::feed(std::span<const std::byte> bytes, const FrameHandler& onFrame) {
    if (readOffset_ == buffer_.size()) {
        // Nothing buffered: hand out the whole frames straight from the bytes.
        clear();
        std::size_t at = 0;
        while (bytes.size() - at >= kFrameHeaderSize) {
            const std::uint32_t type = readBigEndian32(bytes.data() + at);
            const std::uint32_t length = readBigEndian32(bytes.data() + at + 4);
            if (!isValidFrameHeader(type, length)) {
                ++at;
                continue;
            }
            if (bytes.size() - at < kFrameHeaderSize + length)
                break;
            onFrame(type, bytes.subspan(at + kFrameHeaderSize, length));
            at += kFrameHeaderSize + length;
        }
        bytes = bytes.subspan(at);
        if (bytes.empty())
            return;
    }
    append(bytes);
    process(onFrame);
}

void FrameReassembler::append(std::span<const std::byte> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    fitToFrameInProgress(false);
}

// Room for the rest of the frame whose header has come, and for one more receive behind it, so the
// buffer grows once per frame and never to twice a large frame. Once frames have been handed out, a
// buffer much larger than that is let go for one that fits.
void FrameReassembler::fitToFrameInProgress(bool mayShrink) {
    std::size_t needed = buffer_.size() + kReceiveChunkSize;
    bool headerKnown = false;
    if (buffer_.size() - readOffset_ >= kFrameHeaderSize) {
        const std::byte* header = buffer_.data() + readOffset_;
        const std::uint32_t type = readBigEndian32(header);
        const std::uint32_t length = readBigEndian32(header + 4);
        if (isValidFrameHeader(type, length)) {
            headerKnown = true;
            needed = std::max(needed, readOffset_ + kFrameHeaderSize + length + kReceiveChunkSize);
        }
    }
    if (headerKnown && buffer_.capacity() < needed) {
        buffer_.reserve(needed);
    } else if (mayShrink && buffer_.capacity() > 4 * kReceiveChunkSize && buffer_.capacity() > 2 * needed) {
        std::vector<std::byte> fitted;
        fitted.reserve(needed);
        fitted.insert(fitted.end(), buffer_.begin(), buffer_.end());
        buffer_.swap(fitted);
    }
}

void FrameReassembler::process(const FrameHandler& onFrame) {
    for (;;) {
        const std::size_t available = buffer_.size() - readOffset_;
        if (available < kFrameHeaderSize) {
            compact();
            return;
        }
        const std::byte* header = buffer_.data() + readOffset_;
        const std::uint32_t type = readBigEndian32(header);
        const std::uint32_t length = readBigEndian32(header + 4);
        if (!isValidFrameHeader(type, length)) {
            skipOneByte();
            continue;
        }
        if (available < kFrameHeaderSize + length)
            return;
        const std::size_t payloadStart = readOffset_ + kFrameHeaderSize;
        readOffset_ = payloadStart + length;
        onFrame(type, std::span<const std::byte>(buffer_.data() + payloadStart, length));
        compact();
    }
}

void FrameReassembler::clear() {
    buffer_.clear();
    readOffset_ = 0;
    if (buffer_.capacity() > 4 * kReceiveChunkSize)
        std::vector<std::byte>().swap(buffer_);
}

std::vector<std::byte> FrameReassembler::takeFrame(std::span<const std::byte> payload) {
    const std::span<const std::byte> frame = wholeFrameOf(payload);
    // process() has moved the read offset past the frame it hands out.
    if (buffer_.empty() || frame.data() != buffer_.data() || readOffset_ != frame.size())
        return {frame.begin(), frame.end()};
    std::vector<std::byte> rest(buffer_.begin() + static_cast<std::ptrdiff_t>(frame.size()), buffer_.end());
    buffer_.resize(frame.size());
    std::vector<std::byte> taken = std::exchange(buffer_, std::move(rest));
    readOffset_ = 0;
    return taken;
}

void FrameReassembler::skipOneByte() {
    readOffset_ += 1;
    compact();
}

void FrameReassembler::compact() {
    if (readOffset_ == buffer_.size()) {
        clear();
        return;
    }
    if (readOffset_ >= 1 && (readOffset_ > kReceiveChunkSize || readOffset_ > buffer_.size() / 2)) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(readOffset_));
        readOffset_ = 0;
    }
    fitToFrameInProgress(true);
}

}  // namespace glimra::remote_camera
