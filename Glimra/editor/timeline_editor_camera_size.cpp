// The camera's share of the side-by-side arrangement: one fixed ratio, or a curve of keyframes.
#include <algorithm>
#include <cmath>

#include "Glimra/editor/sort_orders.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/side_by_side_ratio.h"

namespace glimra::editor {

namespace {

using Keyframe = model::SideBySideCameraSizeKeyframe;

// Of neighbouring keyframes closer than this, only the one that sorts last stays, seconds.
constexpr double kDuplicateTolerance = 0.001;
// Setting a keyframe this close to an existing one changes that one, seconds.
constexpr double kSameKeyframeTolerance = 0.01;

using model::clampedKeyframeTime;
using model::clampedSideBySideRatio;

}  // namespace

// Works on a copy and leaves the project as it is, so it can serve both reading and storing.
// Neighbours that nearly coincide are still all present; only normalizeSideBySideKeyframes merges
// them.
std::vector<Keyframe> TimelineEditor::normalizedSideBySideKeyframes() const {
    const model::TimelineProject& project = currentProject();
    const double duration = project.duration();
    std::vector<Keyframe> keyframes = project.sideBySideRatioKeyframes;
    for (Keyframe& keyframe : keyframes) {
        keyframe.time = clampedKeyframeTime(keyframe.time, duration);
        keyframe.ratio = clampedSideBySideRatio(keyframe.ratio);
    }
    // Sorting comes after clamping because clamping can change times, and with them the order.
    sortNormalizedCameraSizeKeyframes(keyframes);
    return keyframes;
}

// Brings the stored keyframes into their normal form after an edit: clamped, sorted, without near
// duplicates, and never empty while automation is on. The project is written only when that makes
// a difference.
void TimelineEditor::normalizeSideBySideKeyframes() {
    std::vector<Keyframe> merged;
    for (const Keyframe& keyframe : normalizedSideBySideKeyframes()) {
        // Each keyframe is compared with the last one kept, which the replacement moves along.
        // Times 1.0000, 1.0008 and 1.0016 therefore collapse into the single keyframe at 1.0016,
        // although the outer two are further apart than the tolerance.
        if (!merged.empty() && std::abs(merged.back().time - keyframe.time) <= kDuplicateTolerance)
            merged.back() = keyframe;
        else
            merged.push_back(keyframe);
    }
    const model::TimelineProject& project = currentProject();
    const bool changed = merged != project.sideBySideRatioKeyframes;
    // An empty stored list equals an empty merged one, so the comparison above would miss this
    // case; hence the separate flag. The seed holds the fixed ratio at time 0, so the curve starts
    // from what the layout had.
    const bool seed = project.sideBySideRatioAutomationEnabled && merged.empty();
    if (seed)
        merged.push_back(Keyframe{Uuid::random(), 0, clampedSideBySideRatio(project.layout.sideBySideRatio)});
    if (changed || seed)
        changeProject([&merged](model::TimelineProject& p) { p.sideBySideRatioKeyframes = std::move(merged); });
}

// Normalises a copy on each call, so the answer doesn't depend on the stored list being in order.
// With automation off the keyframes are ignored, even when some are stored.
double TimelineEditor::sideBySideRatio(double time) const {
    const model::TimelineProject& project = currentProject();
    const double fallback = clampedSideBySideRatio(project.layout.sideBySideRatio);
    if (!project.sideBySideRatioAutomationEnabled)
        return fallback;
    return model::sampledSideBySideRatio(normalizedSideBySideKeyframes(), time, project.duration(), fallback);
}

void TimelineEditor::setSideBySideAutomation(bool enabled) {
    const double playhead = playback_->currentTime().value();
    if (enabled) {
        const double fixedRatio = currentProject().layout.sideBySideRatio;
        // Kept so that turning automation off can bring this ratio back when there is no real
        // curve to read.
        preAutomationSideBySideRatio_ = fixedRatio;
        // An empty curve first gets a keyframe at 0, then one at the playhead with the same ratio.
        // With the playhead at 5 seconds in a longer project that makes two keyframes; with the
        // playhead at 0 the second call finds the first keyframe and adds none.
        if (currentProject().sideBySideRatioKeyframes.empty()) {
            changeProject([fixedRatio](model::TimelineProject& p) {
                p.sideBySideRatioKeyframes.push_back(Keyframe{Uuid::random(), 0, clampedSideBySideRatio(fixedRatio)});
            });
        }
        setSideBySideKeyframe(playhead, fixedRatio);
    } else {
        // With fewer than two keyframes the ratio from before automation returns; with two or
        // more, the picture keeps the size it has at the playhead. If neither gives a value, the
        // layout's ratio stays as it is.
        std::optional<double> fixedRatio = preAutomationSideBySideRatio_;
        // Read while automation is still on: the curve's value where the playhead stands.
        if (currentProject().sideBySideRatioKeyframes.size() >= 2)
            fixedRatio = sideBySideRatio(playhead);
        preAutomationSideBySideRatio_.reset();
        if (fixedRatio)
            changeProject([&fixedRatio](model::TimelineProject& p) { p.layout.sideBySideRatio = *fixedRatio; });
    }
    // The flag changes only after the curve has been read, because sideBySideRatio ignores the
    // curve once it is off. The normalisation must follow, since it seeds an empty list only when
    // it sees the flag on.
    changeProject([enabled](model::TimelineProject& p) { p.sideBySideRatioAutomationEnabled = enabled; });
    normalizeSideBySideKeyframes();
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

// A time or ratio that is not finite is dropped before it can reach the stored keyframes.
void TimelineEditor::setSideBySideKeyframe(double time, double ratio) {
    if (!std::isfinite(time) || !std::isfinite(ratio))
        return;
    const double clampedRatio = clampedSideBySideRatio(ratio);
    // The time is clamped before the search, so that the search compares the time that would
    // really be stored.
    const double t = clampedKeyframeTime(time, currentProject().duration());
    changeProject([t, clampedRatio](model::TimelineProject& p) {
        auto& keyframes = p.sideBySideRatioKeyframes;
        // A keyframe that matches keeps its id and its time and only takes the new ratio. Setting
        // one at 2.004 beside an existing one at 2.000 changes the latter, which stays at 2.000.
        const auto near = std::find_if(keyframes.begin(), keyframes.end(), [t](const Keyframe& keyframe) {
            return std::abs(keyframe.time - t) <= kSameKeyframeTolerance;
        });
        if (near != keyframes.end())
            near->ratio = clampedRatio;
        else
            keyframes.push_back(Keyframe{Uuid::random(), t, clampedRatio});
    });
    normalizeSideBySideKeyframes();
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

// The same control writes to the curve at the playhead while automation is on, and to the layout's
// fixed ratio otherwise.
void TimelineEditor::setSideBySideRatioAtPlayhead(double ratio) {
    if (!std::isfinite(ratio))
        return;
    const double clampedRatio = clampedSideBySideRatio(ratio);
    if (currentProject().sideBySideRatioAutomationEnabled) {
        setSideBySideKeyframe(playback_->currentTime().value(), clampedRatio);
        return;
    }
    changeProject([clampedRatio](model::TimelineProject& p) { p.layout.sideBySideRatio = clampedRatio; });
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

void TimelineEditor::moveSideBySideKeyframe(Uuid id, double time, double ratio) {
    if (!std::isfinite(time) || !std::isfinite(ratio))
        return;
    const auto& stored = currentProject().sideBySideRatioKeyframes;
    const auto found =
        std::find_if(stored.begin(), stored.end(), [id](const Keyframe& keyframe) { return keyframe.id == id; });
    if (found == stored.end())
        return;
    // The position is carried into the change as an index, because the iterator belongs to the
    // read-only list.
    const auto index = static_cast<size_t>(found - stored.begin());
    const double t = clampedKeyframeTime(time, currentProject().duration());
    changeProject([index, t, ratio](model::TimelineProject& p) {
        p.sideBySideRatioKeyframes[index].time = t;
        p.sideBySideRatioKeyframes[index].ratio = clampedSideBySideRatio(ratio);
    });
    // A keyframe moved to within a millisecond of a neighbour is merged with it here, so one of
    // the two ids disappears.
    normalizeSideBySideKeyframes();
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

void TimelineEditor::deleteSideBySideKeyframes(Uuid id) {
    const auto& stored = currentProject().sideBySideRatioKeyframes;
    // An unknown id causes no removal, though the normalisation and the rebuild below still run.
    if (std::any_of(stored.begin(), stored.end(), [id](const Keyframe& keyframe) { return keyframe.id == id; })) {
        changeProject([id](model::TimelineProject& p) {
            std::erase_if(p.sideBySideRatioKeyframes, [id](const Keyframe& keyframe) { return keyframe.id == id; });
        });
    }
    // With automation on, removing the last keyframe makes the normalisation seed a new one.
    normalizeSideBySideKeyframes();
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

}  // namespace glimra::editor
