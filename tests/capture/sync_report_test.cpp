/*
 * Checks the text that emitSyncReport writes to the log for a set of recorded tracks. Each test
 * opens a CapturedLog before it emits, so the captured lines belong to the reports that follow,
 * and compares wording and order exactly. Covered are too few tracks, spreads on both sides of the
 * 250 ms threshold, and tracks without a start.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "Glimra/capture/sync_report.h"
#include "tests/capture/captured_log.h"

namespace glimra::capture {
namespace {

using namespace std::chrono_literals;

const Instant kStart = *Instant::fromUnixSeconds(1'800'000'000);

SyncTrackMetric metric(std::string label, std::string file, std::optional<Instant> start, double duration) {
    return {std::move(label), model::Url::fileUrl("/takes/" + file), start, duration};
}

TEST(SyncReportTest, FewerThanTwoTracksPrintNothing) {
    const CapturedLog log;
    emitSyncReport({});
    emitSyncReport({metric("Primary", "a.mov", kStart, 10)});
    EXPECT_TRUE(log.lines().empty());
}

TEST(SyncReportTest, SpreadsAboveTheThresholdWarnOnce) {
    const CapturedLog log;
    emitSyncReport(
        {metric("Primary", "take1.mov", kStart, 10.0), metric("Screen", "take1_screen.mov", kStart + 100ms, 10.3)});
    // Screen starts last, so Primary is trimmed by 100 ms and keeps 10.000 - 0.100 = 9.900 s.
    // Against Screen's 10.300 s that is 400 ms, more than the 300 ms between the raw durations,
    // because the trim falls on the shorter track.
    const std::vector<std::string> expected = {
        "⏱️ SYNC REPORT: tracks=2, threshold=250ms",
        "✅ Start spread: 100.0ms",
        "⚠️ Duration spread: 300.0ms",
        "   • Primary: startTrim=100.0ms duration=10.000s overlap=9.900s file=take1.mov",
        "   • Screen: startTrim=0.0ms duration=10.300s overlap=10.300s file=take1_screen.mov",
        "⚠️ Overlap spread after start-trim: 400.0ms",
        "⚠️ SYNC WARN: spread exceeds 250ms — timeline auto-sync trimming will be applied.",
    };
    EXPECT_EQ(log.lines(), expected);
}

TEST(SyncReportTest, TracksWithoutAStartAreNotTrimmed) {
    const CapturedLog log;
    // One known start gives a spread of 0, and Secondary, which has none, keeps its full length.
    emitSyncReport({metric("Primary", "p.mov", kStart, 5.0), metric("Secondary", "s.mov", std::nullopt, 5.1)});
    const std::vector<std::string> expected = {
        "⏱️ SYNC REPORT: tracks=2, threshold=250ms",
        "✅ Start spread: 0.0ms",
        "✅ Duration spread: 100.0ms",
        "   • Primary: startTrim=0.0ms duration=5.000s overlap=5.000s file=p.mov",
        "   • Secondary: startTrim=0.0ms duration=5.100s overlap=5.100s file=s.mov",
        "✅ Overlap spread after start-trim: 100.0ms",
    };
    EXPECT_EQ(log.lines(), expected);

    const CapturedLog none;
    emitSyncReport({metric("Primary", "p.mov", std::nullopt, 5.0), metric("Screen", "s.mov", std::nullopt, 5.0)});
    // ASSERT ends the test here, as index 1 of a shorter list must not be read.
    ASSERT_GE(none.lines().size(), 2u);
    EXPECT_EQ(none.lines()[1], "⚠️ Start spread: unavailable (missing start wall-clock for one or more tracks)");
}

}  // namespace
}  // namespace glimra::capture
