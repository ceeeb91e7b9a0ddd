/*
 * Sorts the editor's time-based lists in place. The sortByTime and sortByStartTime overloads
 * differ only in the field they read and share sortByKey, which hands a strict less-than to the
 * stable sort; the normalised camera-size order brings a comparison of its own.
 */
#include "Glimra/editor/sort_orders.h"

#include <cmath>

namespace glimra::editor {

using model::stableSort;

namespace {

// Two camera-size keyframes closer than this are ordered by identifier.
constexpr double kKeyframeTimeTolerance = 0.0005;

// The key is read afresh for both sides of each comparison, so it should stay a cheap field read.
// Equal keys answer false both ways, which keeps their stored order.
template <typename T, typename Key>
void sortByKey(std::vector<T>& items, Key key) {
    stableSort(items, [&key](const T& a, const T& b) { return key(a) < key(b); });
}

}  // namespace

void sortByTime(std::vector<model::SideBySideCameraSizeKeyframe>& keyframes) {
    sortByKey(keyframes, [](const model::SideBySideCameraSizeKeyframe& k) { return k.time; });
}

void sortByTime(std::vector<model::LayoutTransitionSegment>& transitions) {
    sortByKey(transitions, [](const model::LayoutTransitionSegment& t) { return t.time; });
}

void sortByTime(std::vector<model::SwitchPoint>& points) {
    sortByKey(points, [](const model::SwitchPoint& p) { return p.time; });
}

void sortByStartTime(std::vector<model::PiPSegment>& segments) {
    sortByKey(segments, [](const model::PiPSegment& s) { return s.startTime; });
}

void sortByStartTime(std::vector<model::CaptionSegment>& segments) {
    sortByKey(segments, [](const model::CaptionSegment& s) { return s.startTime; });
}

void sortByStartTime(std::vector<model::CaptionWord>& words) {
    sortByKey(words, [](const model::CaptionWord& w) { return w.startTime; });
}

void sortByStartTime(std::vector<model::TimelineClip>& clips) {
    sortByKey(clips, [](const model::TimelineClip& c) { return c.startTime; });
}

void sortNormalizedCameraSizeKeyframes(std::vector<model::SideBySideCameraSizeKeyframe>& keyframes) {
    stableSort(keyframes,
               [](const model::SideBySideCameraSizeKeyframe& a, const model::SideBySideCameraSizeKeyframe& b) {
                   // Times 1.0000 and 1.0004 are 0.0004 apart, within the tolerance, so the
                   // identifiers decide; 1.000 and 1.001 go by time.
                   if (std::abs(a.time - b.time) > kKeyframeTimeTolerance)
                       return a.time < b.time;
                   // The upper-case text of an identifier sorts exactly as its bytes do.
                   return a.id < b.id;
               });
}

}  // namespace glimra::editor
