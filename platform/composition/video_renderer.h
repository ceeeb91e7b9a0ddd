#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/composition/composition.h"
#include "platform/composition/media_sources.h"
#include "platform/composition/video_composition.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"
#include "platform/media/decoded_picture.h"

namespace glimra::composition {

struct VideoRendererOptions {
    std::shared_ptr<MediaSources> sources;  // null: the standard one
    bool applyOverlay = false;              // exports draw the overlay hook; previews do not
    int cachedFrames = 8;                   // decoded frames kept for scrubbing back and forth
    // A frame that shows one track's picture alone, opaque and filling the output but for its size,
    // hands that picture on as decoded (SourceFrames::plainPicture) where a writer turns it into its
    // own colours directly (DecodedPicture::convertsToEncodedColours), for a writer to take without a
    // BGRA frame between. Exports only.
    bool keepsPlainPictures = false;
    // Frame threads of each decoder; 0 lets the decoder choose (see VideoReaderOptions).
    int decoderThreads = 0;
};

// The source frames one output frame needs, gathered in timeline order by the decoding side and
// then composited, possibly on another thread.
struct SourceFrames {
    MediaTime time;                                 // on the frame grid
    const VideoInstruction* instruction = nullptr;  // into the video composition held alongside
    std::shared_ptr<const VideoComposition> videoComposition;
    std::map<TrackId, graphics::Frame> frames;
    // Tracks showing a clip whose pictures are shown otherwise than the track's (see
    // CompositorRequest::placements).
    std::map<TrackId, media::AffineTransform> placements;
    // Tracks whose frame above is known to be fully opaque (decoded from pictures without alpha).
    std::vector<TrackId> opaqueTracks;
    // The frame's whole picture as decoded, from a renderer that keepsPlainPictures, when the frame is
    // that picture alone and nothing is drawn over it but its scaling to the output's size: `frames`
    // then holds none of it, and the frame is written from this picture rather than composited.
    media::DecodedPicture plainPicture;

    bool isOpaque(TrackId track) const;
    // The placement of a track's frame; the identity where none is given.
    media::AffineTransform placementOf(TrackId track) const;
    // The bytes of the pictures held, each counted once per track that holds it.
    int64_t pictureBytes() const;
};

// The options a renderer opens a source's video stream with (and recycles its reader under).
media::VideoReaderOptions rendererReaderOptions(int streamIndex, int decoderThreads = 0);

// Turns a composition and a video composition into frames. Decoders stay open between calls:
// moving forward reads on, entering a segment or jumping seeks once, and recently shown frames
// are cached for scrubbing. Before a file's first picture a track shows nothing, unless that picture
// starts within two frames (at least 0.1 s) of the file's start: then it shows from the start. gatherSources() is for
// one thread at a time; composite() may run on several threads at once when the video composition allows concurrent
// rendering.
class VideoRenderer {
public:
    VideoRenderer(std::shared_ptr<const Composition> composition,
                  std::shared_ptr<const VideoComposition> videoComposition, VideoRendererOptions options = {});
    ~VideoRenderer();
    VideoRenderer(const VideoRenderer&) = delete;
    VideoRenderer& operator=(const VideoRenderer&) = delete;

    // Takes effect with the next frame; open decoders are kept.
    void setVideoComposition(std::shared_ptr<const VideoComposition> videoComposition);
    std::shared_ptr<const VideoComposition> videoComposition() const;
    const Composition& composition() const { return *composition_; }

    // The frame showing at a time (moved down onto the frame-duration grid), stamped with that time;
    // fails when a source cannot be read or the custom compositor reports an error.
    Result<graphics::Frame> renderFrame(const MediaTime& time);

    Result<SourceFrames> gatherSources(const MediaTime& time);
    // Fails when the custom compositor or the filter reports an error for the frame (a filter that
    // gives no frame), and for sources holding a plain picture, which are the writer's to take as they
    // are. Sources moved in, whose frames nothing else holds, are drawn over and filtered in place
    // rather than copied first.
    Result<graphics::Frame> composite(SourceFrames sources) const;

    // Decoders opened so far (tests check that nothing reopens).
    int decoderOpenCount() const { return opens_.load(); }

    // Tells the sources that this renderer's decoders come back to them when it ends, for a
    // renderer being let go while a frame may still be rendering. From any thread.
    void announceRecycling() const;

private:
    struct Decoder;
    struct CachedFrame {
        std::string path;
        int stream;
        MediaTime start;
        MediaTime end;
        graphics::Frame frame;
    };

    // The track's frame at `time`. With `plainInto`, the sources of a frame that draws the track
    // alone, a picture kept as decoded that fills their output goes into their plainPicture instead,
    // and the frame returned is empty.
    Result<graphics::Frame> frameFor(const CompositionTrack& track, const Segment& segment, const MediaTime& time,
                                     SourceFrames* plainInto = nullptr);
    // Moves the decoder to the picture showing at `sourceTime`, reading on or repositioning it.
    std::optional<Error> showAt(Decoder& decoder, const Segment& segment, const MediaTime& sourceTime);
    // Takes the reader's next picture as the one showing, as decoded until a frame needs it converted.
    std::optional<Error> takeNext(Decoder& decoder) const;
    // Whether the frame at `time` draws the track alone as its one layer, fully opaque and uncut, and
    // nothing over the whole frame: then its picture, scaled to the output, is the frame.
    bool drawsAlone(const SourceFrames& sources, TrackId track) const;
    // Whether the decoder's picture kept as decoded fills the output of `sources` opaquely when drawn
    // as its layer, and a writer turns it into its own colours directly.
    bool fillsOutput(const Decoder& decoder, const SourceFrames& sources) const;
    // Whether the track's decoder for the segment gives fully opaque pictures.
    bool decodesOpaque(const CompositionTrack& track, const Segment& segment) const;
    // The frame to draw the layers over: the bottom layer's own frame when it covers the whole output
    // opaquely, unscaled and at full opacity (so drawing it over black would give it back unchanged),
    // else a black frame from the pool. `drawn` tells whether the bottom layer is already in it; its
    // frame is then moved out of `sources`, leaving an empty one.
    graphics::Frame baseFrame(SourceFrames& sources, int width, int height, bool& drawn) const;
    graphics::Frame blackFrame(int width, int height) const;
    // Positions the decoder's reader for a time and takes the picture showing there, if any.
    std::optional<Error> moveTo(Decoder& decoder, const MediaTime& sourceTime);
    // Learns when the reader's next picture starts, without converting it, or that the reader ended.
    static std::optional<Error> learnUpcoming(Decoder& decoder);
    static Error decodeError(const Decoder& decoder, media::MediaError error);
    // Where the segment's pictures lie in the track's pixels (see clipPlacement), once its reader
    // has opened; the identity before.
    media::AffineTransform placementFor(const CompositionTrack& track, const Segment& segment) const;
    const graphics::Frame* cached(const std::string& path, int stream, const MediaTime& sourceTime);
    void remember(const std::string& path, int stream, const MediaTime& start, const MediaTime& end,
                  const graphics::Frame& frame);

    std::shared_ptr<const Composition> composition_;
    mutable std::mutex compositionMutex_;
    std::shared_ptr<const VideoComposition> videoComposition_;
    VideoRendererOptions options_;
    // One decoder per track and source, so tracks showing the same file at different times never
    // fight over one.
    std::map<std::tuple<TrackId, std::string, int>, std::unique_ptr<Decoder>> decoders_;
    std::list<CachedFrame> cache_;  // most recent first
    // How each source's pictures are stored and shown, learnt as its first reader opens.
    std::map<std::pair<std::string, int>, std::pair<media::PixelSize, media::AffineTransform>> shapes_;
    std::atomic<int> opens_{0};
    // The sources of the decoders in decoders_, readable from other threads.
    mutable std::mutex openedMutex_;
    std::vector<std::pair<std::string, media::VideoReaderOptions>> opened_;
    mutable std::mutex poolMutex_;
    mutable std::shared_ptr<graphics::FramePool> pool_;
};

}  // namespace glimra::composition
