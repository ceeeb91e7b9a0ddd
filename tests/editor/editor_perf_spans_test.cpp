/*
 * Checks how performance spans are opened, closed and reported, using a clock that moves only when
 * a test advances it, so durations are exact. Spans sit in one table of active spans, and drag and
 * scrub spans are also tracked by their own identity. Closing a span writes a line and adds a
 * warning when it ran over its budget.
 */
#include <gtest/gtest.h>

#include "Glimra/editor/editor_perf_spans.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/editor/captured_log.h"

namespace glimra::editor {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;

class EditorPerfSpansTest : public ::testing::Test {
protected:
    // Declared before the spans because they are constructed with it, and members are initialised
    // in declaration order.
    dispatch::ManualClock clock;
    EditorPerfSpans spans{clock};
    CapturedLog log;

    void advance(dispatch::Duration by) { clock.set(clock.now() + by); }
};

TEST_F(EditorPerfSpansTest, OneDragSpanPerIdentityHoweverManyEvents) {
    const Uuid segment = Uuid::random();
    // A drag reports many events for one segment. The repeated begins must find the open span
    // instead of adding 199 more.
    for (int i = 0; i < 200; ++i)
        spans.beginDragPerfSpan(segment, "pip");
    EXPECT_EQ(spans.activePerfSpans().size(), 1u);
    EXPECT_EQ(spans.activeDragPerfSpans().size(), 1u);
    EXPECT_EQ(spans.activePerfSpans().begin()->second.name, "TimelineDrag");

    // Closing all drag spans forgets the identity, so the next live edit opens a new span.
    spans.endDragPerfSpans("undo");
    EXPECT_TRUE(spans.activePerfSpans().empty());
    EXPECT_TRUE(spans.activeDragPerfSpans().empty());
    spans.beginDragPerfSpan(segment, "pip");
    EXPECT_EQ(spans.activePerfSpans().size(), 1u);
}

TEST_F(EditorPerfSpansTest, WarnsOnlyPastTheBudget) {
    // The limit is strict: 150 ms against 140 warns, exactly 140 does not. A budget of zero or
    // below turns the warning off, even after 5 s.
    const struct Case {
        dispatch::Duration took;
        double budget;
        bool warns;
    } cases[] = {{150ms, 140, true}, {139ms, 140, false}, {140ms, 140, false}, {5s, 0, false}, {5s, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.took.count());
        // Each row captures its own output, so the counts below do not include lines from earlier
        // rows.
        CapturedLog caseLog;
        const Uuid id = spans.beginPerfSpan("PreviewBuild", "structural", c.budget);
        advance(c.took);
        spans.endPerfSpan(id, "ok");
        const auto warnings = caseLog.outputContaining("PERF");
        if (c.warns) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0], "⚠️ PERF [PreviewBuild] 150.0ms > 140.0ms (structural) status=ok");
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        EXPECT_EQ(caseLog.errors().size(), 2u);  // the begin and end lines of the span
    }
}

TEST_F(EditorPerfSpansTest, ScrubSpanStatusCarriesTheSeekOutcome) {
    spans.beginScrubPerfSpan(7, 12.3456);
    // The target is written with three decimals, so 12.3456 becomes 12.346.
    EXPECT_EQ(spans.activePerfSpans().begin()->second.context, "id=7 target=12.346");
    advance(60ms);
    // False marks the seek as unfinished and turns into the status "interrupted". The 60 ms on the
    // clock exceed the 55 ms budget of a scrub, so the warning appears.
    spans.endScrubPerfSpan(7, false, 0.0);
    EXPECT_TRUE(spans.scrubPerfSpans().empty());
    EXPECT_EQ(log.outputContaining("PERF"),
              std::vector<std::string>{"⚠️ PERF [TimelineScrub] 60.0ms > 55.0ms (id=7 target=12.346) "
                                       "status=interrupted seek=0.0ms"});
}

TEST_F(EditorPerfSpansTest, ClosingWhatIsNotOpenDoesNothing) {
    const Uuid id = spans.beginPerfSpan("PreviewSwap", "", 45);
    spans.endPerfSpan(id, "ok");
    // The count is taken after the valid close. The four calls that follow, a repeated close and
    // three unknown identities, must leave it unchanged.
    const size_t linesAfterFirstClose = log.errors().size();
    spans.endPerfSpan(id, "ok");
    spans.endPerfSpan(Uuid::random(), "ok");
    spans.endScrubPerfSpan(99, true, 1);
    spans.endDragPerfSpan(Uuid::random(), "effect");
    EXPECT_EQ(log.errors().size(), linesAfterFirstClose);
}

TEST_F(EditorPerfSpansTest, TeardownClosesEveryScrubSpan) {
    spans.beginScrubPerfSpan(1, 0);
    spans.beginScrubPerfSpan(2, 1);
    spans.endScrubPerfSpans("teardown");
    EXPECT_TRUE(spans.scrubPerfSpans().empty());
    // A scrub span is held in both tables, so closing them all has to clear this one as well.
    EXPECT_TRUE(spans.activePerfSpans().empty());
}

}  // namespace
}  // namespace glimra::editor
