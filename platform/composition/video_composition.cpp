/*
 * Works out which instruction and tracks a moment of the timeline needs, and checks or builds the
 * plan that says so. For each frame the renderer first snaps the time to the frame grid, then
 * looks up the instruction there, then asks that instruction for its source tracks. The lookup is
 * a binary search that relies on instructions sorted by start, which validation confirms
 * beforehand. Nothing here keeps state between calls, and validation stops at the first broken
 * rule, returning its reason.
 */
#include "platform/composition/video_composition.h"

#include <algorithm>
#include <cmath>

namespace glimra::composition {

// Under a quarter turn without scaling, a 100 by 50 rectangle in render pixels becomes 50 by 100
// in the track's pixels.
std::optional<LayerFrame> LayerFrame::inRenderPixels(double x, double y, double width, double height,
                                                     double cornerRadius, double borderWidth,
                                                     graphics::Color borderColor,
                                                     const media::AffineTransform& placed) {
    // Render pixels back to the track's own.
    media::AffineTransform back;
    if (!placed.invert(back))
        return std::nullopt;
    const double det = placed.a * placed.d - placed.b * placed.c;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    back.bounds(x, y, width, height, minX, minY, maxX, maxY);
    // The determinant is the factor by which areas grow, so its root is the factor for lengths. At
    // a uniform scale of 2 it is 4, and a radius of 10 render pixels becomes 5 track pixels.
    // Mirroring makes it negative, hence the absolute value.
    const double scale = std::sqrt(std::abs(det));
    return LayerFrame{minX, minY, maxX - minX, maxY - minY, cornerRadius / scale, borderWidth / scale, borderColor};
}

media::AffineTransform CompositorRequest::placementOf(TrackId track) const {
    const auto found = placements.find(track);
    return found == placements.end() ? media::AffineTransform{} : found->second;
}

// Layer tracks come first, in layer order. Two layers on one track yield a single id, so its frame
// is fetched once.
std::vector<TrackId> VideoInstruction::sourceTrackIds() const {
    std::vector<TrackId> ids;
    auto add = [&ids](TrackId id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    };
    for (const auto& layer : layers)
        add(layer.trackId());
    for (TrackId id : requiredTrackIds)
        add(id);
    return ids;
}

const VideoInstruction* VideoComposition::instructionAt(const MediaTime& time) const {
    auto it = std::upper_bound(instructions.begin(), instructions.end(), time,
                               [](const MediaTime& t, const VideoInstruction& i) { return t < i.timeRange.start; });
    // The search finds the first instruction starting after the time, so the candidate is the one
    // before it; at the very beginning there is none.
    if (it == instructions.begin())
        return nullptr;
    --it;
    return it->timeRange.contains(time) ? &*it : nullptr;
}

MediaTime frameStartOnGrid(const MediaTime& time, const MediaTime& frameDuration) {
    if (!frameDuration.isValid() || frameDuration.value <= 0 || !time.isValid())
        return time;
    // floor(time / frameDuration) in exact integer arithmetic.
    const __int128 numerator = static_cast<__int128>(time.value) * frameDuration.timescale;
    const __int128 denominator = static_cast<__int128>(frameDuration.value) * time.timescale;
    __int128 index = numerator / denominator;
    // Integer division rounds toward zero, but the grid needs rounding down. For -1/60 on a 1/30
    // grid, -30 / 60 gives 0 with a remainder, so the index becomes -1 and the frame starts at
    // -1/30.
    if (numerator % denominator != 0 && numerator < 0)
        --index;
    return {static_cast<int64_t>(index * frameDuration.value), frameDuration.timescale};
}

MediaTime VideoComposition::frameTimeAt(const MediaTime& time) const {
    return frameStartOnGrid(time, frameDuration);
}

namespace {

ValidationResult fail(std::string reason) {
    return {false, std::move(reason)};
}

std::string describe(const MediaTimeRange& range) {
    return "[" + range.start.description() + ", +" + range.duration.description() + ")";
}

}  // namespace

ValidationResult validate(const VideoComposition& video, const Composition& composition,
                          const MediaTimeRange& requested) {
    if (video.renderSize.isEmpty())
        return fail("The render size is not positive.");
    if (!video.frameDuration.isValid() || video.frameDuration.value <= 0)
        return fail("The frame duration is not positive.");
    if (video.instructions.empty())
        return fail("There are no instructions.");

    for (size_t i = 0; i < video.instructions.size(); ++i) {
        const VideoInstruction& instruction = video.instructions[i];
        const MediaTimeRange& range = instruction.timeRange;
        // An invalid range is not printed; the trailing space then separates the number from the
        // message.
        const std::string name = "Instruction " + std::to_string(i) + " " + (range.isValid() ? describe(range) : "");
        if (!range.isValid())
            return fail(name + "has an invalid time range.");
        if (range.duration.value <= 0)
            return fail(name + " has no duration.");
        if (i > 0) {
            const MediaTime previousEnd = video.instructions[i - 1].timeRange.end();
            if (range.start < previousEnd)
                return fail(name + " overlaps the one before it.");
            if (range.start > previousEnd)
                return fail(name + " leaves a gap after the one before it.");
        }
        for (TrackId id : instruction.sourceTrackIds()) {
            const CompositionTrack* track = composition.track(id);
            if (!track)
                return fail(name + " names track " + std::to_string(id) + ", which does not exist.");
            if (track->type != MediaType::Video)
                return fail(name + " names track " + std::to_string(id) + ", which is not a video track.");
        }
    }

    // The loop has ruled out gaps, so comparing the two outer ends proves coverage. An empty or
    // invalid requested range skips this check.
    if (requested.isValid() && !requested.isEmpty()) {
        const MediaTime first = video.instructions.front().timeRange.start;
        const MediaTime last = video.instructions.back().timeRange.end();
        if (first > requested.start || last < requested.end())
            return fail("The instructions cover " + describe(MediaTimeRange::fromStartEnd(first, last)) + " but " +
                        describe(requested) + " is needed.");
    }
    return {true, {}};
}

ValidationResult validate(const VideoComposition& video, const Composition& composition) {
    return validate(video, composition, {MediaTime::zero(), composition.duration()});
}

// Every video track gets a layer, the first on top. Width and height grow separately: 1920x1080
// and 1080x1920 tracks give 1920x1920.
VideoComposition makeDefaultVideoComposition(const Composition& composition, MediaTime frameDuration) {
    VideoComposition video;
    video.frameDuration = frameDuration;
    VideoInstruction instruction;
    instruction.timeRange = {MediaTime::zero(), composition.duration()};
    for (const CompositionTrack* track : composition.tracksOfType(MediaType::Video)) {
        const media::PixelSize display = track->preferredTransform.appliedTo(track->naturalSize);
        video.renderSize.width = std::max(video.renderSize.width, display.width);
        video.renderSize.height = std::max(video.renderSize.height, display.height);
        LayerInstruction layer(track->id);
        layer.setTransform(track->preferredTransform, MediaTime::zero());
        instruction.layers.push_back(std::move(layer));
    }
    // An empty composition gets no instruction, and validation rejects such a result.
    if (!instruction.timeRange.isEmpty())
        video.instructions.push_back(std::move(instruction));
    return video;
}

}  // namespace glimra::composition
