#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Glimra/timeline_view/core/level_runs.h"
#include "Glimra/timeline_view/core/waveform_data.h"

// Reduces a stream of 16-bit samples to loudness levels while it is read, in memory bounded by
// kKeptBytesLimit whatever the stream's length: silence costs nothing to keep and next to nothing to
// add, and levels of more sound than the limit holds are kept coarser. Thread: any (one stream per
// object).
namespace glimra::timeline_view {

// Levels of n samples in t buckets: when 1 <= t < n, bucket i covers samples [i*b, i*b + b) with
// b = n / t, and its level is min(1, 3 * rms); the samples after the last bucket are ignored.
// Otherwise every sample's magnitude |s / 32767| is a level of its own, unscaled.
std::vector<float> waveformLevels(const std::vector<int16_t>& samples, int64_t targetCount);

class WaveformAccumulator {
public:
    // What the bucket sums of one candidate bucket size may keep (about eleven hours of sound at a
    // hundred levels a second). Past it, two neighbouring levels become one, as often as needed: each
    // kept level then stands for 2, 4, ... levels, its level the RMS of all their samples.
    static constexpr size_t kKeptBytesLimit = size_t{16} << 20;

    // targetCount: the levels wanted. expectedSamples: how many samples the stream should hold;
    // bucket sizes for counts near it are summed as the samples arrive. rawLimit: how many raw
    // magnitudes may be kept for the case where there are not more samples than levels.
    // keptBytesLimit: in place of kKeptBytesLimit.
    WaveformAccumulator(int64_t targetCount, int64_t expectedSamples, int64_t rawLimit,
                        size_t keptBytesLimit = kKeptBytesLimit);

    // Samples that are all 0 are taken as silence.
    void add(const int16_t* samples, int count);
    // `count` samples of silence.
    void addSilence(int64_t count);
    int64_t sampleCount() const { return count_; }

    // The levels once the stream has ended, or nothing when the bucket size the real count needs
    // was not among the ones summed (read the stream again through a fresh accumulator whose
    // expectedSamples is sampleCount()), or when more raw magnitudes were needed than rawLimit.
    std::optional<WaveformLevels> finish() const;
    // True when finish() fails for want of raw magnitudes; reading again does not help then.
    bool rawOverflow() const;
    // The memory the sums and magnitudes kept so far take.
    size_t keptBytes() const;

private:
    struct Candidate {
        int64_t bucketSize = 0;
        int64_t span = 1;  // buckets per kept sum
        LevelRuns sums;    // of the squared magnitudes, per `span` buckets
    };
    void sum(Candidate& candidate, int64_t first, int64_t end) const;
    // Keeps the raw magnitudes of the samples just counted in, or lets them go once they cannot be
    // the answer; `magnitudes` null for silence.
    void keepRaw(const float* magnitudes, int64_t count);
    void afterAdding();

    int64_t target_;
    int64_t rawLimit_;
    size_t keptBytesLimit_;
    int64_t count_ = 0;
    std::vector<Candidate> candidates_;
    std::vector<float> raw_;
    bool rawKept_ = true;
    std::vector<float> magnitudes_;  // of the chunk being added
};

}  // namespace glimra::timeline_view
