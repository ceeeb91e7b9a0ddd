#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/model/timeline_track.h"
#include "Glimra/timeline_view/core/timeline_scale.h"
#include "Glimra/timeline_view/core/waveform_data.h"

// The audio lane's rules: one block per clip that is heard (every clip of every track, but those
// whose sound file is known to have no sound) and touches the visible range, the block's length
// and width, its badge, the file and the part of it whose waveform it shows, and the reduction of
// a waveform's levels to the bars of a width. Thread: any.
namespace glimra::timeline_view {

inline constexpr double kAudioBlockMinimumWidth = 36;
inline constexpr double kAudioBadgeMinimumWidth = 84;
inline constexpr int kWaveformLevelsPerSecond = 100;

struct AudioLaneItem {
    model::TimelineClip clip;
    model::TrackType trackType = model::TrackType::primary;
    bool trackMuted = false;
    bool operator==(const AudioLaneItem&) const = default;
};

// Tracks in order, clips in stored order; a clip is kept when its stored times touch the closed range
// and its sound file (audioFilePath) is not among `silentFiles`, the files known to have no audio
// track. A muted track's clips are kept: the user silenced them, and its badge says so.
std::vector<AudioLaneItem> audioLaneItems(const std::vector<model::TimelineTrack>& tracks, const TimeRange& range,
                                          const std::set<std::string>& silentFiles = {});

// Seconds between the clip's clamped start and end (the end raised to the start), 0 ... 12 hours.
double audioBlockDuration(const model::TimelineClip& clip);
// "Muted", "Mic" or the track type's name; the badge is shown only on blocks wider than 84 points.
std::string_view audioBadgeLabel(const AudioLaneItem& item);
bool showsAudioBadge(double blockWidth);

// The file whose sound the clip plays: its separate audio source, else its picture's file.
std::string audioFilePath(const model::TimelineClip& clip);
// The part of that file the block shows: trimStart ... trimStart + duration.
TimeRange audioWaveformRange(const model::TimelineClip& clip, double duration);

// The levels of `data` between `range`'s bounds (both included), reduced to at most `width` bars:
// each bar the RMS of an equal bucket of levels, the tail after the last bucket dropped. Empty for
// data without levels, a duration that is not positive, a rate or bounds that are not finite, or a
// width below one point.
std::vector<float> visibleWaveformLevels(const WaveformData& data, const TimeRange& range, double width);

// Bars firstBar ... endBar - 1 of those visibleWaveformLevels gives (as many of them as there are),
// worked out for those alone, and how many bars there are in all.
struct WaveformBars {
    size_t count = 0;  // bars in all
    size_t first = 0;  // the index of levels[0]
    std::vector<float> levels;
};
WaveformBars visibleWaveformBars(const WaveformData& data, const TimeRange& range, double width, size_t firstBar,
                                 size_t endBar);

// The x and width of bar i of `count` in a canvas `width` wide: slots of width / count, each bar its
// slot less one point but at least one point wide.
struct BarSlot {
    double x = 0;
    double width = 0;
};
BarSlot waveformBarSlot(size_t index, size_t count, double width);

// The case name a failed load prints: "noAudioTrack", "readerFailed" or "openFailed".
const char* waveformErrorName(WaveformError::Code code);

}  // namespace glimra::timeline_view
