#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/log.h"
#include "platform/foundation/uuid.h"

// Latency measurements of interactive editor work (dragging a segment, scrubbing, rebuilding the
// preview). Opening and closing a span write begin and end lines to the unified log under the
// category "EditorPerformance"; closing one that ran over its budget prints a warning line. Times
// come from the dispatcher's clock.
//
// Thread: main.
namespace glimra::editor {

inline constexpr std::string_view kDragSpanName = "TimelineDrag";
inline constexpr std::string_view kScrubSpanName = "TimelineScrub";
inline constexpr double kDragBudgetMS = 140;
inline constexpr double kScrubBudgetMS = 55;

// One open span.
struct EditorPerfSpan {
    uint64_t signpostID = 0;  // pairs the begin and end lines in the log
    std::string name;
    std::string context;
    double startedAt = 0;  // seconds on the dispatcher's clock
    double budgetMS = 0;   // 0 or less: no budget

    bool operator==(const EditorPerfSpan&) const = default;
};

class EditorPerfSpans {
public:
    // The clock must outlive the spans.
    explicit EditorPerfSpans(const dispatch::Clock& clock);

    // Opens a span and answers its identifier.
    Uuid beginPerfSpan(std::string_view name, std::string context, double budgetMS);
    // Closes the span; an identifier that is not open does nothing.
    void endPerfSpan(const Uuid& spanId, std::string_view status);

    // Opens the drag span of a segment's live edit, once per drag identity however often it is
    // called while the span is open.
    void beginDragPerfSpan(const Uuid& dragId, std::string context);
    // Closes the drag span of one identity, when open, and forgets the identity.
    void endDragPerfSpan(const Uuid& dragId, std::string_view status);
    // Closes every open drag span (undo, redo, teardown).
    void endDragPerfSpans(std::string_view status);

    // The span of one seek request, closed with the outcome the seek machine measured.
    void beginScrubPerfSpan(uint64_t requestNumber, double targetTime);
    void endScrubPerfSpan(uint64_t requestNumber, bool finished, double elapsedMS);
    // Closes every open scrub span (teardown).
    void endScrubPerfSpans(std::string_view status);

    const std::map<Uuid, EditorPerfSpan>& activePerfSpans() const { return activePerfSpans_; }
    const std::map<Uuid, Uuid>& activeDragPerfSpans() const { return activeDragPerfSpans_; }
    const std::map<uint64_t, Uuid>& scrubPerfSpans() const { return scrubPerfSpans_; }

private:
    double nowSeconds() const;

    const dispatch::Clock& clock_;
    Logger perfLog_;
    uint64_t nextSignpostID_ = 1;
    std::map<Uuid, EditorPerfSpan> activePerfSpans_;
    std::map<Uuid, Uuid> activeDragPerfSpans_;  // drag identity -> span
    std::map<uint64_t, Uuid> scrubPerfSpans_;   // seek request number -> span
};

}  // namespace glimra::editor
