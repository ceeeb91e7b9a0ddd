/*
 * Turns a row of clips that alternate between two tracks into a sequence of video instructions.
 * Each clip gets a plain span showing its own track; from the second clip on, an incoming
 * transition puts a two-layer ramp before that span, with the previous clip's track in front.
 * clipPictureEnds gives the matching picture lengths, so that an outgoing clip that meets the next
 * one still has a picture while the ramp runs. Both take the ramp length from
 * clipTransitionDuration and must see the clips in the same order, because position in the order
 * selects the track.
 */
#include "Glimra/preview/clip_transition_instructions.h"

#include <algorithm>

#include "Glimra/editor/track_queries.h"
#include "Glimra/model/timeline_time.h"
#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/instruction_tiling.h"
#include "Glimra/preview/track_placement.h"

namespace glimra::preview {

namespace {

using composition::CompositionTrack;
using composition::LayerInstruction;
using media::AffineTransform;
using model::TransitionType;

// Clips this close apart meet, as the timeline marks their transition.
constexpr double kClipsMeetWithin = 0.01;

// A track of the alternation with its fill transform, computed once.
struct FilledTrack {
    // Refers to the caller's track, so a FilledTrack must not outlive the build call.
    const CompositionTrack& track;
    AffineTransform fill;
};

AffineTransform shifted(const AffineTransform& t, double dx) {
    // The move is applied after t, so dx counts in canvas units whatever scale t has.
    return t.then({1, 0, 0, 1, dx, 0});
}

// A zoom by 1.5 about the canvas centre.
AffineTransform zoomedAboutCentre(const AffineTransform& t, model::Size render) {
    // The offset holds the centre still: on a 1920 wide canvas x = 960 scales to 1440, and
    // subtracting 480 gives 960 again.
    return t.then({1.5, 0, 0, 1.5, -0.25 * render.width, -0.25 * render.height});
}

// The previous clip's layer over the incoming clip's layer, ramped over [start, start + length). The
// incoming picture lies whole under the outgoing one as that fades: a crossfade mixes the two and
// never dips towards black.
std::vector<LayerInstruction> transitionLayers(TransitionType type, const FilledTrack& previous,
                                               const FilledTrack& incoming, const MediaTime& start,
                                               model::Size render) {
    const MediaTimeRange ramp{start, exportTime(clipTransitionDuration(type))};
    LayerInstruction out = placedLayer(previous.track.id, previous.fill, start);
    LayerInstruction in = placedLayer(incoming.track.id, incoming.fill, start);
    const double W = render.width;
    switch (type) {
        case TransitionType::crossfade:
            out.setOpacityRamp(1, 0, ramp);
            break;
        case TransitionType::slideLeft:
        case TransitionType::slideRight: {
            // Both pictures travel one canvas width in the same direction, so their edges stay
            // together. For slideLeft at width 1920 the outgoing one moves from 0 to -1920 and the
            // incoming one from 1920 to 0.
            const double away = type == TransitionType::slideLeft ? -W : W;
            out.setTransformRamp(previous.fill, shifted(previous.fill, away), ramp);
            in.setTransformRamp(shifted(incoming.fill, -away), incoming.fill, ramp);
            break;
        }
        // Only the outgoing picture grows and fades; the incoming one rests at its fill transform
        // beneath it.
        case TransitionType::zoom:
            out.setTransformRamp(previous.fill, zoomedAboutCentre(previous.fill, render), ramp);
            out.setOpacityRamp(1, 0, ramp);
            break;
        case TransitionType::cut:
            break;
    }
    return {std::move(out), std::move(in)};
}

}  // namespace

// Zero means that there is no ramp, and callers test for that before they read the transition
// type.
double clipTransitionDuration(std::optional<TransitionType> transition) {
    if (!transition)
        return 0;
    switch (*transition) {
        case TransitionType::cut:
            return 0;
        case TransitionType::crossfade:
            return 0.3;
        case TransitionType::slideLeft:
        case TransitionType::slideRight:
            return 0.25;
        case TransitionType::zoom:
            return 0.2;
    }
    return 0;
}

bool joinsClipsByTransitions(model::Arrangement arrangement, const std::vector<model::TimelineClip>& clips) {
    return arrangement == model::Arrangement::fullscreen && clips.size() >= 2 && editor::anyHasTransitionIn(clips);
}

std::vector<double> clipPictureEnds(const std::vector<model::TimelineClip>& sortedClips) {
    std::vector<double> ends;
    ends.reserve(sortedClips.size());
    for (size_t i = 0; i < sortedClips.size(); ++i) {
        const double end = sortedClips[i].effectiveEndTime();
        if (i + 1 == sortedClips.size()) {
            ends.push_back(end);
            continue;
        }
        const model::TimelineClip& next = sortedClips[i + 1];
        const double start = model::clampedTimelineTime(next.startTime);
        const double ramp = clipTransitionDuration(next.transitionIn);
        // The difference is signed, so overlapping clips meet as well, while a gap of 0.02 s does
        // not.
        const bool meets = start - end < kClipsMeetWithin;
        // With a clip ending at 5.0 and a crossfade starting there, the picture lasts to 5.3, or
        // to 5.1 if the next clip already ends at 5.1. The outer max keeps a clip that overlaps
        // further from being shortened.
        ends.push_back(ramp > 0 && meets ? std::max(end, std::min(start + ramp, next.effectiveEndTime())) : end);
    }
    return ends;
}

std::vector<composition::VideoInstruction> buildClipTransitionInstructions(
    const CompositionTrack& trackA, const CompositionTrack& trackB, const std::vector<model::TimelineClip>& clips,
    model::Size render, const MediaTime& duration) {
    std::vector<model::TimelineClip> sorted = clips;
    // The sort is stable because position decides the track: clips with equal starts keep their
    // given order and thus their tracks.
    std::stable_sort(sorted.begin(), sorted.end(), [](const model::TimelineClip& a, const model::TimelineClip& b) {
        return model::clampedTimelineTime(a.startTime) < model::clampedTimelineTime(b.startTime);
    });
    const FilledTrack tracks[2] = {{trackA, trackTransform(trackA, render)}, {trackB, trackTransform(trackB, render)}};
    InstructionTiling tiling(duration);
    for (size_t i = 0; i < sorted.size(); ++i) {
        const model::TimelineClip& clip = sorted[i];
        const FilledTrack& own = tracks[i % 2];
        const MediaTime start = exportTime(model::clampedTimelineTime(clip.startTime));
        const MediaTime end = exportTime(clip.effectiveEndTime());
        // The next clip cuts this one's plain span where it starts.
        const MediaTime plainEnd =
            i + 1 < sorted.size() ? minTime(end, exportTime(model::clampedTimelineTime(sorted[i + 1].startTime))) : end;
        MediaTime plainStart = start;
        // The first clip has no predecessor to ramp from, so its transition is ignored.
        const double length = i == 0 ? 0 : clipTransitionDuration(clip.transitionIn);
        if (length > 0) {
            plainStart = start + exportTime(length);
            composition::VideoInstruction span;
            // The other track is the previous clip's, since i + 1 and i - 1 have the same parity.
            // A length above zero also guarantees that transitionIn is set.
            span.layers = transitionLayers(*clip.transitionIn, tracks[(i + 1) % 2], own, start, render);
            // The span stops at the clip's own end: a 0.2 s clip starting at 5.0 with a 0.3 s
            // crossfade gets 5.0 to 5.2.
            tiling.append(start, minTime(plainStart, end), std::move(span));
        }
        composition::VideoInstruction plain;
        plain.layers = {placedLayer(own.track.id, own.fill, plainStart)};
        // In that short-clip case plainStart is 5.3 and plainEnd at most 5.2, so the tiling is
        // also handed reversed spans.
        tiling.append(plainStart, plainEnd, std::move(plain));
    }
    tiling.fillToEnd();
    return tiling.take();
}

}  // namespace glimra::preview
