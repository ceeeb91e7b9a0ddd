/*
 * Works out what an audio lane shows: which clips get a block, the block's length, badge and sound
 * file, and the waveform bars that fill it. audioLaneItems chooses the clips; a duration such as
 * audioBlockDuration's gives audioWaveformRange the part of the file to show, and
 * visibleWaveformBars reduces the levels in that part to bars. The functions keep no state, so a
 * block's bars can be asked for in pieces and in any order.
 */
#include "Glimra/timeline_view/core/audio_lane_items.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Glimra/model/timeline_time.h"

namespace glimra::timeline_view {

namespace {

// Truncated toward zero, or nothing when that would not fit a 64-bit index.
std::optional<int64_t> indexOf(double value) {
    // The limit lies just below 2^63, about 9.22e18, beyond which the cast would be undefined.
    if (!std::isfinite(value) || std::abs(value) > 9e18)
        return std::nullopt;
    return static_cast<int64_t>(std::trunc(value));
}

}  // namespace

std::vector<AudioLaneItem> audioLaneItems(const std::vector<model::TimelineTrack>& tracks, const TimeRange& range,
                                          const std::set<std::string>& silentFiles) {
    std::vector<AudioLaneItem> items;
    for (const auto& track : tracks) {
        for (const auto& clip : track.clips) {
            // The time test comes first, so no path is built or looked up for clips outside the
            // range.
            if (range.overlaps(clip.startTime, clip.endTime) && !silentFiles.contains(audioFilePath(clip)))
                items.push_back({clip, track.type, track.isMuted});
        }
    }
    return items;
}

double audioBlockDuration(const model::TimelineClip& clip) {
    const double start = model::clampedTimelineTime(clip.startTime);
    const double end = std::max(model::clampedTimelineTime(clip.endTime), start);
    const double d = end - start;
    return std::isfinite(d) ? std::clamp(d, 0.0, model::kMaxTimelineSeconds) : 0.0;
}

std::string_view audioBadgeLabel(const AudioLaneItem& item) {
    // The order sets the priority: a muted track hides "Mic", and "Mic" hides the track type.
    if (item.trackMuted)
        return "Muted";
    if (item.clip.hasSeparateAudioSource())
        return "Mic";
    switch (item.trackType) {
        case model::TrackType::primary:
            return "Primary";
        case model::TrackType::secondary:
            return "Secondary";
        case model::TrackType::screen:
            return "Screen";
        case model::TrackType::audio:
            return "Audio";
        case model::TrackType::pip:
            return "PiP";
    }
    return "Primary";
}

bool showsAudioBadge(double blockWidth) {
    return blockWidth > kAudioBadgeMinimumWidth;
}

std::string audioFilePath(const model::TimelineClip& clip) {
    return clip.audioSourceURL ? clip.audioSourceURL->path() : clip.sourceURL.path();
}

TimeRange audioWaveformRange(const model::TimelineClip& clip, double duration) {
    const double start = model::clampedTimelineTime(clip.trimStart);
    return {start, start + duration};
}

std::vector<float> visibleWaveformLevels(const WaveformData& data, const TimeRange& range, double width) {
    // SIZE_MAX stands for "to the end"; visibleWaveformBars lowers it to the number of bars there
    // are.
    return visibleWaveformBars(data, range, width, 0, SIZE_MAX).levels;
}

WaveformBars visibleWaveformBars(const WaveformData& data, const TimeRange& range, double width, size_t firstBar,
                                 size_t endBar) {
    const int64_t n = data.samples.size();
    // The comparisons are negated so that a duration or width that is not a number is refused too.
    if (n == 0 || !(data.duration > 0) || !(width >= 1))
        return {};
    const double rate = static_cast<double>(n) / data.duration;
    const auto first = indexOf(range.lower * rate);
    const auto last = indexOf(range.upper * rate);
    // A range that starts before the file or past its last level gives no bars, and neither does
    // one whose two bounds fall on the same level.
    if (!first || !last || *first < 0 || *first >= n || *last <= *first)
        return {};
    // The level at the upper bound is included. With 1000 levels over 10 s, the range 2 to 4 s
    // gives first 200, last 400, end 401 and count 201.
    const int64_t end = std::min(n - 1, *last) + 1;
    const int64_t count = end - *first;
    // Limited before the cast, so an infinite width still gives a valid integer.
    const auto bars = static_cast<int64_t>(std::min(width, 1e9));
    // As many bars as levels when there are no more levels than points, else buckets of levels.
    const int64_t total = std::min(bars, count);
    // Whole-number division: 201 levels in a width of 50 give buckets of 4, so 200 levels are used
    // and the last is dropped. In a width of 300 each level gets its own bar, 201 in all.
    const int64_t bucket = bars >= count ? 1 : count / bars;
    const auto from = static_cast<int64_t>(std::min<size_t>(firstBar, static_cast<size_t>(total)));
    // Raised to `from`, so an endBar before firstBar gives no bars instead of a negative length.
    const int64_t to = std::max(from, static_cast<int64_t>(std::min<size_t>(endBar, static_cast<size_t>(total))));
    WaveformBars shown{static_cast<size_t>(total), static_cast<size_t>(from), {}};
    if (bucket == 1) {
        shown.levels = data.samples.slice(*first + from, *first + to);
        return shown;
    }
    shown.levels.reserve(static_cast<size_t>(to - from));
    for (int64_t i = from; i < to; ++i) {
        // Buckets are counted from the range's first level, not from the first bar asked for, so
        // bar i has the same value whichever piece it is requested in.
        const double sum = data.samples.sumOfSquares(*first + i * bucket, *first + i * bucket + bucket);
        shown.levels.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(bucket))));
    }
    return shown;
}

BarSlot waveformBarSlot(size_t index, size_t count, double width) {
    const double slot = width / static_cast<double>(count);
    // 40 bars in 100 points get slots of 2.5 and are 1.5 wide; 80 bars get slots of 1.25 and are
    // held at 1. `count` must be above zero.
    return {slot * static_cast<double>(index), slot - 1 > 1 ? slot - 1 : 1};
}

const char* waveformErrorName(WaveformError::Code code) {
    switch (code) {
        case WaveformError::Code::noAudioTrack:
            return "noAudioTrack";
        case WaveformError::Code::readerFailed:
            return "readerFailed";
        case WaveformError::Code::openFailed:
            return "openFailed";
    }
    return "readerFailed";
}

}  // namespace glimra::timeline_view
