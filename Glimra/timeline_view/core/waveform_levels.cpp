#include "Glimra/timeline_view/core/waveform_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace glimra::timeline_view {

namespace {

constexpr float kFullScale = 32767.0f;
constexpr float kLevelGain = 3.0f;
// Decoders differ from a file's stated length by priming and padding frames; counts within this
// many samples of the expected one are covered by the first pass.
constexpr int64_t kSlackSamples = 8192;
constexpr int64_t kMaxCandidates = 17;

bool allZero(const int16_t* samples, int count) {
    // Each sample equals the one after it, and the first is 0.
    return samples[0] == 0 && std::memcmp(samples, samples + 1, static_cast<size_t>(count - 1) * sizeof(int16_t)) == 0;
}

}  // namespace

std::vector<float> waveformLevels(const std::vector<int16_t>& samples, int64_t targetCount) {
    const auto n = static_cast<int64_t>(samples.size());
    WaveformAccumulator accumulator(targetCount, n, n);
    accumulator.add(samples.data(), static_cast<int>(samples.size()));
    const auto levels = accumulator.finish();
    return levels ? levels->toVector() : std::vector<float>{};
}

WaveformAccumulator::WaveformAccumulator(int64_t targetCount, int64_t expectedSamples, int64_t rawLimit,
                                         size_t keptBytesLimit)
    : target_(targetCount), rawLimit_(std::max<int64_t>(0, rawLimit)), keptBytesLimit_(keptBytesLimit) {
    if (target_ < 1)
        return;
    const int64_t expected = std::max<int64_t>(0, expectedSamples);
    const int64_t slack = kSlackSamples + expected / 1000;
    const int64_t central = expected / target_;
    int64_t low = std::max<int64_t>({1, (expected - slack) / target_, central - kMaxCandidates / 2});
    const int64_t high = std::min((expected + slack) / target_, central + kMaxCandidates / 2);
    // The sums grow with the sound that arrives: a stated length that the stream never reaches
    // costs nothing, and nor does silence.
    for (int64_t size = low; size <= high; ++size)
        candidates_.push_back({size, 1, {}});
}

void WaveformAccumulator::add(const int16_t* samples, int count) {
    if (count <= 0)
        return;
    if (allZero(samples, count)) {
        addSilence(count);
        return;
    }
    magnitudes_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        magnitudes_[static_cast<size_t>(i)] = std::abs(static_cast<float>(samples[i]) / kFullScale);
    }
    const int64_t first = count_;
    const int64_t end = first + count;
    for (auto& candidate : candidates_)
        sum(candidate, first, end);
    count_ = end;
    keepRaw(magnitudes_.data(), count);
    afterAdding();
}

void WaveformAccumulator::addSilence(int64_t count) {
    if (count <= 0)
        return;
    // Sums of silence are 0, which the sums do not keep.
    count_ += count;
    keepRaw(nullptr, count);
    afterAdding();
}

void WaveformAccumulator::sum(Candidate& candidate, int64_t first, int64_t end) const {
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
        candidate.sums.add(bucket / candidate.span, static_cast<float>(sum));
        index = runEnd;
    }
    while (candidate.sums.keptBytes() > keptBytesLimit_ && candidate.span < target_) {
        candidate.sums = candidate.sums.halved();
        candidate.span *= 2;
    }
}

void WaveformAccumulator::keepRaw(const float* magnitudes, int64_t count) {
    // Raw magnitudes matter only while there are no more samples than levels.
    const bool rawNeeded = target_ < 1 || count_ <= target_;
    if (!rawNeeded || count_ > rawLimit_) {
        raw_ = {};
        rawKept_ = false;
        return;
    }
    if (magnitudes == nullptr)
        raw_.insert(raw_.end(), static_cast<size_t>(count), 0.0f);
    else
        raw_.insert(raw_.end(), magnitudes, magnitudes + count);
}

void WaveformAccumulator::afterAdding() {
    // Once the count is past every candidate's range, none can be the answer: a second pass with the
    // real count is needed, and the sums are let go.
    if (!candidates_.empty() && count_ / target_ > candidates_.back().bucketSize)
        candidates_.clear();
}

bool WaveformAccumulator::rawOverflow() const {
    const bool rawBranch = target_ < 1 || target_ >= count_;
    return rawBranch && !rawKept_;
}

size_t WaveformAccumulator::keptBytes() const {
    size_t bytes = raw_.capacity() * sizeof(float);
    for (const Candidate& candidate : candidates_)
        bytes += candidate.sums.keptBytes();
    return bytes;
}

std::optional<WaveformLevels> WaveformAccumulator::finish() const {
    if (target_ < 1 || target_ >= count_) {
        if (!rawKept_)
            return std::nullopt;
        return WaveformLevels(raw_);
    }
    const int64_t size = count_ / target_;
    const auto found = std::find_if(candidates_.begin(), candidates_.end(),
                                    [size](const Candidate& c) { return c.bucketSize == size; });
    if (found == candidates_.end())
        return std::nullopt;
    const int64_t span = found->span;
    LevelRuns levels;
    found->sums.visit(0, (target_ - 1) / span + 1, [&](int64_t index, float sum) {
        // The last kept sum may stand for fewer buckets than the others.
        const int64_t buckets = std::min(target_, index * span + span) - index * span;
        const double samples = static_cast<double>(buckets) * static_cast<double>(size);
        const auto rms = static_cast<float>(std::sqrt(static_cast<double>(sum) / samples));
        levels.add(index, std::min(1.0f, rms * kLevelGain));
    });
    return WaveformLevels(target_, span, std::move(levels));
}

}  // namespace glimra::timeline_view
