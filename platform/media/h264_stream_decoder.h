#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"
#include "platform/media/h264_picture_size.h"
#include "platform/media/media_error.h"
#include "platform/media/media_types.h"
#include "platform/media/picture_size_limit.h"

namespace glimra::media {

// Hands the memory that freed decoders leave behind back to the system. The allocator keeps freed
// blocks, large pictures' too, for the process to reuse; after a decoder made for one picture of
// a stranger is gone, nothing will, and holding it would let strangers keep memory taken.
// Costs a walk over the allocator's free lists (well under a millisecond in a small process).
void releaseFreedDecoderMemory();

struct H264DecoderOptions {
    PixelSize outputSize;      // scale decoded pictures to this; empty keeps the coded size
    int converterThreads = 0;  // threads for the conversion to BGRA; 0 lets the converter choose
    // Sequence parameter sets whose coded size this does not allow (or that do not read) are
    // dropped with the pictures that need them, before any decoder sees them; the decoder itself
    // is told the area too, so no picture it makes is larger.
    PictureSizeLimit sizeLimit;
};

// Decodes a live H.264 byte stream (start-code delimited NAL units) into BGRA frames with as little
// delay as the stream allows. Slices that come before any parameter sets, and non-IDR slices
// before the first IDR picture, are skipped quietly; new parameter sets that differ from the
// current ones restart the decoder. Parameter sets beyond the size limit are dropped as if never
// sent (counted by sizesRefused()). Not thread-safe; frames are delivered on the feeding thread.
class H264StreamDecoder {
public:
    using FrameHandler = std::function<void(graphics::Frame)>;

    // Frames go to onFrame when given, else they collect for takeFrames().
    explicit H264StreamDecoder(FrameHandler onFrame = {}, const H264DecoderOptions& options = {});
    ~H264StreamDecoder();
    H264StreamDecoder(const H264StreamDecoder&) = delete;
    H264StreamDecoder& operator=(const H264StreamDecoder&) = delete;

    // Bytes cut anywhere: a NAL unit may span calls and one call may hold several. A NAL unit is
    // known to be complete only when the next start code arrives, so a picture is decoded once the
    // first bytes of what follows it are fed. `time`, when valid, stamps the access unit whose first
    // start code is in these bytes. Returns DecodeFailed when some data could not be decoded; the
    // decoder carries on with the next data either way.
    MediaError feed(const uint8_t* data, size_t size, const MediaTime& time = MediaTime::invalid());

    // One whole access unit (all NAL units of one picture, with start codes), decoded at once.
    MediaError feedAccessUnit(const uint8_t* data, size_t size, const MediaTime& time);

    // Decodes everything still buffered, as at the end of a stream. Feeding may continue afterwards,
    // from the next IDR picture on.
    MediaError flush();

    // Forgets buffered data, parameter sets and the decoder, as for a new stream.
    void reset();

    std::vector<graphics::Frame> takeFrames();

    int64_t framesDecoded() const;
    int64_t nalUnitsSkipped() const;  // slices without parameter sets or before the first IDR
    int64_t sizesRefused() const;     // sequence parameter sets dropped for the size they state
    // The coded size the last of them states; none before the first, or when that set did not read.
    std::optional<PixelSize> lastSizeRefused() const;
    int decoderStarts() const;  // 1 for a stream whose parameter sets never changed

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace glimra::media
