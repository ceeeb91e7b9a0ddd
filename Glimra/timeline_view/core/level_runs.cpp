/*
 * Grows the series only at its tail, so add() needs to look no further back than end(), and reads
 * it through visit().
 */
#include "Glimra/timeline_view/core/level_runs.h"

namespace glimra::timeline_view {

void LevelRuns::add(int64_t index, float value) {
    if (!(value > 0) || index < 0)
        return;  // a zero (or no number at all) is part of a run of zeros, which needs no storing
    const int64_t last = end() - 1;
    if (!stretches_.empty() && index <= last) {
        if (index == last)
            values_.back() += value;
        return;
    }
    const int64_t zeros = index - last - 1;
    // With the last value at 10, index 15 leaves four zeros and stays in the stretch; index 16
    // leaves five and opens a new one.
    if (stretches_.empty() || zeros > kInlineZeros) {
        stretches_.push_back({index, values_.size()});
    } else {
        values_.insert(values_.end(), static_cast<size_t>(zeros), 0.0f);
    }
    values_.push_back(value);
}

float LevelRuns::at(int64_t index) const {
    float found = 0;
    visit(index, index + 1, [&found](int64_t, float value) { found = value; });
    return found;
}

LevelRuns LevelRuns::halved() const {
    LevelRuns half;
    // Visiting in index order keeps index / 2 from ever falling, as add() requires; 6 and 7 both
    // land on 3 and are summed.
    visit(0, end(), [&half](int64_t index, float value) { half.add(index / 2, value); });
    return half;
}

size_t LevelRuns::keptBytes() const {
    return values_.size() * sizeof(float) + stretches_.size() * sizeof(Stretch);
}

int64_t LevelRuns::end() const {
    if (stretches_.empty())
        return 0;
    return stretches_.back().first + static_cast<int64_t>(values_.size() - stretches_.back().offset);
}

}  // namespace glimra::timeline_view
