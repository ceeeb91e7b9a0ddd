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
    while (!bytes.empty()) {
        if (readOffset_ != buffer_.size()) {
            // Only what the frame in progress lacks goes in, so the frame ends its buffer and what
            // follows it is read as below.
            const std::span<const std::byte> part = bytes.first(std::min(bytes.size(), missingBytes()));
            append(part);
            process(onFrame);
            bytes = bytes.subspan(part.size());
            continue;
        }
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
        // What is left is the start of a frame (a valid header, or less than a header).
        append(bytes.subspan(at));
        return;
    }
}

void FrameReassembler::append(std::span<const std::byte> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    fitToFrameInProgress(false);
}

std::size_t FrameReassembler::missingBytes() const {
    const std::size_t available = buffer_.size() - readOffset_;
    if (available < kFrameHeaderSize)
        return kFrameHeaderSize - available;
    const std::byte* header = buffer_.data() + readOffset_;
    const std::uint32_t type = readBigEndian32(header);
    const std::uint32_t length = readBigEndian32(header + 4);
    if (!isValidFrameHeader(type, length) || available >= kFrameHeaderSize + length)
        return 1;  // process() moves on from here
    return kFrameHeaderSize + length - available;
}

// Room for exactly the frame whose header has come, made once, so the buffer never grows to twice a
// large frame and holds no more than the frame when it is taken. Once frames have been handed out,
// a buffer much larger than what is left is let go for one that fits.
void FrameReassembler::fitToFrameInProgress(bool mayShrink) {
    std::size_t needed = buffer_.size();
    bool headerKnown = false;
    if (buffer_.size() - readOffset_ >= kFrameHeaderSize) {
        const std::byte* header = buffer_.data() + readOffset_;
        const std::uint32_t type = readBigEndian32(header);
        const std::uint32_t length = readBigEndian32(header + 4);
        if (isValidFrameHeader(type, length)) {
            headerKnown = true;
            needed = std::max(needed, readOffset_ + kFrameHeaderSize + length);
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
    const bool wholeBuffer = !buffer_.empty() && frame.data() == buffer_.data() && buffer_.size() == frame.size();
    if (!wholeBuffer || buffer_.capacity() > frame.size() + frame.size() / 16)
        return {frame.begin(), frame.end()};
    readOffset_ = 0;
    return std::exchange(buffer_, {});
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
