/*
 * Turns a list of layout transitions into one that plays without overlaps, and converts
 * transitions and camera-size keyframes to and from JSON. normalizedTransitions() works on copies
 * in three passes that build on each other: it repairs each segment alone, sorts by time, then
 * moves each start to or past the end of the one before. The JSON functions here clamp nothing
 * themselves, so callers that need playable values must normalise the list.
 */
#include "Glimra/model/layout_transition.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Glimra/model/hash_combine.h"
#include "Glimra/model/model_json.h"
#include "Glimra/model/timeline_time.h"

namespace glimra::model {
namespace {

// Seconds; a duration or a remaining stretch no longer than this counts as nothing.
constexpr double kEpsilon = 0.0001;
constexpr double kShortestTransition = 0.05;

double clampedRatio(double ratio) {
    return std::min(std::max(ratio, 0.2), 0.8);
}

// Step one: each segment on its own, brought inside 0 ... total.
LayoutTransitionSegment repaired(LayoutTransitionSegment segment, double total) {
    // An infinite time goes to the start of the project, not to its end.
    segment.time = std::isfinite(segment.time) ? std::min(std::max(segment.time, 0.0), total) : 0.0;
    const double wanted = std::isfinite(segment.duration) ? std::min(std::max(segment.duration, 0.0), total) : 0.6;
    // The room left is the outer limit, so the shortest duration cannot push a segment past the
    // end: in a 10 s project, a segment at 9.98 asking for 0.01 is raised to 0.05, then cut to
    // 0.02.
    segment.duration = std::min(std::max(total - segment.time, 0.0), std::max(wanted, kShortestTransition));
    segment.fromLayout.stackRatio = clampedRatio(segment.fromLayout.stackRatio);
    segment.toLayout.stackRatio = clampedRatio(segment.toLayout.stackRatio);
    return segment;
}

}  // namespace

double defaultDuration(LayoutTransitionStyle style) {
    switch (style) {
        case LayoutTransitionStyle::cardFlip:
        case LayoutTransitionStyle::depthPush:
            return 0.4;
        case LayoutTransitionStyle::cubeRotation:
        case LayoutTransitionStyle::slideUp:
        case LayoutTransitionStyle::circleReveal:
            return 0.5;
        case LayoutTransitionStyle::morph:
        case LayoutTransitionStyle::squeeze:
            return 0.6;
    }
    // Reached only by a value outside the enum. With no default label above, compilers can warn
    // when a new style is left out of the switch.
    return 0.6;
}

std::vector<LayoutTransitionSegment> normalizedTransitions(const std::vector<LayoutTransitionSegment>& segments,
                                                           double projectDuration) {
    // Comes before the clamp, which would turn an infinite duration into twelve hours.
    if (!std::isfinite(projectDuration))
        return {};
    const double total = std::min(std::max(projectDuration, 0.0), kMaxTimelineSeconds);
    if (total <= 0)
        return {};

    std::vector<LayoutTransitionSegment> entries;
    entries.reserve(segments.size());
    for (const LayoutTransitionSegment& segment : segments) {
        LayoutTransitionSegment copy = repaired(segment, total);
        // Drops what has no room: with a total of 10, a segment at 12 was moved to 10 and its
        // duration cut to 0.
        if (copy.duration > kEpsilon && copy.time < total - kEpsilon)
            entries.push_back(std::move(copy));
    }
    // Ties in time go by the ids' texts, whose upper-case hex digits keep the bytes' order. Stored
    // lists are mostly in order already, and then need no sorting (nor its buffer).
    const auto before = [](const LayoutTransitionSegment& a, const LayoutTransitionSegment& b) {
        // Compared exactly, without a tolerance, because the standard sort needs a strict weak
        // ordering. The repair has already replaced NaN times, which would break it too.
        if (a.time != b.time)
            return a.time < b.time;
        return a.id < b.id;
    };
    if (!std::is_sorted(entries.begin(), entries.end(), before))
        std::stable_sort(entries.begin(), entries.end(), before);

    // Laid one after the other in place: what is kept moves to the front.
    size_t kept = 0;
    // End of the last segment kept. In a 4 s project, segments at 1 lasting 2 and at 2 lasting 1.5
    // leave the first as it is, ending at 3; the second then starts at 3 and is shortened to 1.
    double cursor = 0;
    for (LayoutTransitionSegment& segment : entries) {
        segment.time = std::max(segment.time, cursor);
        const double remaining = std::max(total - segment.time, 0.0);
        // The cursor stays put when a segment is dropped, so a dropped one takes no time from
        // those after it.
        if (remaining <= kEpsilon)
            continue;
        segment.duration = std::min(remaining, segment.duration);
        if (segment.duration <= kEpsilon)
            continue;
        cursor = segment.time + segment.duration;
        // The write position never passes the segment being read, so no unread entry is
        // overwritten.
        entries[kept++] = segment;
    }
    entries.resize(kept);
    return entries;
}

json::Json toJson(const LayoutTransitionSegment& segment) {
    json::Json object = json::Json::object();
    object["id"] = toJson(segment.id);
    object["time"] = segment.time;
    object["duration"] = segment.duration;
    object["style"] = json::enumValue(segment.style);
    object["fromLayout"] = toJson(segment.fromLayout);
    object["toLayout"] = toJson(segment.toLayout);
    return object;
}

json::Json toJson(const SideBySideCameraSizeKeyframe& keyframe) {
    json::Json object = json::Json::object();
    object["id"] = toJson(keyframe.id);
    object["time"] = keyframe.time;
    object["ratio"] = keyframe.ratio;
    return object;
}

}  // namespace glimra::model

// Hashes the same three fields that the defaulted equality compares, so equal keyframes hash
// alike; a field added to the struct belongs here as well.
size_t std::hash<glimra::model::SideBySideCameraSizeKeyframe>::operator()(
    const glimra::model::SideBySideCameraSizeKeyframe& keyframe) const noexcept {
    size_t seed = 0;
    glimra::model::hashCombine(seed, keyframe.id);
    glimra::model::hashCombine(seed, keyframe.time);
    glimra::model::hashCombine(seed, keyframe.ratio);
    return seed;
}

namespace glimra::json {

// A missing duration is not filled in from defaultDuration(): the key is required like the others.
model::LayoutTransitionSegment JsonDecoder<model::LayoutTransitionSegment>::decode(const Json& value) {
    return {
        .id = requiredValue<Uuid>(value, "id"),
        .time = requiredValue<double>(value, "time"),
        .duration = requiredValue<double>(value, "duration"),
        .style = requiredValue<model::LayoutTransitionStyle>(value, "style"),
        .fromLayout = requiredValue<model::LayoutState>(value, "fromLayout"),
        .toLayout = requiredValue<model::LayoutState>(value, "toLayout"),
    };
}

// The ratio is passed on as read, without the 0.2 ... 0.8 limits that normalising applies to the
// stack ratios of transitions.
model::SideBySideCameraSizeKeyframe JsonDecoder<model::SideBySideCameraSizeKeyframe>::decode(const Json& value) {
    return {
        .id = requiredValue<Uuid>(value, "id"),
        .time = requiredValue<double>(value, "time"),
        .ratio = requiredValue<double>(value, "ratio"),
    };
}

}  // namespace glimra::json
