#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/timeline_project.h"

// Which lanes the timeline stacks, top to bottom, with their heights, and the version that tells
// when the lanes must be rebuilt. Plain functions; thread: any.
namespace glimra::timeline_view {

enum class LaneKind {
    filters,            // effect segments of type filter
    effects,            // every other effect segment
    autoZoom,           // zoom keyframes while the automatic zoom is on
    layoutTransitions,  // layout transitions
    cameraSize,         // side-by-side ratio keyframes while their automation is on
    pictureInPicture,   // picture-in-picture segments, whether or not the overlay is on
    clips,              // one track's clips
    audio,              // always
    ruler,              // always
};

struct LaneSpec {
    LaneKind kind = LaneKind::audio;
    double height = 0;
    std::optional<Uuid> trackId;  // clip lanes only
    bool operator==(const LaneSpec&) const = default;
};

inline constexpr double kPrimaryTrackHeight = 60;
inline constexpr double kOverlayTrackHeight = 40;
inline constexpr double kAudioTrackHeight = 44;
inline constexpr double kRulerHeight = 30;
inline constexpr double kOverviewBarHeight = 14;
// The strip along the timeline's top that holds the playhead's time label; the lanes start under
// it, so the label never lies over a lane's name or a clip's label.
inline constexpr double kPlayheadLabelStripHeight = 18;

// The lanes in stacking order: the overlay lanes that have something to show, a clip lane for each
// track that is not primary, then one for the first primary track, the audio lane and the ruler.
std::vector<LaneSpec> laneList(const model::TimelineProject& project);

// The effect segments each effect lane shows, in project order.
std::vector<model::EffectSegment> filterSegments(const model::TimelineProject& project);
std::vector<model::EffectSegment> nonFilterSegments(const model::TimelineProject& project);

struct Selections {
    std::optional<Uuid> clip;
    std::optional<Uuid> pipSegment;
    std::optional<Uuid> effectSegment;
    std::optional<Uuid> layoutTransition;
};

// A hash of everything a lane draws from the project, the selections, the zoom level and the
// width; the playhead is not part of it.
uint64_t contentVersion(const model::TimelineProject& project, const Selections& selections, double zoomLevel,
                        double viewWidth);

}  // namespace glimra::timeline_view
