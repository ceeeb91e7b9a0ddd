#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The framing of the camera link: the phone and the computer exchange frames over one TCP
// connection, back to back, with no handshake. A frame is an 8-byte header (type, then payload
// length, both big-endian unsigned 32-bit) followed by the payload.
namespace glimra::remote_camera {

enum class CameraLinkFrameType : std::uint32_t {
    video = 1,       // H.264 Annex B bytes of one picture, parameter sets in band
    reserved2 = 2,   // skipped whole
    message = 3,     // one JSON object (status, file transfer, control command)
    reserved4 = 4,   // skipped whole
    backupChunk = 5  // the next bytes of the backup file being sent
};

inline constexpr std::size_t kFrameHeaderSize = 8;
// Longest payload a header may announce; a header declaring more is garbage.
inline constexpr std::uint32_t kMaxFramePayload = 9'999'999;
// Receives are at most this large, and a consumed prefix is only dropped once it passes this size
// or half the buffer.
inline constexpr std::size_t kReceiveChunkSize = 1'048'576;

// A header whose type is 1 to 5 and whose length is at most kMaxFramePayload.
bool isValidFrameHeader(std::uint32_t type, std::uint32_t length);

// The frame for a payload. The payload must be shorter than 2^32 bytes.
std::vector<std::byte> encodeFrame(std::uint32_t type, std::span<const std::byte> payload);
std::vector<std::byte> encodeFrame(CameraLinkFrameType type, std::span<const std::byte> payload);

// The frame as it was sent, header and payload, for a payload that FrameReassembler handed out.
inline std::span<const std::byte> wholeFrameOf(std::span<const std::byte> payload) {
    return {payload.data() - kFrameHeaderSize, payload.size() + kFrameHeaderSize};
}

// Reassembles frames from bytes however TCP split or merged them. A header that is not valid means
// the stream is out of step: the reader moves on one byte and looks again. A valid header is
// trusted, and its frame is handed out once all of its payload has arrived.
//
// Memory: feed() holds at most the frame being read, in a buffer made for exactly that frame once
// its header has come; frames that arrive whole in one piece given to feed() are handed out from
// that piece, without a copy. (append() also keeps the bytes after the frame in progress.) A buffer
// far larger than the frame in progress needs is let go once the frames in it have been handed out.
//
// Thread: one thread at a time (the receiver's decode queue).
class FrameReassembler {
public:
    // The payload points into the buffer (or into the bytes given to feed()) and is valid only during
    // the call. Its 8-byte header lies just before it in the same memory: see wholeFrameOf().
    using FrameHandler = std::function<void(std::uint32_t type, std::span<const std::byte> payload)>;

    // append() then process(), except that whole frames in `bytes` are handed out from `bytes` itself
    // while nothing is buffered, and a frame that was buffered is handed out before the bytes after
    // it are looked at; only what is left of an unfinished frame is kept.
    void feed(std::span<const std::byte> bytes, const FrameHandler& onFrame);
    void append(std::span<const std::byte> bytes);
    // Hands out every complete frame in the buffer, in order, then compacts the buffer.
    void process(const FrameHandler& onFrame);
    void clear();
    // From inside the frame handler of feed() or process(): the frame being handed out, header and
    // payload, as a buffer of its own that holds no more than the frame needs. A frame that fills the
    // buffer made for it is taken out of it, so a large frame is not copied; any other (one handed
    // out from the bytes given to feed(), one with other bytes around it, one in a buffer far larger
    // than itself) is copied.
    std::vector<std::byte> takeFrame(std::span<const std::byte> payload);

    std::size_t bufferedBytes() const { return buffer_.size(); }
    std::size_t readOffset() const { return readOffset_; }
    // Bytes of memory the buffer holds, used or not.
    std::size_t capacity() const { return buffer_.capacity(); }

private:
    // The bytes the frame at the read offset lacks: the rest of its header, or of its payload once
    // its header has come (at least 1).
    std::size_t missingBytes() const;
    void skipOneByte();
    void compact();
    void fitToFrameInProgress(bool mayShrink);

    std::vector<std::byte> buffer_;
    std::size_t readOffset_ = 0;
};

}  // namespace glimra::remote_camera
