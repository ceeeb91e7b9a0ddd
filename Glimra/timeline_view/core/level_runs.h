#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>

// A series of values that are 0 or more, indexed from 0, that keeps its stretches of values and no
// more than a few bytes for each run of zeros between them, however long: what a waveform holds is
// bounded by its sound, not by the length of its silences. Values are added in index order.
// Thread: any (one object per thread; const methods may run on several).
namespace glimra::timeline_view {

class LevelRuns {
public:
    // Runs of zeros up to this long are kept as zeros in their stretch, as they cost no more than a
    // stretch of their own.
    static constexpr int64_t kInlineZeros = 4;

    // Adds `value` (0 or more) at `index`, which is not before the last index that holds a value: to
    // the value there when it is that index. Indices before it are ignored.
    void add(int64_t index, float value);

    // The value at `index`; 0 in a run of zeros, before 0 and past the last value.
    float at(int64_t index) const;

    // Calls visit(index, value) for each value kept in [first, end), in index order. Values of runs
    // of zeros are not visited, apart from the short ones kept in a stretch.
    template <typename Visit>
    void visit(int64_t first, int64_t end, Visit&& visit) const;

    // The series with the value at index i moved to i / 2, the two values meeting there added.
    LevelRuns halved() const;

    // The memory the series holds for its values and stretches. They grow a block at a time, never
    // copied to a larger place, so that this is all they take while they grow.
    size_t keptBytes() const;
    // The index after the last value; 0 when none is kept.
    int64_t end() const;

    bool operator==(const LevelRuns&) const = default;

private:
    struct Stretch {
        int64_t first = 0;  // the index of its first value
        size_t offset = 0;  // where its values start in values_; they run to the next stretch's
        bool operator==(const Stretch&) const = default;
    };
    size_t stretchEnd(size_t stretch) const {
        return stretch + 1 < stretches_.size() ? stretches_[stretch + 1].offset : values_.size();
    }

    std::deque<Stretch> stretches_;
    std::deque<float> values_;
};

template <typename Visit>
void LevelRuns::visit(int64_t first, int64_t end, Visit&& visit) const {
    if (first >= end || stretches_.empty())
        return;
    // The last stretch that starts at or before `first`, else the first one.
    auto stretch = std::upper_bound(stretches_.begin(), stretches_.end(), first,
                                    [](int64_t index, const Stretch& s) { return index < s.first; });
    size_t s = stretch == stretches_.begin() ? 0 : static_cast<size_t>(stretch - stretches_.begin()) - 1;
    for (; s < stretches_.size() && stretches_[s].first < end; ++s) {
        const Stretch& at = stretches_[s];
        const size_t stop = stretchEnd(s);
        const int64_t length = static_cast<int64_t>(stop - at.offset);
        const int64_t from = std::max(first, at.first);
        const int64_t to = std::min(end, at.first + length);
        for (int64_t index = from; index < to; ++index)
            visit(index, values_[at.offset + static_cast<size_t>(index - at.first)]);
    }
}

}  // namespace glimra::timeline_view
