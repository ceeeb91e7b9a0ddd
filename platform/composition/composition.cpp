/*
 * Holds the tracks of a composition and edits their segments. Each edit through insertTimeRange
 * leaves a track's segments sorted by target start and free of overlap; the lookup by time and the
 * track's end rely on that order. Inserting overwrites what lies at the target time and shifts
 * nothing. A separate helper computes how a clip of another size or orientation is fitted into its
 * track's picture.
 */
#include "platform/composition/composition.h"

#include <algorithm>

namespace glimra::composition {

const Segment* CompositionTrack::segmentAt(const MediaTime& time) const {
    // The last segment starting at or before the time.
    auto it = std::upper_bound(segments.begin(), segments.end(), time,
                               [](const MediaTime& t, const Segment& s) { return t < s.targetStart; });
    // No segment starts early enough. Otherwise the one before is the only candidate, and the time
    // may still lie in the gap behind it: with segments at 0 to 2 s and 5 to 8 s, 3 s picks the
    // first and gives null.
    if (it == segments.begin())
        return nullptr;
    --it;
    return it->targetRange().contains(time) ? &*it : nullptr;
}

MediaTime CompositionTrack::end() const {
    // The last segment also ends last, because segments are sorted and do not overlap.
    return segments.empty() ? MediaTime::zero() : segments.back().targetRange().end();
}

media::AffineTransform clipPlacement(const CompositionTrack& track, media::PixelSize clipSize,
                                     const media::AffineTransform& clipTransform) {
    if (track.naturalSize.isEmpty() || clipSize.isEmpty() ||
        (clipSize == track.naturalSize && clipTransform == track.preferredTransform))
        return {};
    media::AffineTransform back;
    if (!track.preferredTransform.invert(back))
        return {};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    clipTransform.bounds(clipSize, minX, minY, maxX, maxY);
    // Saved now, because the next bounds call reuses the same four variables for the track.
    const double clipLeft = minX, clipTop = minY, clipWidth = maxX - minX, clipHeight = maxY - minY;
    track.preferredTransform.bounds(track.naturalSize, minX, minY, maxX, maxY);
    const double trackWidth = maxX - minX, trackHeight = maxY - minY;
    // Written as a negated comparison so that NaN is turned away along with zero, before the
    // divisions.
    if (!(clipWidth > 0) || !(clipHeight > 0) || !(trackWidth > 0) || !(trackHeight > 0))
        return {};
    // The smaller ratio keeps the whole clip visible. An upright 1080x1920 clip in a 1920x1080
    // track gets min(1.78, 0.5625) = 0.5625, becomes 607.5 wide and is moved 656.25 to the right,
    // which centres it.
    const double scale = std::min(trackWidth / clipWidth, trackHeight / clipHeight);
    const media::AffineTransform fit{scale,
                                     0,
                                     0,
                                     scale,
                                     minX - scale * clipLeft + (trackWidth - scale * clipWidth) / 2,
                                     minY - scale * clipTop + (trackHeight - scale * clipHeight) / 2};
    // The clip is turned upright, fitted, then taken back through the inverse of the track's
    // transform, so that applying the track's own transform afterwards gives the fitted picture.
    return clipTransform.then(fit).then(back);
}

std::optional<TrackId> Composition::addTrack(MediaType type, TrackId preferredId) {
    if (preferredId < 0)
        return std::nullopt;
    if (preferredId == kInvalidTrackId) {
        // One above the highest ID in use: with tracks 1 and 4 the next is 5. Once 4 is removed,
        // the next is 2, so an ID can come back.
        TrackId highest = 0;
        for (const auto& t : tracks_)
            highest = std::max(highest, t.id);
        preferredId = highest + 1;
    } else if (track(preferredId)) {
        return std::nullopt;
    }
    CompositionTrack added;
    added.id = preferredId;
    added.type = type;
    tracks_.push_back(std::move(added));
    return preferredId;
}

bool Composition::removeTrack(TrackId id) {
    return std::erase_if(tracks_, [id](const CompositionTrack& t) { return t.id == id; }) > 0;
}

// The pointer leads into tracks_, so do not keep it across adding or removing tracks.
CompositionTrack* Composition::track(TrackId id) {
    for (auto& t : tracks_)
        if (t.id == id)
            return &t;
    return nullptr;
}

const CompositionTrack* Composition::track(TrackId id) const {
    return const_cast<Composition*>(this)->track(id);
}

std::vector<const CompositionTrack*> Composition::tracksOfType(MediaType type) const {
    std::vector<const CompositionTrack*> found;
    for (const auto& t : tracks_)
        if (t.type == type)
            found.push_back(&t);
    return found;
}

// All checks come before the first change, so an error leaves the track as it was.
Status Composition::insertTimeRange(TrackId id, const std::string& sourcePath, int sourceTrack,
                                    const MediaTimeRange& sourceRange, const MediaTime& at) {
    CompositionTrack* target = track(id);
    if (!target)
        return Error{"There is no track " + std::to_string(id) + " in the composition."};
    if (sourceRange.isEmpty() || sourceRange.start.isNegative())
        return Error{"The source range is empty or invalid."};
    if (!at.isValid() || at.isNegative())
        return Error{"The insertion time is invalid."};
    if (sourcePath.empty())
        return Error{"The source file is missing."};

    Segment inserted{sourcePath, sourceTrack, sourceRange, at};
    const MediaTime start = at;
    const MediaTime end = inserted.targetRange().end();

    // Cut what lies under the new segment; pieces on either side keep their place.
    std::vector<Segment> kept;
    // Room for the new segment and for one more piece, as at most one existing segment can stick
    // out on both sides.
    kept.reserve(target->segments.size() + 2);
    for (const Segment& s : target->segments) {
        const MediaTime sStart = s.targetStart;
        const MediaTime sEnd = s.targetRange().end();
        if (sEnd <= start || sStart >= end) {
            kept.push_back(s);
            continue;
        }
        // Both pieces can come from one segment. Inserting 2 s at 4 s into a segment that covers 0
        // to 10 s leaves a head of 0 to 4 s and a tail of 6 to 10 s, whose source start moves on
        // by 6 s.
        if (sStart < start) {
            Segment head = s;
            head.sourceRange.duration = start - sStart;
            kept.push_back(head);
        }
        if (sEnd > end) {
            Segment tail = s;
            tail.targetStart = end;
            tail.sourceRange.start = s.sourceTime(end);
            tail.sourceRange.duration = sEnd - end;
            kept.push_back(tail);
        }
    }
    kept.push_back(std::move(inserted));
    std::sort(kept.begin(), kept.end(),
              [](const Segment& a, const Segment& b) { return a.targetStart < b.targetStart; });
    target->segments = std::move(kept);
    return {};
}

MediaTime Composition::duration() const {
    MediaTime longest = MediaTime::zero();
    // Tracks of every type count; without tracks the duration is zero.
    for (const auto& t : tracks_)
        longest = maxTime(longest, t.end());
    return longest;
}

}  // namespace glimra::composition
