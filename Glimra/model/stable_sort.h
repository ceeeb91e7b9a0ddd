#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// A stable sort that is safe with any "a goes before b" test, also one that is no strict weak
// ordering (a tolerance, NaN keys): it only ever asks whether the right-hand element goes before the
// left-hand one, never reads outside the list, and keeps the stored order of elements that the test
// does not separate. The standard library's sorts may read out of bounds with such tests.
//
// Thread: any (works on the caller's values).
namespace glimra::model {

namespace detail {

template <typename T, typename Before>
void mergeRuns(std::vector<T>& items, std::vector<T>& scratch, size_t begin, size_t middle, size_t end,
               const Before& before) {
    scratch.clear();
    size_t left = begin;
    size_t right = middle;
    while (left < middle && right < end) {
        // Only a right-hand element strictly before the left-hand one overtakes it.
        if (before(items[right], items[left]))
            scratch.push_back(std::move(items[right++]));
        else
            scratch.push_back(std::move(items[left++]));
    }
    while (left < middle)
        scratch.push_back(std::move(items[left++]));
    while (right < end)
        scratch.push_back(std::move(items[right++]));
    for (size_t i = 0; i < scratch.size(); ++i)
        items[begin + i] = std::move(scratch[i]);
}

}  // namespace detail

// Sorts in place; `before(a, b)` answers whether a is to stand before b. O(n log n) calls.
template <typename T, typename Before>
void stableSort(std::vector<T>& items, const Before& before) {
    const size_t count = items.size();
    if (count < 2)
        return;
    // Short runs by insertion, then bottom-up merges.
    constexpr size_t kRun = 16;
    for (size_t start = 0; start < count; start += kRun) {
        const size_t end = std::min(start + kRun, count);
        for (size_t i = start + 1; i < end; ++i) {
            size_t j = i;
            while (j > start && before(items[j], items[j - 1])) {
                std::swap(items[j], items[j - 1]);
                --j;
            }
        }
    }
    std::vector<T> scratch;
    scratch.reserve(count);
    for (size_t width = kRun; width < count; width *= 2) {
        for (size_t begin = 0; begin + width < count; begin += 2 * width)
            detail::mergeRuns(items, scratch, begin, begin + width, std::min(begin + 2 * width, count), before);
    }
}

}  // namespace glimra::model
