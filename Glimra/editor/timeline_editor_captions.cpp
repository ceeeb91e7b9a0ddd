// Caption segment commands of the editor: deleting, moving, resizing, retexting, regrouping and
// merging the project's caption segments. They request no preview rebuild: the compositor draws the
// captions straight from the project.
#include <algorithm>
#include <cmath>
#include <utility>

#include "Glimra/editor/caption_words.h"
#include "Glimra/editor/clip_trim_rules.h"
#include "Glimra/editor/sort_orders.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/caption_text.h"

namespace glimra::editor {

namespace {

using model::CaptionSegment;
using model::CaptionWord;
using model::TimelineProject;

// A moved caption is at least this long, a resized one at least kShortestResizedCaption, seconds.
constexpr double kShortestMovedCaption = 0.05;
// This limit keeps the two edges of a resized caption apart; moving has a smaller one because it
// only guards the length that the caption already has.
constexpr double kShortestResizedCaption = 0.15;
// The status a deleted caption's open drag span closes with.
constexpr const char* kCaptionDeletedStatus = "caption-deleted";

// Both edges must lie within the tolerance. Moving and resizing use this to return before any edit
// when the caption would end up where it already is.
bool sameTimes(double start, double end, const CaptionSegment& stored) {
    return std::abs(start - stored.startTime) <= kEditTolerance && std::abs(end - stored.endTime) <= kEditTolerance;
}

std::optional<Uuid> firstId(const std::vector<CaptionSegment>& segments) {
    if (segments.empty())
        return std::nullopt;
    return segments.front().id;
}

// Puts the captions in time order, which is no undo step of its own, and answers where the id
// stands then.
std::optional<size_t> indexInTimeOrder(TimelineEditor& editor, Uuid id) {
    editor.changeProjectWithoutUndo([](TimelineProject& project) { sortByStartTime(project.captionSegments); });
    // The index is looked up after the sort, since sorting may have moved the caption. It is empty
    // for an unknown id, but the sort has taken place even then.
    return editor.captionSegmentIndex(id);
}

}  // namespace

// The index holds only until the list is next sorted or changed, so callers look it up afresh for
// each command.
std::optional<size_t> TimelineEditor::captionSegmentIndex(Uuid id) const {
    const auto& segments = project_.value().captionSegments;
    for (size_t i = 0; i < segments.size(); ++i)
        if (segments[i].id == id)
            return i;
    return std::nullopt;
}

// ---- Removal.

void TimelineEditor::deleteCaptionSegment(Uuid id) {
    if (!captionSegmentIndex(id))
        return;
    editProject([id](TimelineProject& project) {
        std::erase_if(project.captionSegments, [id](const CaptionSegment& s) { return s.id == id; });
    });
    // The id may still belong to a drag in progress, so its live-edit mark and its open span go
    // together with the caption.
    activeCaptionSegmentLiveEdits_.erase(id);
    perfSpans_.endDragPerfSpan(id, kCaptionDeletedStatus);
    if (selectedCaptionSegmentId_.value() == id)
        selectedCaptionSegmentId_.set(std::nullopt);
    hasUnsavedChanges_.set(true);
}

void TimelineEditor::clearCaptionSegments() {
    if (project_.value().captionSegments.empty())
        return;
    // The captions are copied first because their ids are still needed once the project's list is
    // empty.
    const std::vector<CaptionSegment> removed = project_.value().captionSegments;
    editProject([](TimelineProject& project) { project.captionSegments.clear(); });
    for (const CaptionSegment& segment : removed) {
        activeCaptionSegmentLiveEdits_.erase(segment.id);
        perfSpans_.endDragPerfSpan(segment.id, kCaptionDeletedStatus);
    }
    selectedCaptionSegmentId_.set(std::nullopt);
    hasUnsavedChanges_.set(true);
}

// ---- Times.

void TimelineEditor::moveCaptionSegment(Uuid id, double offset) {
    // Only NaN has to be refused. An infinite offset passes through the limits below and ends at
    // the start or at the latest possible start.
    if (std::isnan(offset))
        return;
    const auto index = captionSegmentIndex(id);
    if (!index)
        return;
    const CaptionSegment& stored = project_.value().captionSegments[*index];
    const double length = std::max(stored.endTime - stored.startTime, kShortestMovedCaption);
    // In a project of 10 seconds a caption from 7 to 9 can start at 8 at the latest, so an offset
    // of 3 places it at 8 to 10. A caption longer than the project gets 0 as its only start and
    // runs past the end.
    const double latestStart = std::max(0.0, project_.value().duration() - length);
    const double newStart = std::max(0.0, std::min(latestStart, stored.startTime + offset));
    const double newEnd = newStart + length;
    if (sameTimes(newStart, newEnd, stored))
        return;
    // The words must move by the distance left after the limits, which is 1 and not 3 in that
    // example. It is worked out before the edit because the edit overwrites the stored start.
    const double shift = newStart - stored.startTime;
    const auto change = [&](TimelineProject& project) {
        CaptionSegment& segment = project.captionSegments[*index];
        segment.startTime = newStart;
        segment.endTime = newEnd;
        // The words move along, cleaned; words left empty stay here.
        for (CaptionWord& word : segment.words) {
            word.text = model::cleanCaptionText(word.text);
            word.startTime += shift;
            word.endTime += shift;
        }
        // Sorting has to come last: afterwards the index and the segment reference may point at
        // another caption.
        sortByStartTime(project.captionSegments);
    };
    // A caption that is in the middle of a live edit is changed through changeProject, and one
    // outside it through editProject; the change itself is the same.
    activeCaptionSegmentLiveEdits_.contains(id) ? changeProject(change) : editProject(change);
    hasUnsavedChanges_.set(true);
}

// Either edge may be left out, and NaN counts as left out. The start is limited by the stored end,
// and then the end by the new start, so the order of the two steps matters when both are given.
void TimelineEditor::resizeCaptionSegment(Uuid id, std::optional<double> start, std::optional<double> end) {
    const auto index = captionSegmentIndex(id);
    if (!index)
        return;
    const CaptionSegment& stored = project_.value().captionSegments[*index];
    CaptionSegment resized = stored;
    // With the end at 5.0, a requested start of 4.95 becomes 4.85.
    if (start && !std::isnan(*start))
        resized.startTime = std::max(0.0, std::min(stored.endTime - kShortestResizedCaption, *start));
    // The minimum length takes precedence over the project's end. With the start at 9.95 in a
    // project of 10 seconds, a requested end of 12 is first cut to 10 and then raised to 10.10.
    if (end && !std::isnan(*end))
        resized.endTime =
            std::max(resized.startTime + kShortestResizedCaption, std::min(project_.value().duration(), *end));
    if (sameTimes(resized.startTime, resized.endTime, stored))
        return;
    // The words are timed anew over the resized span, so their former individual times are lost.
    // The text is then rebuilt from them so that both agree.
    resized.words = evenlySpacedCaptionWords(normalizedCaptionWords(resized), resized.startTime, resized.endTime);
    resized.text = joinCaptionWordTexts(resized.words);
    const auto change = [&](TimelineProject& project) {
        // The resized caption is moved out, so this change can run only once.
        project.captionSegments[*index] = std::move(resized);
        sortByStartTime(project.captionSegments);
    };
    activeCaptionSegmentLiveEdits_.contains(id) ? changeProject(change) : editProject(change);
    hasUnsavedChanges_.set(true);
}

// ---- Text and words.

void TimelineEditor::updateCaptionText(Uuid id, std::string_view text) {
    const auto index = captionSegmentIndex(id);
    if (!index)
        return;
    const std::string newText = collapsedWhiteSpace(text);
    editProject([&](TimelineProject& project) {
        CaptionSegment& segment = project.captionSegments[*index];
        segment.text = newText;
        // The first old word's confidence is given to all the new words, whose times are likewise
        // made up from the caption's span.
        const float confidence = segment.words.empty() ? kMadeCaptionWordConfidence : segment.words.front().confidence;
        std::vector<CaptionWord> words = makeCaptionWords(newText, segment.startTime, segment.endTime, confidence);
        if (words.empty())
            return;  // the new text stays with the old words
        // The text is taken from the words again, so it always matches what they say once there
        // are new words.
        segment.text = joinCaptionWordTexts(words);
        segment.words = std::move(words);
    });
    hasUnsavedChanges_.set(true);
}

// Pools the words of all captions and cuts them into new captions, so the old boundaries and ids
// give way. Captions without words add nothing to the pool and vanish, unless no caption has any,
// in which case nothing changes.
void TimelineEditor::regroupAllCaptionSegments(int maxWordsPerSegment) {
    std::vector<CaptionSegment> inTimeOrder = project_.value().captionSegments;
    // A copy is sorted, so the words come out in time order even when the stored captions are not.
    sortByStartTime(inTimeOrder);
    std::vector<CaptionWord> words;
    for (const CaptionSegment& segment : inTimeOrder) {
        std::vector<CaptionWord> normalized = normalizedCaptionWords(segment);
        words.insert(words.end(), std::make_move_iterator(normalized.begin()),
                     std::make_move_iterator(normalized.end()));
    }
    if (words.empty())
        return;
    // A limit of zero or less is treated as one word for each caption.
    std::vector<CaptionSegment> regrouped = regroupCaptionWords(words, std::max(maxWordsPerSegment, 1));
    // The id has to be read before the list is moved into the project.
    const std::optional<Uuid> first = firstId(regrouped);
    editProject([&regrouped](TimelineProject& project) { project.captionSegments = std::move(regrouped); });
    selectedCaptionSegmentId_.set(first);
    hasUnsavedChanges_.set(true);
}

void TimelineEditor::regroupCaptionSegment(Uuid id, int maxWordsPerSegment) {
    const auto index = captionSegmentIndex(id);
    if (!index)
        return;
    const std::vector<CaptionWord> words = normalizedCaptionWords(project_.value().captionSegments[*index]);
    if (words.empty())
        return;
    std::vector<CaptionSegment> pieces = regroupCaptionWords(words, std::max(maxWordsPerSegment, 1));
    const std::optional<Uuid> first = firstId(pieces);
    editProject([&](TimelineProject& project) {
        auto& segments = project.captionSegments;
        // Erasing returns the position after the removed caption, so the pieces are inserted where
        // it stood. The sort then settles their place if they overlap other captions.
        const auto at = segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(*index));
        segments.insert(at, std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
        sortByStartTime(segments);
    });
    selectedCaptionSegmentId_.set(first);
    hasUnsavedChanges_.set(true);
}

// ---- Merging.

void TimelineEditor::mergeCaptionWithPrevious(Uuid id) {
    // Only after sorting is the neighbour in the list also the neighbour in time. The first
    // caption has no predecessor, and nothing is merged then.
    const auto index = indexInTimeOrder(*this, id);
    if (index && *index > 0)
        mergeCaptionSegments(static_cast<int>(*index) - 1, static_cast<int>(*index));
}

void TimelineEditor::mergeCaptionWithNext(Uuid id) {
    const auto index = indexInTimeOrder(*this, id);
    // Adding to the index instead of subtracting from the size keeps the unsigned comparison from
    // wrapping around.
    if (index && *index + 1 < project_.value().captionSegments.size())
        mergeCaptionSegments(static_cast<int>(*index), static_cast<int>(*index) + 1);
}

// The indices may come in either order; equal or out-of-range ones are ignored. The caption that
// stands first in the list gives its id to the result.
void TimelineEditor::mergeCaptionSegments(int a, int b) {
    const auto& segments = project_.value().captionSegments;
    const int count = static_cast<int>(segments.size());
    if (a < 0 || b < 0 || a >= count || b >= count || a == b)
        return;
    const size_t lower = static_cast<size_t>(std::min(a, b));
    const size_t upper = static_cast<size_t>(std::max(a, b));
    const CaptionSegment& first = segments[lower];
    const CaptionSegment& second = segments[upper];
    std::vector<CaptionWord> words = normalizedCaptionWords(first);
    std::vector<CaptionWord> secondWords = normalizedCaptionWords(second);
    words.insert(words.end(), std::make_move_iterator(secondWords.begin()), std::make_move_iterator(secondWords.end()));
    // Captions can overlap, so joining the two word lists end to end would not guarantee time
    // order.
    sortByStartTime(words);
    if (words.empty())
        return;
    CaptionSegment merged;
    merged.id = first.id;
    merged.text = joinCaptionWordTexts(words);
    // The merged caption covers both spans and any gap between them: 1 to 3 and 2.5 to 4 become 1
    // to 4.
    merged.startTime = std::min(first.startTime, second.startTime);
    merged.endTime = std::max(first.endTime, second.endTime);
    merged.words = std::move(words);
    const Uuid mergedId = merged.id;
    editProject([&](TimelineProject& project) {
        auto& list = project.captionSegments;
        // The upper caption is removed first, which leaves the lower index valid for the
        // assignment.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(upper));
        list[lower] = std::move(merged);
        sortByStartTime(list);
    });
    selectedCaptionSegmentId_.set(mergedId);
    hasUnsavedChanges_.set(true);
}

}  // namespace glimra::editor
