#pragma once

#include <optional>
#include <vector>

#include "Glimra/model/cursor_event.h"
#include "Glimra/model/pip.h"
#include "Glimra/model/switch_point.h"
#include "Glimra/model/timeline_track.h"

// The arithmetic of the editor's media intake: how a start trim is limited by its file, how the
// files of a take or an import share one length, how switch points and cursor events of a take land
// on the timeline, how switch points become picture-in-picture segments, and how a replacement file
// is fitted under a clip.
//
// Thread: any (pure functions of values).
namespace glimra::editor {

// A start trim leaves at least this much of its file, seconds.
inline constexpr double kIntakeEndMargin = 0.05;
// A file whose length after its start trim is this or less is not used for a take, seconds; a take
// whose files are all that short untrimmed keeps the longest of them.
inline constexpr double kShortestUsableLength = 0.05;
// A replacement file may be this much shorter than the clip's place on the timeline, seconds.
inline constexpr double kReplacementFitTolerance = 0.01;
// Switch points this close or closer give no picture-in-picture segment between them, seconds.
inline constexpr double kShortestSwitchInterval = 0.5;

// The start trim a file of `duration` seconds allows: a negative or NaN trim counts as 0, and the
// trim leaves at least kIntakeEndMargin of the file (0 when the file is shorter than that).
double limitedStartTrim(double trim, double duration);

// A new visible, unmuted track at full volume holding the clips.
model::TimelineTrack makeIntakeTrack(model::TrackType type, std::vector<model::TimelineClip> clips);

// A new unlinked clip of a whole file placed from 0: it shows source time `trimStart` onwards, as
// long as the file allows.
model::TimelineClip makeIntakeClip(const model::Url& file, double duration, double trimStart);

// Gives every clip of the tracks the shortest played length C found among the first clips of the
// tracks (lengths of 0 take no part): each clip ends at its start plus the lesser of its own played
// length and C. Trims and source lengths stay. Nothing changes when no first clip has a length.
void fitToCommonLength(std::vector<model::TimelineTrack>& tracks);

// The take's switch points on the timeline: each time held within the take's 0 ... length and moved
// by the take's start.
void appendPlacedSwitchPoints(std::vector<model::SwitchPoint>& out, const std::vector<model::SwitchPoint>& points,
                              double takeStart, double takeLength);
// The take's cursor events that lie within its 0 ... length, moved by the take's start. Events past
// the take's end would land in the next take, so they are left out.
void appendPlacedCursorEvents(std::vector<model::CursorEvent>& out, const std::vector<model::CursorEvent>& events,
                              double takeStart, double takeLength);

// One segment for each interval between a switch point and the next one in list order (the last one
// runs to `projectDuration`) that is longer than kShortestSwitchInterval: the camera switched to is
// the main picture (toTrack 0 the primary camera, any other value the secondary), the other one
// small over it with `config`, scaling in and out.
std::vector<model::PiPSegment> pipSegmentsFromSwitchPoints(const std::vector<model::SwitchPoint>& points,
                                                           double projectDuration, const model::PiPConfig& config);

// The trims under which a file of `sourceDuration` seconds fills a timeline place of `slotLength`
// seconds, keeping the clip's current start trim as far as the file allows (a negative or NaN trim
// counts as 0). None when the file is shorter than the place by more than kReplacementFitTolerance.
struct ReplacementTrims {
    double trimStart = 0;
    double trimEnd = 0;
    bool operator==(const ReplacementTrims&) const = default;
};
std::optional<ReplacementTrims> fitReplacement(double slotLength, double sourceDuration, double currentTrimStart);

}  // namespace glimra::editor
