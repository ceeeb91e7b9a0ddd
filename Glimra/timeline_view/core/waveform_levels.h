#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Reduces a stream of 16-bit samples to loudness levels while it is read, in memory that grows with
// the samples read (a fraction of their own size) and never past the number of levels, whatever
// count was expected. Thread: any (one stream per object).
namespace glimra::timeline_view {

// Levels of n samples in t buckets: when 1 <= t < n, bucket i covers samples [i*b, i*b + b) with
// b = n / t, and its level is min(1, 3 * rms); the samples after the last bucket are ignored.
// Otherwise every sample's magnitude |s / 32767| is a level of its own, unscaled.
std::vector<float> waveformLevels(const std::vector<int16_t>& samples, int64_t targetCount);

class WaveformAccumulator {
public:
    // targetCount: the levels wanted. expectedSamples: how many samples the stream should hold;
    // bucket sizes for counts near it are summed as the samples arrive. rawLimit: how many raw
    // magnitudes may be kept for the case where there are not more samples than levels.
    WaveformAccumulator(int64_t targetCount, int64_t expectedSamples, int64_t rawLimit);

    void add(const int16_t* samples, int count);
    int64_t sampleCount() const { return count_; }

    // The levels once the stream has ended, or nothing when the bucket size the real count needs
    // was not among the ones summed (read the stream again through a fresh accumulator whose
    // expectedSamples is sampleCount()), or when more raw magnitudes were needed than rawLimit.
    std::optional<std::vector<float>> finish() const;
    // True when finish() fails for want of raw magnitudes; reading again does not help then.
    bool rawOverflow() const;

private:
    struct Candidate {
        int64_t bucketSize = 0;
        std::vector<double> sums;
    };
    int64_t target_;
    int64_t rawLimit_;
    int64_t count_ = 0;
    std::vector<Candidate> candidates_;
    std::vector<float> raw_;
    bool rawKept_ = true;
    std::vector<float> magnitudes_;  // of the chunk being added
};

}  // namespace glimra::timeline_view
