#include "platform/composition/video_renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/composition/layer_drawing.h"

namespace glimra::composition {

media::VideoReaderOptions rendererReaderOptions(int streamIndex, int decoderThreads) {
    media::VideoReaderOptions options;
    options.streamIndex = streamIndex;
    options.decoderThreads = decoderThreads;
    // The conversion to BGRA takes well under a millisecond on one thread; waking a thread per slice
    // for it costs more than it saves, the decoder having threads of its own.
    options.converterThreads = 1;
    return options;
}
namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// A file's first picture that starts this little after the file (a reordering delay without an edit
// list, a muxer's offset between the tracks) shows from the file's start: two frames, and at least
// this long where frames are shorter or of no fixed length. Later first pictures leave the time
// before them empty, as an edit list's empty edit means.
const MediaTime kFirstPictureLead{1, 10};
constexpr int kFirstPictureLeadFrames = 2;

// Whether the first picture of a file, starting at `first`, also shows before it.
bool coversTheStart(const MediaTime& first, const MediaTime& frameDuration) {
    MediaTime lead = kFirstPictureLead;
    if (frameDuration.isValid())
        lead = maxTime(lead, MediaTime{frameDuration.value * kFirstPictureLeadFrames, frameDuration.timescale});
    return first <= lead;
}

bool isIdentity(const media::AffineTransform& t) {
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

}  // namespace

bool SourceFrames::isOpaque(TrackId track) const {
    return std::find(opaqueTracks.begin(), opaqueTracks.end(), track) != opaqueTracks.end();
}

media::AffineTransform SourceFrames::placementOf(TrackId track) const {
    const auto found = placements.find(track);
    return found == placements.end() ? media::AffineTransform{} : found->second;
}

int64_t SourceFrames::pictureBytes() const {
    int64_t bytes = plainPicture.bytes();
    for (const auto& [track, frame] : frames)
        bytes += int64_t{frame.stride()} * frame.height();
    return bytes;
}

struct VideoRenderer::Decoder {
    std::unique_ptr<media::VideoFrameReader> reader;
    media::VideoReaderOptions options;  // what the reader was opened with
    Segment segment;                    // the segment the reader was last positioned for
    bool positioned = false;
    // The picture showing: as decoded until a frame needs it converted (or, kept plain, never),
    // then converted. At most one of the two is held.
    graphics::Frame current;
    media::DecodedPicture decoded;
    MediaTime currentStart;  // the showing picture's own time
    MediaTime currentFrom;   // the source time from which it shows: its own, or earlier for a first picture
    // When the picture showing ends, where that is known; what a converted picture is cached for.
    MediaTime currentUntil = MediaTime::invalid();
    // When the picture after the one showing starts; the reader holds it unconverted until it shows.
    MediaTime upcoming = MediaTime::invalid();
    bool ended = false;

    bool showing() const { return current || decoded; }
};

VideoRenderer::VideoRenderer(std::shared_ptr<const Composition> composition,
                             std::shared_ptr<const VideoComposition> videoComposition, VideoRendererOptions options)
    : composition_(std::move(composition)),
      videoComposition_(std::move(videoComposition)),
      options_(std::move(options)) {
    if (!options_.sources)
        options_.sources = MediaSources::standard();
}

VideoRenderer::~VideoRenderer() {
    // The decoders may serve the next renderer of the same files (a rebuilt preview).
    for (auto& [key, decoder] : decoders_) {
        if (decoder && decoder->reader)
            options_.sources->recycleVideo(std::get<1>(key), decoder->options, std::move(decoder->reader));
    }
}

void VideoRenderer::announceRecycling() const {
    std::lock_guard lock(openedMutex_);
    for (const auto& [path, options] : opened_)
        options_.sources->expectVideo(path, options);
}

void VideoRenderer::setVideoComposition(std::shared_ptr<const VideoComposition> videoComposition) {
    std::lock_guard lock(compositionMutex_);
    videoComposition_ = std::move(videoComposition);
}

std::shared_ptr<const VideoComposition> VideoRenderer::videoComposition() const {
    std::lock_guard lock(compositionMutex_);
    return videoComposition_;
}

Result<graphics::Frame> VideoRenderer::renderFrame(const MediaTime& time) {
    Result<SourceFrames> sources = gatherSources(time);
    if (!sources)
        return sources.error();
    return composite(std::move(*sources));
}

Result<SourceFrames> VideoRenderer::gatherSources(const MediaTime& time) {
    SourceFrames sources;
    sources.videoComposition = videoComposition();
    if (!sources.videoComposition)
        return Error{"There is no video composition to render."};
    sources.time = sources.videoComposition->frameTimeAt(time);
    sources.instruction = sources.videoComposition->instructionAt(sources.time);
    if (!sources.instruction)
        return sources;
    for (TrackId id : sources.instruction->sourceTrackIds()) {
        const CompositionTrack* track = composition_->track(id);
        if (!track || track->type != MediaType::Video)
            continue;
        const Segment* segment = track->segmentAt(sources.time);
        if (!segment)
            continue;
        const bool alone = options_.keepsPlainPictures && drawsAlone(sources, id);
        Result<graphics::Frame> frame = frameFor(*track, *segment, sources.time, alone ? &sources : nullptr);
        if (!frame)
            return frame.error();
        if (const media::AffineTransform placement = placementFor(*track, *segment); !placement.isIdentity())
            sources.placements[id] = placement;
        if (sources.plainPicture) {
            sources.opaqueTracks.push_back(id);
            continue;
        }
        if (!*frame)
            continue;
        sources.frames.emplace(id, std::move(frame.value()));
        if (decodesOpaque(*track, *segment))
            sources.opaqueTracks.push_back(id);
    }
    return sources;
}

bool VideoRenderer::drawsAlone(const SourceFrames& sources, TrackId track) const {
    const VideoComposition& video = *sources.videoComposition;
    if (video.hasCustomCompositor() || video.filterHandler || video.overlay)
        return false;
    const VideoInstruction& instruction = *sources.instruction;
    if (instruction.layers.size() != 1 || instruction.sourceTrackIds().size() != 1)
        return false;
    const LayerInstruction& layer = instruction.layers.front();
    return layer.trackId() == track && layer.opacityAt(sources.time) >= 1.0f && !layer.frame();
}

bool VideoRenderer::fillsOutput(const Decoder& decoder, const SourceFrames& sources) const {
    if (!decoder.decoded || !decoder.decoded.convertsToEncodedColours() || !decoder.reader->opaque())
        return false;
    // The picture is drawn at the reader's output size: only a plain scale of that onto the whole
    // output leaves nothing of the frame but the picture.
    const media::PixelSize size = decoder.decoded.size();
    if (!(size == decoder.reader->outputSize()))
        return false;
    const media::PixelSize output = sources.videoComposition->renderSize;
    const media::AffineTransform t =
        placementFor(*composition_->track(sources.instruction->layers.front().trackId()), decoder.segment)
            .then(sources.instruction->layers.front().transformAt(sources.time));
    constexpr double kWithinAPixel = 1e-3;
    return t.b == 0 && t.c == 0 && t.tx == 0 && t.ty == 0 &&
           std::abs(t.a * size.width - output.width) < kWithinAPixel &&
           std::abs(t.d * size.height - output.height) < kWithinAPixel;
}

bool VideoRenderer::decodesOpaque(const CompositionTrack& track, const Segment& segment) const {
    const auto found = decoders_.find(std::make_tuple(track.id, segment.sourcePath, segment.sourceTrack));
    return found != decoders_.end() && found->second && found->second->reader && found->second->reader->opaque();
}

graphics::Frame VideoRenderer::baseFrame(SourceFrames& sources, int width, int height, bool& drawn) const {
    drawn = false;
    const auto& layers = sources.instruction->layers;
    // The bottom layer is the last one that has a frame.
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        const auto found = sources.frames.find(layer->trackId());
        if (found == sources.frames.end())
            continue;
        graphics::Frame& frame = found->second;
        if (frame.width() == width && frame.height() == height && sources.isOpaque(layer->trackId()) &&
            layer->opacityAt(sources.time) >= 1.0f &&
            isIdentity(sources.placementOf(layer->trackId()).then(layer->transformAt(sources.time))) &&
            !layer->frame()) {
            drawn = true;
            return std::move(frame);
        }
        break;
    }
    return blackFrame(width, height);
}

graphics::Frame VideoRenderer::blackFrame(int width, int height) const {
    graphics::Frame output;
    {
        std::lock_guard lock(poolMutex_);
        if (!pool_ || pool_->width() != width || pool_->height() != height)
            pool_ = options_.sources->outputPool(width, height);
        output = pool_->acquire();
    }
    output.fill(kOpaqueBlack);
    return output;
}

Result<graphics::Frame> VideoRenderer::composite(SourceFrames sources) const {
    if (sources.plainPicture)
        return Error{"A picture kept as decoded is written as it is, not composited."};
    const VideoComposition& video = *sources.videoComposition;
    const int width = std::max(1, video.renderSize.width), height = std::max(1, video.renderSize.height);
    graphics::Frame output;
    if (sources.instruction && video.hasCustomCompositor()) {
        CompositorRequest request{
            sources.instruction, sources.time, {width, height}, sources.frames, sources.placements};
        Result<graphics::Frame> rendered = video.customCompositor.render(request);
        if (!rendered)
            return rendered.error();
        output = std::move(rendered.value());
    }
    if (!output && sources.instruction && !video.hasCustomCompositor()) {
        // The bottom layer may be the frame itself; a layer drawn over it then copies it first.
        bool bottomDrawn = false;
        output = baseFrame(sources, width, height, bottomDrawn);
        const auto& layers = sources.instruction->layers;
        for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
            auto found = sources.frames.find(layer->trackId());
            if (found == sources.frames.end())
                continue;
            if (bottomDrawn) {
                bottomDrawn = false;
                continue;
            }
            drawLayer(output, found->second, *layer, sources.time, sources.placementOf(layer->trackId()));
        }
    }
    if (!output)
        output = blackFrame(width, height);
    if (video.filterHandler) {
        // Handed over whole, so that a filter drawing in place needs no copy of a frame held here too.
        output = video.filterHandler(std::move(output), sources.time);
        if (!output)
            return Error{"The frame's effects gave no picture."};
    }
    if (options_.applyOverlay && video.overlay)
        video.overlay(output, sources.time);
    // A compositor or filter may hand back a frame it shares (a source frame the decoder still
    // holds, a frame already shown): stamp a copy rather than retime someone else's frame.
    if (output.presentationTime() != sources.time) {
        output.makeWritable();
        output.setPresentationTime(sources.time);
    }
    return output;
}

Result<graphics::Frame> VideoRenderer::frameFor(const CompositionTrack& track, const Segment& segment,
                                                const MediaTime& time, SourceFrames* plainInto) {
    const MediaTime sourceTime = segment.sourceTime(time);
    if (const graphics::Frame* hit = cached(segment.sourcePath, segment.sourceTrack, sourceTime))
        return *hit;

    auto key = std::make_tuple(track.id, segment.sourcePath, segment.sourceTrack);
    auto& slot = decoders_[key];
    if (!slot) {
        const media::VideoReaderOptions readerOptions =
            rendererReaderOptions(segment.sourceTrack, options_.decoderThreads);
        auto opened = options_.sources->openVideo(segment.sourcePath, readerOptions);
        ++opens_;
        if (!opened) {
            decoders_.erase(key);
            return Error{std::string("Could not open the video of ") + segment.sourcePath + ": " +
                         media::errorText(opened.error())};
        }
        slot = std::make_unique<Decoder>();
        slot->reader = std::move(opened.value());
        shapes_.try_emplace({segment.sourcePath, segment.sourceTrack}, slot->reader->naturalSize(),
                            slot->reader->preferredTransform());
        slot->options = readerOptions;
        std::lock_guard lock(openedMutex_);
        opened_.emplace_back(segment.sourcePath, readerOptions);
    }
    Decoder& decoder = *slot;
    if (auto failed = showAt(decoder, segment, sourceTime))
        return *failed;
    if (!decoder.showing())
        return graphics::Frame{};
    if (plainInto && fillsOutput(decoder, *plainInto)) {
        plainInto->plainPicture = decoder.decoded;
        return graphics::Frame{};
    }
    if (!decoder.current) {
        auto converted = decoder.reader->convert(decoder.decoded);
        if (!converted)
            return decodeError(decoder, converted.error());
        decoder.current = std::move(converted.value());
        decoder.decoded = {};
    }
    if (decoder.currentUntil.isValid())
        remember(segment.sourcePath, segment.sourceTrack, decoder.currentFrom, decoder.currentUntil, decoder.current);
    return decoder.current;
}

std::optional<Error> VideoRenderer::showAt(Decoder& decoder, const Segment& segment, const MediaTime& sourceTime) {
    // Backwards, into another segment or from nothing: position the reader. Forwards: step on to
    // the picture decoded next while the time falls on it, else let the reader get there, which
    // reads on without converting the pictures in between, or seeks past a key frame. Before the
    // file's first picture (only that one waits with nothing shown) the track has no frame.
    const bool beforeFirst = !decoder.showing() && decoder.upcoming.isValid();
    const bool reposition = !decoder.positioned || !(decoder.segment == segment) ||
                            (!decoder.showing() && !beforeFirst) ||
                            (decoder.showing() && sourceTime < decoder.currentFrom);
    if (reposition) {
        decoder.segment = segment;
        decoder.positioned = true;
        return moveTo(decoder, sourceTime);
    }
    for (;;) {
        if (!decoder.upcoming.isValid() && !decoder.ended) {
            if (auto failed = learnUpcoming(decoder))
                return failed;
        }
        if (!decoder.upcoming.isValid() || decoder.upcoming > sourceTime)
            break;
        // Past the picture after the next one, at the pace the pictures come: a jump.
        if (decoder.showing()) {
            const MediaTime step = decoder.upcoming - decoder.currentStart;
            if (sourceTime >= decoder.upcoming + step)
                return moveTo(decoder, sourceTime);
        }
        if (auto failed = takeNext(decoder))
            return failed;
        decoder.currentFrom = decoder.currentStart;
        decoder.upcoming = MediaTime::invalid();
    }
    decoder.currentUntil = decoder.upcoming;
    return std::nullopt;
}

std::optional<Error> VideoRenderer::takeNext(Decoder& decoder) const {
    // The picture shown so far goes back to its pool, or its decoder, before the next is taken,
    // unless others still hold it. The next stays as decoded until a frame needs it converted.
    decoder.current = {};
    decoder.decoded = {};
    auto next = decoder.reader->nextPicture();
    if (!next)
        return decodeError(decoder, next.error());
    decoder.decoded = std::move(next.value());
    decoder.currentStart = decoder.decoded.presentationTime();
    return std::nullopt;
}

std::optional<Error> VideoRenderer::learnUpcoming(Decoder& decoder) {
    auto next = decoder.reader->nextTime();
    if (next)
        decoder.upcoming = next.value();
    else if (next.error() == media::MediaError::EndOfStream)
        decoder.ended = true;
    else
        return decodeError(decoder, next.error());
    return std::nullopt;
}

Error VideoRenderer::decodeError(const Decoder& decoder, media::MediaError error) {
    return Error{std::string("Could not decode ") + decoder.segment.sourcePath + ": " + media::errorText(error)};
}

std::optional<Error> VideoRenderer::moveTo(Decoder& decoder, const MediaTime& sourceTime) {
    const std::string& path = decoder.segment.sourcePath;
    decoder.current = {};
    decoder.decoded = {};
    decoder.currentUntil = MediaTime::invalid();
    decoder.upcoming = MediaTime::invalid();
    decoder.ended = false;
    if (media::MediaError error = decoder.reader->seek(sourceTime); error != media::MediaError::None)
        return Error{std::string("Could not seek in ") + path + ": " + media::errorText(error)};
    // The picture after it is left for the next call: the one asked for shows sooner.
    if (auto failed = learnUpcoming(decoder))
        return failed;
    if (decoder.ended)
        return std::nullopt;
    // A time before the file's first picture: that picture shows when it starts right after the
    // file; else nothing shows yet, and that picture, still unconverted, comes next.
    const MediaTime length = decoder.reader->constantFrameDuration();
    const MediaTime start = std::exchange(decoder.upcoming, MediaTime::invalid());
    decoder.currentFrom = start;
    if (start > sourceTime) {
        if (!coversTheStart(start, length)) {
            decoder.upcoming = start;
            return std::nullopt;
        }
        decoder.currentFrom = minTime(sourceTime, MediaTime::zero());
    }
    if (auto failed = takeNext(decoder))
        return failed;
    // At a constant frame rate the picture's end is known without decoding the next one.
    if (length.isValid())
        decoder.currentUntil = start + length;
    return std::nullopt;
}

media::AffineTransform VideoRenderer::placementFor(const CompositionTrack& track, const Segment& segment) const {
    const auto found = shapes_.find({segment.sourcePath, segment.sourceTrack});
    if (found == shapes_.end())
        return {};
    return clipPlacement(track, found->second.first, found->second.second);
}

const graphics::Frame* VideoRenderer::cached(const std::string& path, int stream, const MediaTime& sourceTime) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->stream == stream && sourceTime >= it->start && sourceTime < it->end && it->path == path) {
            cache_.splice(cache_.begin(), cache_, it);
            return &cache_.front().frame;
        }
    }
    return nullptr;
}

void VideoRenderer::remember(const std::string& path, int stream, const MediaTime& start, const MediaTime& end,
                             const graphics::Frame& frame) {
    if (options_.cachedFrames <= 0)
        return;
    if (!cache_.empty() && cache_.front().stream == stream && cache_.front().start == start &&
        cache_.front().path == path)
        return;
    cache_.push_front({path, stream, start, end, frame});
    while (static_cast<int>(cache_.size()) > options_.cachedFrames)
        cache_.pop_back();
}

}  // namespace glimra::composition
