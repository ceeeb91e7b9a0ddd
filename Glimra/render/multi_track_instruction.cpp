/*
 * Works out which tracks a segment needs and how its layers stand at a given time. Without a
 * transition the stored layers are returned as they are. With one, time becomes linear progress
 * and then eased progress, start and end layers are paired by track ID, and each pair is blended
 * into one layer. The track list is filled at construction from the start layers alone, so it has
 * to be updated once the end layers are set.
 */
#include "Glimra/render/multi_track_instruction.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace glimra::render {
namespace {

using TrackLayer = GlimraMultiTrackInstruction::TrackLayer;

// The tracks of the layers whose rectangle is not empty, in order.
std::vector<composition::TrackId> visibleTracks(const std::vector<TrackLayer>& layers) {
    std::vector<composition::TrackId> ids;
    for (const TrackLayer& layer : layers) {
        if (layer.targetRect.size.width > 0 && layer.targetRect.size.height > 0)
            ids.push_back(layer.trackID);
    }
    return ids;
}

// The linear progress through the segment: 0 before it, 1 from its end on and for a segment with
// no duration or a ratio that is not a number.
double progressAt(const MediaTimeRange& range, const MediaTime& time) {
    const double elapsed = (time - range.start).seconds();
    const double duration = range.duration.seconds();
    // A segment from 2 s to 4 s gives 0.25 at 2.5 s. The comparisons are written so that NaN fails
    // them and falls through to 1, the finished layout.
    if (duration > 0) {
        const double ratio = elapsed / duration;
        if (ratio < 1)
            return std::max(ratio, 0.0);
    }
    return 1.0;
}

// Two parabolas that meet at 0.5: progress 0.25 gives 0.125 and 0.75 gives 0.875.
double easeInOut(double p) {
    return p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) * (2 - 2 * p) / 2;
}

model::Rect shrunkAboutCentre(const model::Rect& rect) {
    const double width = rect.size.width * 0.75, height = rect.size.height * 0.75;
    const double cx = rect.origin.x + rect.size.width / 2, cy = rect.origin.y + rect.size.height / 2;
    return {{cx - width / 2, cy - height / 2}, {width, height}};
}

double mix(double from, double to, double e) {
    return from + e * (to - from);
}

model::Rect mixRect(const model::Rect& from, const model::Rect& to, double e) {
    return {{mix(from.origin.x, to.origin.x, e), mix(from.origin.y, to.origin.y, e)},
            {mix(from.size.width, to.size.width, e), mix(from.size.height, to.size.height, e)}};
}

// A side missing from one list: no rectangle, the other side's look.
TrackLayer absentLike(const TrackLayer& other) {
    // Copying the other side keeps its corner radius, transform and fit unchanged through the
    // blend; the empty rectangle is what tells morph that the track enters or leaves.
    TrackLayer layer = other;
    layer.targetRect = {};
    return layer;
}

TrackLayer morph(const TrackLayer& start, const TrackLayer& end, double p, double e) {
    // Standardized first, because isEmptyRect takes a negative side for empty.
    const model::Rect from = standardized(start.targetRect), to = standardized(end.targetRect);
    model::Rect rectAtStart = from, rectAtEnd = to;
    double fade = 1;
    if (isEmptyRect(from) && !isEmptyRect(to)) {
        // Entering at {100, 50, 400 x 200}, the layer starts at {150, 75, 300 x 150}; at e = 0.5
        // it is {125, 62.5, 350 x 175} with opacity 0.5.
        rectAtStart = shrunkAboutCentre(to);
        fade = e;
    } else if (!isEmptyRect(from) && isEmptyRect(to)) {
        rectAtEnd = shrunkAboutCentre(from);
        fade = 1 - e;
    }
    // What cannot be blended, such as the transform, the fit and the filter mark, switches at the
    // midpoint.
    const TrackLayer& look = p < 0.5 ? start : end;
    TrackLayer layer = look;
    layer.trackID = start.trackID;
    layer.targetRect = mixRect(rectAtStart, rectAtEnd, e);
    layer.cornerRadius = mix(start.cornerRadius, end.cornerRadius, e);
    layer.opacity = fade;
    return layer;
}

}  // namespace

model::Rect standardized(const model::Rect& rect) {
    model::Rect r = rect;
    if (r.size.width < 0) {
        // The origin moves while the width is still negative: x 10 with width -4 becomes x 6 with
        // width 4.
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

bool isEmptyRect(const model::Rect& rect) {
    // Negated comparisons make a NaN side count as empty.
    return !(rect.size.width > 0) || !(rect.size.height > 0);
}

GlimraMultiTrackInstruction::GlimraMultiTrackInstruction(MediaTimeRange range, std::vector<TrackLayer> layers,
                                                         model::Size size)
    : timeRange(range), trackLayers(std::move(layers)), renderSize(size) {
    requiredSourceTrackIDs = visibleTracks(trackLayers);
}

void GlimraMultiTrackInstruction::updateRequiredSourceTrackIDs() {
    if (!transitionToLayers)
        return;
    std::vector<composition::TrackId> ids = requiredSourceTrackIDs.value_or(std::vector<composition::TrackId>{});
    // A snapshot of the earlier list, so calling this again adds nothing new.
    const std::set<composition::TrackId> listed(ids.begin(), ids.end());
    bool added = false;
    for (const composition::TrackId id : visibleTracks(*transitionToLayers)) {
        if (listed.count(id))
            continue;
        ids.push_back(id);
        added = true;
    }
    if (added)
        requiredSourceTrackIDs = std::move(ids);
}

GlimraMultiTrackInstruction::EffectiveLayers GlimraMultiTrackInstruction::effectiveLayers(const MediaTime& time) const {
    if (!transitionToLayers)
        return {trackLayers, panelShadow, shadowStyle};
    const double p = progressAt(timeRange, time);
    const double e = easeInOut(p);

    // Keyed by track, so the last layer of a repeated track supplies the values.
    std::map<composition::TrackId, TrackLayer> starts, ends;
    for (const TrackLayer& layer : trackLayers)
        starts[layer.trackID] = layer;
    for (const TrackLayer& layer : *transitionToLayers)
        ends[layer.trackID] = layer;
    // Start layers come first in their order, then the entering tracks in theirs.
    std::vector<composition::TrackId> order;
    for (const TrackLayer& layer : trackLayers)
        order.push_back(layer.trackID);
    std::set<composition::TrackId> emitted;
    for (const TrackLayer& layer : *transitionToLayers) {
        if (!starts.count(layer.trackID) && emitted.insert(layer.trackID).second)
            order.push_back(layer.trackID);
    }

    EffectiveLayers result;
    // Eased and linear progress cross 0.5 together, so the shadow switches at the same moment as
    // each layer's look.
    result.panelShadow = e < 0.5 ? panelShadow : transitionToPanelShadow;
    result.shadowStyle = e < 0.5 ? shadowStyle : transitionToShadowStyle;
    for (const composition::TrackId id : order) {
        const auto start = starts.find(id), end = ends.find(id);
        // Each ID in the order came from one of the two maps, so when one lookup fails the other
        // iterator is valid to read.
        const TrackLayer from = start != starts.end() ? start->second : absentLike(end->second);
        const TrackLayer to = end != ends.end() ? end->second : absentLike(start->second);
        TrackLayer layer = morph(from, to, p, e);
        layer.trackID = id;
        result.layers.push_back(layer);
    }
    return result;
}

}  // namespace glimra::render
