#pragma once

#include <memory>
#include <string>

#include "platform/foundation/media_time.h"
#include "platform/graphics/frame.h"
#include "platform/media/decoded_picture.h"
#include "platform/media/media_error.h"
#include "platform/media/media_types.h"

namespace glimra::media {

struct VideoReaderOptions {
    int streamIndex = -1;      // a video track's TrackInfo::streamIndex; -1 picks the first video track
    PixelSize outputSize;      // scale to this size; empty keeps the natural size
    int decoderThreads = 0;    // 0 lets the decoder choose; fewer than either for the largest pictures
    int converterThreads = 0;  // threads for the conversion to BGRA; 0 lets the converter choose
    bool operator==(const VideoReaderOptions&) const = default;
};

// Decodes one video track into BGRA frames in presentation order. Meant to be kept open while
// a track segment plays: seek once, then call next() for each following frame. Where the file's
// clock breaks (see FileClocks) the pictures after the break follow on, stamped where they are
// placed, and seeks land on those times. Not thread-safe.
class VideoFrameReader {
public:
    static MediaResult<std::unique_ptr<VideoFrameReader>> open(const std::string& path,
                                                               const VideoReaderOptions& options = {});
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // Makes next() return the frame showing at `time` (the last one starting at or before it, or the
    // first frame for earlier times) and then the frames after it. Frames before `time` are decoded
    // but not converted. A time a little ahead, with no key frame between it and the frame returned
    // last, is reached by decoding on rather than by repositioning the file, so callers may seek
    // forwards freely.
    MediaError seek(const MediaTime& time);

    // The next frame, stamped with its presentation time counted from the file's time 0 (see
    // AssetInfo); EndOfStream after the last one. Frames
    // come from a pool: hold on to them only as long as needed.
    MediaResult<graphics::Frame> next();
    // The next frame as next() would give it, but as the decoder gave it, unconverted; convert()
    // turns it into the frame next() would have given.
    MediaResult<DecodedPicture> nextPicture();
    MediaResult<graphics::Frame> convert(const DecodedPicture& picture);
    // The presentation time of the frame next() returns next, or EndOfStream. The picture is decoded
    // but kept in the decoder's format, so that a caller learning when the frame it shows ends holds
    // no second converted frame.
    MediaResult<MediaTime> nextTime();

    // The length of every frame when the file plays at a constant frame rate; invalid otherwise.
    MediaTime constantFrameDuration() const;
    int streamIndex() const;
    PixelSize naturalSize() const;
    // How the stream's pictures are shown, as the probe's TrackInfo::preferredTransform says.
    AffineTransform preferredTransform() const;
    PixelSize outputSize() const;
    // True when the stream's pictures carry no alpha, so every frame it gives is fully opaque.
    bool opaque() const;

private:
    struct Impl;
    explicit VideoFrameReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace glimra::media
