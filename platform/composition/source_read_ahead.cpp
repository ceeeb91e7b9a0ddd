#include "platform/composition/source_read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace glimra::composition {

struct SourceReadAhead::Reader {
    TrackId track = kInvalidTrackId;
    std::unique_ptr<VideoRenderer> renderer;  // used on the reader's thread only
    std::mutex mutex;
    std::condition_variable changed;  // an entry was queued or taken, or the read-ahead stops
    std::deque<Result<SourceFrames>> queue;
    int64_t queuedBytes = 0;  // of the pictures in the queue
    bool finished = false;    // nothing more will be queued
    std::thread thread;
};

SourceReadAhead::SourceReadAhead(const Composition& composition, std::shared_ptr<const VideoComposition> video,
                                 const MediaTime& firstFrame, const MediaTime& step, int64_t frameCount,
                                 Options options)
    : video_(std::move(video)),
      firstFrame_(firstFrame),
      step_(step),
      frameCount_(std::max<int64_t>(0, frameCount)),
      depth_(std::max<size_t>(1, options.depth)),
      byteLimit_(options.byteLimit) {
    VideoRendererOptions rendering;
    rendering.sources = options.sources ? options.sources : MediaSources::standard();
    // Time only moves forward here: nothing is shown twice, so nothing is kept for scrubbing.
    rendering.cachedFrames = 0;
    rendering.keepsPlainPictures = options.keepsPlainPictures;
    rendering.decoderThreads = options.decoderThreads;
    for (const CompositionTrack* track : composition.tracksOfType(MediaType::Video)) {
        // The reader's renderer sees its own track alone, so it decodes nothing else.
        auto own = std::make_shared<Composition>(composition);
        for (const CompositionTrack& other : composition.tracks()) {
            if (other.id != track->id)
                own->removeTrack(other.id);
        }
        auto reader = std::make_unique<Reader>();
        reader->track = track->id;
        reader->renderer = std::make_unique<VideoRenderer>(std::move(own), video_, rendering);
        readers_.push_back(std::move(reader));
    }
    for (auto& reader : readers_)
        reader->thread = std::thread([this, &reader = *reader] { read(reader); });
}

SourceReadAhead::~SourceReadAhead() {
    stop();
}

void SourceReadAhead::stop() {
    stopping_ = true;
    for (auto& reader : readers_) {
        { std::lock_guard lock(reader->mutex); }
        reader->changed.notify_all();
    }
    for (auto& reader : readers_) {
        if (reader->thread.joinable())
            reader->thread.join();
    }
}

// How far ahead of the frame it reads a reader looks for the next frame that draws its track.
constexpr MediaTime kPrepareAhead{2, 1};

bool SourceReadAhead::drawsTrack(TrackId track, int64_t index) const {
    const VideoInstruction* instruction = video_->instructionAt(video_->frameTimeAt(frameTime(index)));
    if (!instruction)
        return false;
    const std::vector<TrackId> tracks = instruction->sourceTrackIds();
    return std::find(tracks.begin(), tracks.end(), track) != tracks.end();
}

// When the reader's track is not drawn at `index` but is at a frame a little later, reads that
// frame's sources now and drops them: its decoder is then open and positioned there, and reading
// that frame again in turn costs nothing more. Returns the frame prepared, else `index`.
int64_t SourceReadAhead::prepareAhead(Reader& reader, int64_t index) {
    if (drawsTrack(reader.track, index))
        return index;
    const int64_t horizon =
        std::min(frameCount_, index + 1 + static_cast<int64_t>(kPrepareAhead.seconds() / step_.seconds()));
    for (int64_t later = index + 1; later < horizon && !stopping_; ++later) {
        if (drawsTrack(reader.track, later)) {
            // An error here is met again, and reported, when the frame is read in turn.
            (void)reader.renderer->gatherSources(frameTime(later));
            return later;
        }
    }
    return index;
}

namespace {

int64_t bytesOf(const Result<SourceFrames>& sources) {
    return sources.ok() ? sources->pictureBytes() : 0;
}

}  // namespace

// Pictures handed on as decoded hold their decoder's buffers and need no work before the writer
// copies them: one queued keeps the writer fed, while the next is decoded.
constexpr size_t kDecodedPictureDepth = 1;

// Waits until the queue has room for a frame of `nextBytes` besides what it holds (an empty queue
// always has), before the frame is decoded: a picture being decoded counts against the bound too.
// `plain` tells that the frame read last was a picture handed on as decoded. False when the
// read-ahead stops.
bool SourceReadAhead::waitForRoom(Reader& reader, int64_t nextBytes, bool plain) {
    const size_t depth = plain ? kDecodedPictureDepth : depth_;
    std::unique_lock lock(reader.mutex);
    reader.changed.wait(lock, [&] {
        return stopping_ || reader.queue.empty() ||
               (reader.queue.size() < depth && reader.queuedBytes + nextBytes <= byteLimit_);
    });
    return !stopping_;
}

void SourceReadAhead::read(Reader& reader) {
    int64_t prepared = -1;   // the frame whose picture was decoded ahead
    int64_t lastBytes = 0;   // of the frame read last, as the next one's likely size
    bool lastPlain = false;  // whether that frame was a picture handed on as decoded
    for (int64_t i = 0; i < frameCount_ && waitForRoom(reader, lastBytes, lastPlain); ++i) {
        if (i > prepared && video_ && step_ > MediaTime::zero())
            prepared = prepareAhead(reader, i);
        Result<SourceFrames> sources = reader.renderer->gatherSources(frameTime(i));
        const bool failed = !sources.ok();
        lastBytes = bytesOf(sources);
        lastPlain = sources.ok() && sources->plainPicture;
        std::lock_guard lock(reader.mutex);
        if (stopping_)
            break;
        reader.queuedBytes += lastBytes;
        reader.queue.push_back(std::move(sources));
        reader.changed.notify_all();
        if (failed)
            break;
    }
    std::lock_guard lock(reader.mutex);
    reader.finished = true;
    reader.changed.notify_all();
}

MediaTime SourceReadAhead::frameTime(int64_t index) const {
    return firstFrame_ + MediaTime{index * step_.value, step_.timescale};
}

Result<SourceFrames> SourceReadAhead::next() {
    if (!video_)
        return Error{"There is no video composition to render."};
    if (failed_ || taken_ >= frameCount_)
        return Error{"There are no more frames to read."};
    SourceFrames merged;
    merged.videoComposition = video_;
    merged.time = video_->frameTimeAt(frameTime(taken_++));
    merged.instruction = video_->instructionAt(merged.time);
    // Each reader's part of this frame, in track order; none from a reader that was stopped.
    std::vector<std::optional<Result<SourceFrames>>> parts(readers_.size());
    for (size_t r = 0; r < readers_.size(); ++r) {
        Reader& reader = *readers_[r];
        std::unique_lock lock(reader.mutex);
        reader.changed.wait(lock, [&] { return !reader.queue.empty() || reader.finished; });
        if (reader.queue.empty())
            continue;
        parts[r].emplace(std::move(reader.queue.front()));
        reader.queue.pop_front();
        reader.queuedBytes -= bytesOf(*parts[r]);
        reader.changed.notify_all();
    }
    // A renderer reads the tracks in the instruction's order and stops at the first that fails.
    if (merged.instruction) {
        for (TrackId track : merged.instruction->sourceTrackIds()) {
            for (size_t r = 0; r < readers_.size(); ++r) {
                if (readers_[r]->track == track && parts[r] && !parts[r]->ok()) {
                    failed_ = true;
                    return parts[r]->error();
                }
            }
        }
    }
    for (auto& part : parts) {
        if (!part || !part->ok()) {
            failed_ = true;
            return part ? part->error() : Error{"The reading of the sources was stopped."};
        }
        merged.frames.merge(part->value().frames);
        merged.placements.merge(part->value().placements);
        if (part->value().plainPicture)
            merged.plainPicture = part->value().plainPicture;
        const auto& opaque = part->value().opaqueTracks;
        merged.opaqueTracks.insert(merged.opaqueTracks.end(), opaque.begin(), opaque.end());
    }
    return merged;
}

}  // namespace glimra::composition
