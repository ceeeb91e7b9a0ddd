#include "Glimra/timeline_view/core/waveform_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace glimra::timeline_view {

namespace {

constexpr float kFullScale = 32767.0f;
constexpr float kLevelGain = 3.0f;
// Decoders differ from a file's stated length by priming and padding frames; counts within this
// many samples of the expected one are covered by the first pass.
constexpr int64_t kSlackSamples = 8192;
constexpr int64_t kMaxCandidates = 17;

}  // namespace

std::vector<float> waveformLevels(const std::vector<int16_t>& samples, int64_t targetCount) {
    const auto n = static_cast<int64_t>(samples.size());
    WaveformAccumulator accumulator(targetCount, n, n);
    accumulator.add(samples.data(), static_cast<int>(samples.size()));
    return accumulator.finish().value_or(std::vector<float>{});
}

WaveformAccumulator::WaveformAccumulator(int64_t targetCount, int64_t expectedSamples, int64_t rawLimit)
    : target_(targetCount), rawLimit_(std::max<int64_t>(0, rawLimit)) {
    if (target_ < 1)
        return;
    const int64_t expected = std::max<int64_t>(0, expectedSamples);
    const int64_t slack = kSlackSamples + expected / 1000;
    const int64_t central = expected / target_;
    int64_t low = std::max<int64_t>({1, (expected - slack) / target_, central - kMaxCandidates / 2});
    const int64_t high = std::min((expected + slack) / target_, central + kMaxCandidates / 2);
    // The sums grow as samples arrive: a stated length that the stream never reaches costs nothing.
    for (int64_t size = low; size <= high; ++size)
        candidates_.push_back({size, {}});
}

void WaveformAccumulator::add(const int16_t* samples, int count) {
    if (count <= 0)
        return;
    magnitudes_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        magnitudes_[static_cast<size_t>(i)] = std::abs(static_cast<float>(samples[i]) / kFullScale);
    }
    const int64_t first = count_;
    const int64_t end = first + count;
    for (auto& candidate : candidates_) {
        const int64_t size = candidate.bucketSize;
        const int64_t limit = std::min(end, target_ * size);
        int64_t index = first;
        while (index < limit) {
            const int64_t bucket = index / size;
            const int64_t runEnd = std::min(limit, (bucket + 1) * size);
            double sum = 0;
            for (int64_t k = index; k < runEnd; ++k) {
                const float magnitude = magnitudes_[static_cast<size_t>(k - first)];
                sum += magnitude * magnitude;
            }
            if (static_cast<int64_t>(candidate.sums.size()) <= bucket)
                candidate.sums.resize(static_cast<size_t>(bucket) + 1, 0.0);
            candidate.sums[static_cast<size_t>(bucket)] += sum;
            index = runEnd;
        }
    }
    count_ = end;
    // Once the count is past every candidate's range, none can be the answer: a second pass with the
    // real count is needed, and the sums are let go.
    if (!candidates_.empty() && count_ / target_ > candidates_.back().bucketSize)
        candidates_.clear();
    // Raw magnitudes matter only while there are no more samples than levels.
    const bool rawNeeded = target_ < 1 || count_ <= target_;
    if (!rawNeeded) {
        raw_ = {};
        rawKept_ = false;
        return;
    }
    if (count_ > rawLimit_) {
        raw_ = {};
        rawKept_ = false;
        return;
    }
    for (int i = 0; i < count; ++i)
        raw_.push_back(magnitudes_[static_cast<size_t>(i)]);
}

bool WaveformAccumulator::rawOverflow() const {
    const bool rawBranch = target_ < 1 || target_ >= count_;
    return rawBranch && !rawKept_;
}

std::optional<std::vector<float>> WaveformAccumulator::finish() const {
    if (target_ < 1 || target_ >= count_) {
        if (!rawKept_)
            return std::nullopt;
        return raw_;
    }
    const int64_t size = count_ / target_;
    const auto found = std::find_if(candidates_.begin(), candidates_.end(),
                                    [size](const Candidate& c) { return c.bucketSize == size; });
    if (found == candidates_.end())
        return std::nullopt;
    std::vector<float> levels(static_cast<size_t>(target_));
    for (size_t i = 0; i < levels.size(); ++i) {
        const double sum = i < found->sums.size() ? found->sums[i] : 0.0;
        const auto rms = static_cast<float>(std::sqrt(sum / static_cast<double>(size)));
        levels[i] = std::min(1.0f, rms * kLevelGain);
    }
    return levels;
}

}  // namespace glimra::timeline_view
