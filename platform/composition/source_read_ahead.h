#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/composition/composition.h"
#include "platform/composition/media_sources.h"
#include "platform/composition/video_composition.h"
#include "platform/composition/video_renderer.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"

namespace glimra::composition {

// Gathers the source frames of a run of output frames ahead of their compositing. Every video track
// of the composition gets a reader thread of its own that decodes the track's picture for each
// output frame, in timeline order, into a small queue; so the tracks decode at the same time as
// each other and as the compositing and encoding of the frames before. A reader waits while its
// queue is full, counted both in frames and in bytes, so that the largest pictures (a full 8K
// picture is 133 MB) queue one at a time, 4K ones two, while small ones still queue several deep:
// memory stays bounded, and the decoded pictures come from the readers' own frame pools and go back
// to them once composited. A picture handed on as decoded (Options::keepsPlainPictures) holds its
// decoder's buffers and needs no compositing: one such waits at a time.
//
// The frames handed out are exactly what one VideoRenderer's gatherSources() gives for the same
// times, and a source that cannot be read is reported at the frame where the renderer would report
// it, with the same error.
//
// Thread: made, read (next()) and destroyed on one thread; the readers run on threads of their own.
// Destroying it stops the readers and joins them, waiting at most for the picture each is decoding.
//
// A reader whose track is not drawn now but will be within the next two seconds of output opens its
// file and decodes the first picture it will hand out meanwhile, so that the seek into a
// picture-in-picture segment does not hold up the frames around it.
class SourceReadAhead {
public:
    struct Options {
        std::shared_ptr<MediaSources> sources;  // null: the standard one
        size_t depth = 4;                       // output frames each reader may be ahead, at least 1
        // Bytes of pictures each reader may hold ahead, the one it is decoding included; a frame
        // larger than this is still read, alone.
        int64_t byteLimit = int64_t{72} << 20;
        // Frames that show one track's picture alone hand it on as decoded (see VideoRendererOptions).
        bool keepsPlainPictures = false;
        int decoderThreads = 0;  // frame threads of each decoder; 0 lets the decoder choose
    };

    // Reads the sources of the output frames at firstFrame + i × step, for i in [0, frameCount).
    // The composition is copied; the video composition is shared with the frames handed out.
    SourceReadAhead(const Composition& composition, std::shared_ptr<const VideoComposition> video,
                    const MediaTime& firstFrame, const MediaTime& step, int64_t frameCount, Options options);
    ~SourceReadAhead();
    SourceReadAhead(const SourceReadAhead&) = delete;
    SourceReadAhead& operator=(const SourceReadAhead&) = delete;

    // The sources of the next output frame, waiting until every track has read them. Fails with the
    // error of the first of the frame's tracks (in its instruction's order) that could not be read;
    // nothing follows an error, nor the last frame.
    Result<SourceFrames> next();

private:
    struct Reader;
    MediaTime frameTime(int64_t index) const;
    bool drawsTrack(TrackId track, int64_t index) const;
    int64_t prepareAhead(Reader& reader, int64_t index);
    void read(Reader& reader);
    bool waitForRoom(Reader& reader, int64_t nextBytes, bool plain);
    void stop();

    std::shared_ptr<const VideoComposition> video_;
    MediaTime firstFrame_;
    MediaTime step_;
    int64_t frameCount_;
    size_t depth_;
    int64_t byteLimit_;
    int64_t taken_ = 0;
    bool failed_ = false;
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<Reader>> readers_;
};

}  // namespace glimra::composition
