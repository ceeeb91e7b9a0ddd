#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"
#include "platform/media/media_types.h"

namespace glimra::composition {

using TrackId = int32_t;
inline constexpr TrackId kInvalidTrackId = 0;

enum class MediaType { Video, Audio };

// A span of one track of a source file placed on the composition's timeline. The source range
// plays at normal speed, so it occupies [targetStart, targetStart + sourceRange.duration).
struct Segment {
    std::string sourcePath;
    int sourceTrack = -1;  // the stream index inside the source file (-1: its first track of the kind)
    MediaTimeRange sourceRange;
    MediaTime targetStart = MediaTime::zero();

    MediaTimeRange targetRange() const { return {targetStart, sourceRange.duration}; }
    // The source time shown at a target time inside targetRange().
    MediaTime sourceTime(const MediaTime& target) const { return sourceRange.start + (target - targetStart); }
    bool operator==(const Segment&) const = default;
};

struct CompositionTrack {
    TrackId id = kInvalidTrackId;
    MediaType type = MediaType::Video;
    media::PixelSize naturalSize;
    media::AffineTransform preferredTransform;
    // Sorted by target start and never overlapping; time not covered by a segment is black and silent.
    std::vector<Segment> segments;

    // The segment playing at a time, or null in a gap.
    const Segment* segmentAt(const MediaTime& time) const;
    // The end of the last segment (zero for an empty track).
    MediaTime end() const;
};

// Where a clip's pictures lie in its track's pixels, for a clip whose pictures are `clipSize` as
// stored and shown as `clipTransform` says (its pixels' shape and its turn): shown, fitted into the
// track's shown size with their shape kept and centred, and carried back into the track's stored
// pixels, so that a layer placing the track places every clip on it. The identity for a clip shown
// as the track is, and where the track or the clip states no size or a transform that cannot be
// inverted.
media::AffineTransform clipPlacement(const CompositionTrack& track, media::PixelSize clipSize,
                                     const media::AffineTransform& clipTransform);

// Tracks of media segments on one timeline. A plain value: copy it to hand a snapshot to a
// renderer or a player while the original keeps being edited.
class Composition {
public:
    // Adds an empty track. preferredId 0 assigns the next free id; a preferred id that is taken or
    // negative is refused (nullopt).
    std::optional<TrackId> addTrack(MediaType type, TrackId preferredId = kInvalidTrackId);
    bool removeTrack(TrackId id);

    CompositionTrack* track(TrackId id);
    const CompositionTrack* track(TrackId id) const;
    const std::vector<CompositionTrack>& tracks() const { return tracks_; }
    std::vector<const CompositionTrack*> tracksOfType(MediaType type) const;

    // Places sourceRange of the source track at an absolute time. Media already there is replaced
    // for the inserted span (cut or split); nothing after it moves.
    Status insertTimeRange(TrackId id, const std::string& sourcePath, int sourceTrack,
                           const MediaTimeRange& sourceRange, const MediaTime& at);

    // The end of the longest track.
    MediaTime duration() const;

private:
    std::vector<CompositionTrack> tracks_;
};

}  // namespace glimra::composition
