/*
 * Times stretches of work and logs the start, the end and any overrun of the budget. Every open
 * span sits in one map under a random identifier, while the drag and scrub maps only lead from a
 * drag identity or request number to that identifier. Closing a drag or scrub takes its entry out
 * of the outer map and then calls endPerfSpan, which measures and logs. Entries are removed as
 * they close, so closing again does nothing.
 */
#include "Glimra/editor/editor_perf_spans.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace glimra::editor {

namespace {

template <typename... Args>
std::string formatted(const char* format, Args... args) {
    char buffer[512];
    const int length = std::snprintf(buffer, sizeof buffer, format, args...);
    if (length < 0)
        return {};
    // snprintf returns the length the full text would need, which can exceed the buffer. The cap
    // of 511 keeps the copy inside it, so longer text is cut.
    return std::string(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1));
}

}  // namespace

EditorPerfSpans::EditorPerfSpans(const dispatch::Clock& clock) : clock_(clock), perfLog_("EditorPerformance") {}

double EditorPerfSpans::nowSeconds() const {
    return std::chrono::duration<double>(clock_.now()).count();
}

Uuid EditorPerfSpans::beginPerfSpan(std::string_view name, std::string context, double budgetMS) {
    const Uuid spanId = Uuid::random();
    const uint64_t signpostID = nextSignpostID_++;
    // The name is printed with an explicit length because a string_view need not end in a null
    // byte. The context is read here, before it is moved into the span.
    perfLog_(formatted("begin %.*s id=%" PRIu64 " %s", static_cast<int>(name.size()), name.data(), signpostID,
                       context.c_str()));
    // The clock is read after the begin line is written, so writing that line does not count
    // towards the measured time.
    activePerfSpans_[spanId] =
        EditorPerfSpan{signpostID, std::string(name), std::move(context), nowSeconds(), budgetMS};
    return spanId;
}

void EditorPerfSpans::endPerfSpan(const Uuid& spanId, std::string_view status) {
    const auto found = activePerfSpans_.find(spanId);
    if (found == activePerfSpans_.end())
        return;
    // Taken out of the map first, since erasing destroys the entry that the log lines below still
    // need.
    const EditorPerfSpan span = std::move(found->second);
    activePerfSpans_.erase(found);
    const double elapsedMS = std::max((nowSeconds() - span.startedAt) * 1000, 0.0);
    const std::string statusText(status);
    perfLog_(formatted("end %s id=%" PRIu64 " ms=%.2f status=%s", span.name.c_str(), span.signpostID, elapsedMS,
                       statusText.c_str()));
    // A span exactly on its budget gives no warning: with a budget of 140 ms, 140 passes and 140.1
    // warns.
    if (span.budgetMS > 0 && elapsedMS > span.budgetMS)
        logMessage(LogCategory::warning, formatted("PERF [%s] %.1fms > %.1fms (%s) status=%s", span.name.c_str(),
                                                   elapsedMS, span.budgetMS, span.context.c_str(), statusText.c_str()));
}

void EditorPerfSpans::beginDragPerfSpan(const Uuid& dragId, std::string context) {
    // Later calls during the same drag keep the first start time, so the span covers the drag from
    // its first edit.
    if (activeDragPerfSpans_.contains(dragId))
        return;
    activeDragPerfSpans_[dragId] = beginPerfSpan(kDragSpanName, std::move(context), kDragBudgetMS);
}

void EditorPerfSpans::endDragPerfSpan(const Uuid& dragId, std::string_view status) {
    const auto found = activeDragPerfSpans_.find(dragId);
    if (found == activeDragPerfSpans_.end())
        return;
    const Uuid spanId = found->second;
    activeDragPerfSpans_.erase(found);
    endPerfSpan(spanId, status);
}

void EditorPerfSpans::endDragPerfSpans(std::string_view status) {
    // The map is emptied before any span is closed, and the loop walks its own copy.
    const std::map<Uuid, Uuid> open = std::exchange(activeDragPerfSpans_, {});
    for (const auto& [dragId, spanId] : open)
        endPerfSpan(spanId, status);
}

void EditorPerfSpans::beginScrubPerfSpan(uint64_t requestNumber, double targetTime) {
    std::string context = formatted("id=%" PRIu64 " target=%.3f", requestNumber, targetTime);
    scrubPerfSpans_[requestNumber] = beginPerfSpan(kScrubSpanName, std::move(context), kScrubBudgetMS);
}

void EditorPerfSpans::endScrubPerfSpan(uint64_t requestNumber, bool finished, double elapsedMS) {
    const auto found = scrubPerfSpans_.find(requestNumber);
    if (found == scrubPerfSpans_.end())
        return;
    const Uuid spanId = found->second;
    scrubPerfSpans_.erase(found);
    // The seek time measured by the caller only goes into the status text; the budget is checked
    // against the span's own time.
    endPerfSpan(spanId, formatted("%s seek=%.1fms", finished ? "ok" : "interrupted", elapsedMS));
}

void EditorPerfSpans::endScrubPerfSpans(std::string_view status) {
    const std::map<uint64_t, Uuid> open = std::exchange(scrubPerfSpans_, {});
    for (const auto& [requestNumber, spanId] : open)
        endPerfSpan(spanId, status);
}

}  // namespace glimra::editor
