// Effect segment commands of the editor: fitted ranges and layer order for new segments, deletion,
// clearing the filter layers, the effective list the preview renders, moving, resizing and
// duplicating segments, and the per-parameter setters of the effect settings panel.
#include <algorithm>
#include <cmath>
#include <utility>

#include "Glimra/editor/auto_zoom_span.h"
#include "Glimra/editor/clip_trim_rules.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/effect_order.h"

namespace glimra::editor {

namespace {

using model::EffectSegment;
using model::EffectType;
using model::TimelineProject;

// The shortest range clampedEffectRange gives, and the longest minimum length it asks for, seconds.
constexpr double kShortestEffectRange = 0.05;
constexpr double kLongestMinimumEffectRange = 0.5;
// A resized segment is at least this long, seconds.
constexpr double kShortestResizedEffect = 0.5;

// Nothing changed: both times within the edit tolerance of the stored ones.
bool sameTimes(double start, double end, const EffectSegment& stored) {
    return std::abs(start - stored.startTime) <= kEditTolerance && std::abs(end - stored.endTime) <= kEditTolerance;
}

// Gives the segment new times and carries its zoom-and-pan keyframes along, which are kept at
// project times: each keyframe keeps its place within the segment, shifted with a move and
// stretched with a resize, so the animation plays over the segment wherever it goes.
void retimeSegment(EffectSegment& segment, double start, double end) {
    // The old start and length are saved first because the keyframes are mapped relative to them.
    // A segment from 2 to 6 retimed to 10 to 12 has a scale of 0.5, so a keyframe at 3 lands at 10
    // + 1 * 0.5 = 10.5. A length that is zero, negative or not finite cannot give a ratio, so the
    // keyframes are then only shifted.
    const double oldStart = segment.startTime, oldLength = segment.endTime - segment.startTime;
    const double scale = oldLength > 0 && std::isfinite(oldLength) ? (end - start) / oldLength : 1.0;
    for (model::ZoomPanKeyframe& keyframe : segment.zoomKeyframes) {
        if (std::isfinite(keyframe.time))
            keyframe.time = start + (keyframe.time - oldStart) * scale;
    }
    segment.startTime = start;
    segment.endTime = end;
}

// The common path of the float setters: a value that is not finite changes nothing.
void setFloatParameter(TimelineEditor& editor, Uuid id, PreviewRebuildReason reason, bool record,
                       float EffectSegment::*field, float value) {
    if (!std::isfinite(value))
        return;
    // The member pointer lets one lambda serve all float fields. It is captured by value along
    // with the new value.
    editor.setEffectParameter(id, reason, record, [field, value](EffectSegment& segment) { segment.*field = value; });
}

}  // namespace

// The index holds only until the segments are sorted, added to or erased. The methods here look it
// up afresh, use it for one change and sort afterwards.
std::optional<size_t> TimelineEditor::effectSegmentIndex(Uuid id) const {
    const auto& segments = project_.value().effectSegments;
    for (size_t i = 0; i < segments.size(); ++i)
        if (segments[i].id == id)
            return i;
    return std::nullopt;
}

// ---- Ranges and layers of new segments.

std::optional<std::pair<double, double>> TimelineEditor::clampedEffectRange(double start, double end) const {
    // NaN has to be refused first, because its comparisons are false and it would pass through the
    // limits below.
    if (std::isnan(start) || std::isnan(end))
        return std::nullopt;
    const double duration = std::max(0.0, project_.value().duration());
    double s = 0;
    double e = 0;
    // Without a duration there is no upper limit, only zero as the lower one. A request from 3 to
    // 1 becomes 3 to 3.05.
    if (duration <= 0) {
        s = std::max(0.0, start);
        e = std::max(std::max(0.0, end), s + kShortestEffectRange);
    } else {
        // The minimum follows the project's duration between the two constants: 0.5 for a project
        // of 10 seconds, 0.3 for one of 0.3 seconds.
        const double minimum = std::max(kShortestEffectRange, std::min(kLongestMinimumEffectRange, duration));
        s = std::clamp(start, 0.0, duration);
        e = std::max(std::clamp(end, 0.0, duration), s);
        // A range that is too short first grows at its end, then at its start if the project ends
        // too soon. In a project of 10 seconds, 9.8 to 9.9 is first extended to 10, which gives
        // only 0.2, so the start moves back to 9.5.
        if (e - s < minimum) {
            e = std::min(duration, s + minimum);
            if (e - s < minimum)
                s = std::max(0.0, e - minimum);
        }
    }
    // An infinite request fits into a project with a duration; without one it cannot be stored.
    if (s < e && std::isfinite(e))
        return std::pair(s, e);
    return std::nullopt;
}

// One more than the highest order in use, with a missing order counted as 0. Gaps left by deleted
// segments are not filled: orders 0 and 4 give 5.
int TimelineEditor::nextEffectLayerOrder() const {
    const auto& segments = project_.value().effectSegments;
    if (segments.empty())
        return 0;
    // Starts from a real segment rather than from 0, so that negative orders count too: a single
    // segment at -3 gives -2.
    int highest = segments.front().layerOrder.value_or(0);
    for (const EffectSegment& segment : segments)
        highest = std::max(highest, segment.layerOrder.value_or(0));
    return highest + 1;
}

// ---- Removal.

void TimelineEditor::deleteEffectSegment(Uuid id) {
    if (!effectSegmentIndex(id))
        return;
    editProject([id](TimelineProject& project) {
        std::erase_if(project.effectSegments, [id](const EffectSegment& s) { return s.id == id; });
    });
    // The id may still be in the middle of a live edit, so its entry there and its running drag
    // measurement end with the segment.
    activeEffectSegmentLiveEdits_.erase(id);
    perfSpans_.endDragPerfSpan(id, "effect-deleted");
    if (selectedEffectSegmentId_.value() == id)
        selectedEffectSegmentId_.set(std::nullopt);
    hasUnsavedChanges_.set(true);
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

void TimelineEditor::clearFilterLayers(bool alsoClearBaseFilter) {
    const TimelineProject& current = project_.value();
    const auto isFilter = [](const EffectSegment& s) { return s.effectType == EffectType::filter; };
    const bool hasLayers = std::any_of(current.effectSegments.begin(), current.effectSegments.end(), isFilter);
    // Returns early if there is neither a filter layer to erase nor a base filter the caller wants
    // cleared, so such a call leaves the project alone and schedules no rebuild.
    if (!hasLayers && !(alsoClearBaseFilter && current.cinematicFilterId))
        return;
    editProject([&](TimelineProject& project) {
        std::erase_if(project.effectSegments, isFilter);
        if (alsoClearBaseFilter) {
            project.cinematicFilterId.reset();
            project.filterIntensity = 1.0f;
        }
    });
    // Checked after the edit: if the selected segment was one of the erased layers, its id is no
    // longer found and the selection is cleared. A selected segment of another type survives.
    if (const auto& selected = selectedEffectSegmentId_.value(); selected && !effectSegmentIndex(*selected))
        selectedEffectSegmentId_.set(std::nullopt);
    hasUnsavedChanges_.set(true);
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

// ---- What the preview renders.

std::vector<EffectSegment> TimelineEditor::effectiveEffectSegments() const {
    const TimelineProject& project = project_.value();
    std::vector<EffectSegment> segments = project.effectSegments;
    // The automatic zoom is kept on the project and not as a segment, so the preview gets it as
    // one extra zoom segment at the end of the list. The list is a copy, and the stored project
    // never contains that segment.
    if (project.autoZoomEnabled && !project.zoomKeyframes.empty()) {
        EffectSegment zoom;  // every other parameter at its default
        zoom.effectType = EffectType::zoomPan;
        zoom.startTime = 0;
        // The segment starts at 0 and covers the automatic zoom's span, so its keyframes keep the
        // project times they were stored with.
        zoom.endTime = autoZoomSpan(project);
        zoom.zoomKeyframes = project.zoomKeyframes;
        // The automatic zoom's windows follow the recorded pointer, whose y counts from the top of
        // the screen; a zoom segment's window counts from the bottom of the picture.
        for (model::ZoomPanKeyframe& keyframe : zoom.zoomKeyframes)
            keyframe.rect.origin.y = 1.0 - keyframe.rect.origin.y - keyframe.rect.size.height;
        segments.push_back(std::move(zoom));
    }
    return segments;
}

// ---- Moving, resizing, duplicating.

void TimelineEditor::moveEffectSegment(Uuid id, double offset) {
    // Only NaN is refused. An infinite offset is caught by the limits below and moves the segment
    // to the project's end or to its start.
    if (std::isnan(offset))
        return;
    const auto index = effectSegmentIndex(id);
    if (!index)
        return;
    const EffectSegment& stored = project_.value().effectSegments[*index];
    const double length = stored.endTime - stored.startTime;
    // The project's end is applied before zero, so a segment longer than the project starts at 0.
    // In a project of 10 seconds, a segment from 5 to 8 moved by 4 would start at 9 but is held at
    // 7, ending at 10.
    const double newStart = std::max(std::min(project_.value().duration() - length, stored.startTime + offset), 0.0);
    const double newEnd = length + newStart;
    if (sameTimes(newStart, newEnd, stored))
        return;
    const auto change = [&](TimelineProject& project) {
        // Retiming comes before sorting, since the index is valid only until the order changes.
        retimeSegment(project.effectSegments[*index], newStart, newEnd);
        model::sortInEffectOrder(project.effectSegments);
    };
    // While the segment is in a live edit, its many small changes go through changeProject;
    // outside one, the move goes through editProject.
    activeEffectSegmentLiveEdits_.contains(id) ? changeProject(change) : editProject(change);
    hasUnsavedChanges_.set(true);
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

void TimelineEditor::resizeEffectSegment(Uuid id, std::optional<double> start, std::optional<double> end) {
    const auto index = effectSegmentIndex(id);
    if (!index)
        return;
    const EffectSegment& stored = project_.value().effectSegments[*index];
    double newStart = stored.startTime, newEnd = stored.endTime;
    // The start is limited first, against the stored end, and the end then against the new start,
    // which keeps them at least 0.5 seconds apart. For a segment from 2 to 6, a requested start of
    // 5.8 becomes 5.5. An absent or NaN edge keeps its stored time.
    if (start && !std::isnan(*start))
        newStart = std::max(0.0, std::min(newEnd - kShortestResizedEffect, *start));
    if (end && !std::isnan(*end))
        newEnd = std::max(newStart + kShortestResizedEffect, std::min(project_.value().duration(), *end));
    if (sameTimes(newStart, newEnd, stored))
        return;
    // Built as a separate copy, so the stored segment is replaced in a single assignment inside
    // the change.
    EffectSegment resized = stored;
    retimeSegment(resized, newStart, newEnd);
    const auto change = [&](TimelineProject& project) {
        project.effectSegments[*index] = resized;
        model::sortInEffectOrder(project.effectSegments);
    };
    activeEffectSegmentLiveEdits_.contains(id) ? changeProject(change) : editProject(change);
    hasUnsavedChanges_.set(true);
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

void TimelineEditor::duplicateEffectSegment(Uuid id) {
    const auto index = effectSegmentIndex(id);
    if (!index)
        return;
    const EffectSegment& source = project_.value().effectSegments[*index];
    // A copy with all parameters. It needs its own id, because lookups take the first match and
    // would otherwise find the source.
    EffectSegment copy = source;
    copy.id = Uuid::random();
    double copyStart = source.endTime, copyEnd = source.endTime + source.duration();
    copy.layerOrder = nextEffectLayerOrder();
    // At the project's end the copy is pulled back to end there, over the source.
    const double duration = project_.value().duration();
    // A source from 6 to 9 in a project of 10 seconds would give a copy from 9 to 12; it becomes 7
    // to 10 instead and keeps its length.
    if (duration < copyEnd) {
        copyEnd = duration;
        copyStart = std::max(0.0, duration - source.duration());
    }
    // The keyframes copied from the source still have the source's times and must be carried over
    // to the copy's range. They also get new ids, so that none is shared between the two segments.
    retimeSegment(copy, copyStart, copyEnd);
    for (model::ZoomPanKeyframe& keyframe : copy.zoomKeyframes)
        keyframe.id = Uuid::random();
    editProject([&copy](TimelineProject& project) {
        project.effectSegments.push_back(copy);
        model::sortInEffectOrder(project.effectSegments);
    });
    // Selected by id, because sorting may have placed the copy anywhere in the list.
    selectedEffectSegmentId_.set(copy.id);
    hasUnsavedChanges_.set(true);
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

// ---- Parameters.

void TimelineEditor::setEffectParameter(Uuid id, PreviewRebuildReason reason, bool record,
                                        const std::function<void(EffectSegment&)>& write) {
    // Decides between editProject and changeProject: a caller's wish to record is overruled while
    // the segment is in a live edit.
    const bool recording = record && !activeEffectSegmentLiveEdits_.contains(id);
    const auto index = effectSegmentIndex(id);
    if (!index)
        return;
    // Unsaved changes are flagged only if the counter moved, while the rebuild is scheduled for
    // any segment that was found, whether or not the project changed.
    const uint64_t changes = projectChangeCount_;
    const auto change = [&](TimelineProject& project) { write(project.effectSegments[*index]); };
    recording ? editProject(change) : changeProject(change);
    if (projectChangeCount_ != changes)
        hasUnsavedChanges_.set(true);
    scheduleRebuildLater(reason);
}

// Like the other float setters below, it hands its field to setFloatParameter, which drops values
// that are not finite and sets no range of its own.
void TimelineEditor::setBlurIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::blurIntensity, value);
}

void TimelineEditor::setShakeIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::shakeIntensity, value);
}

void TimelineEditor::setShakeFrequency(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::shakeFrequency, value);
}

void TimelineEditor::setGlitchIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::glitchIntensity, value);
}

void TimelineEditor::setGlitchFrequency(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::glitchFrequency, value);
}

void TimelineEditor::setSpeedMultiplier(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::speedMultiplier, value);
}

void TimelineEditor::setVignetteIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::vignetteIntensity, value);
}

void TimelineEditor::setVignetteRadius(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::vignetteRadius, value);
}

void TimelineEditor::setGrainIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::grainIntensity, value);
}

void TimelineEditor::setChromaticOffset(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::chromaticOffset, value);
}

// Goes straight to setEffectParameter, since an integer needs no check for being finite.
void TimelineEditor::setLightLeakStyle(Uuid id, PreviewRebuildReason reason, bool record, int value) {
    setEffectParameter(id, reason, record, [value](EffectSegment& segment) { segment.lightLeakStyle = value; });
}

void TimelineEditor::setLightLeakIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::lightLeakIntensity, value);
}

void TimelineEditor::setFlareIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::flareIntensity, value);
}

void TimelineEditor::setFlashIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value) {
    setFloatParameter(*this, id, reason, record, &EffectSegment::flashIntensity, value);
}

}  // namespace glimra::editor
