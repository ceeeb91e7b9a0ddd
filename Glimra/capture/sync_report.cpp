/*
 * Logs how well the tracks of one take line up, judged by their start times and lengths. It
 * measures the spread of the starts and of the durations, then works out what is left of each
 * track once it is cut to the latest start, and compares those remainders. A track without a start
 * time stays in the report but counts as needing no cut. The three spreads are marked against the
 * same threshold.
 */
#include "Glimra/capture/sync_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), pattern, value);
    return text;
}

// "✅" within the threshold, "⚠️" above it.
LogCategory markFor(double milliseconds, double thresholdMs) {
    // A spread equal to the threshold still counts as success.
    return milliseconds > thresholdMs ? LogCategory::warning : LogCategory::success;
}

double secondsBetween(const Instant& later, const Instant& earlier) {
    return std::chrono::duration<double>(later - earlier).count();
}

}  // namespace

void emitSyncReport(const std::vector<SyncTrackMetric>& metrics, double thresholdMs) {
    if (metrics.size() < 2)
        return;
    std::optional<Instant> earliest, latest;
    for (const auto& metric : metrics) {
        if (!metric.startWallClock)
            continue;
        if (!earliest || *metric.startWallClock < *earliest)
            earliest = metric.startWallClock;
        if (!latest || *metric.startWallClock > *latest)
            latest = metric.startWallClock;
    }
    const auto [shortest, longest] =
        std::minmax_element(metrics.begin(), metrics.end(),
                            [](const auto& a, const auto& b) { return a.durationSeconds < b.durationSeconds; });
    const double durationSpread = std::max(0.0, (longest->durationSeconds - shortest->durationSeconds) * 1000);
    const std::string threshold = std::to_string(static_cast<long long>(thresholdMs));

    logMessage(LogCategory::timer,
               "SYNC REPORT: tracks=" + std::to_string(metrics.size()) + ", threshold=" + threshold + "ms");
    // The two are set together, so one known start is enough to get here; it gives a spread of 0.
    if (earliest && latest) {
        const double startSpread = std::max(0.0, secondsBetween(*latest, *earliest) * 1000);
        logMessage(markFor(startSpread, thresholdMs), "Start spread: " + format("%.1f", startSpread) + "ms");
    } else {
        logMessage(LogCategory::warning, "Start spread: unavailable (missing start wall-clock for one or more tracks)");
    }
    logMessage(markFor(durationSpread, thresholdMs), "Duration spread: " + format("%.1f", durationSpread) + "ms");

    double smallestOverlap = 0, largestOverlap = 0;
    for (size_t i = 0; i < metrics.size(); ++i) {
        const SyncTrackMetric& metric = metrics[i];
        // With one track of 10 s and another that starts 0.4 s later and lasts 9.8 s, the first is
        // cut by 0.4 s to 9.6 s, the second keeps its 9.8 s, and the overlap spread is 200 ms.
        const double startTrim =
            latest && metric.startWallClock ? std::max(0.0, secondsBetween(*latest, *metric.startWallClock)) : 0;
        const double overlap = std::max(0.0, metric.durationSeconds - startTrim);
        // The first track seeds both extremes; comparing with the initial 0 would pin the smallest
        // overlap at 0.
        smallestOverlap = i == 0 ? overlap : std::min(smallestOverlap, overlap);
        largestOverlap = i == 0 ? overlap : std::max(largestOverlap, overlap);
        const std::string file = std::filesystem::path(metric.fileURL.path()).filename().string();
        logPlainLine("   \u2022 " + metric.label + ": startTrim=" + format("%.1f", startTrim * 1000) +
                     "ms duration=" + format("%.3f", metric.durationSeconds) + "s overlap=" + format("%.3f", overlap) +
                     "s file=" + logSafe(file));
    }
    const double overlapSpread = std::max(0.0, (largestOverlap - smallestOverlap) * 1000);
    logMessage(markFor(overlapSpread, thresholdMs),
               "Overlap spread after start-trim: " + format("%.1f", overlapSpread) + "ms");
    // The start spread takes no part here: in the example above its 400 ms is warned about on its
    // own line, yet the duration and overlap spreads of 200 ms stay under a threshold of 250 ms
    // and bring no closing warning.
    if (durationSpread > thresholdMs || overlapSpread > thresholdMs) {
        logMessage(LogCategory::warning,
                   "SYNC WARN: spread exceeds " + threshold + "ms \u2014 timeline auto-sync trimming will be applied.");
    }
}

}  // namespace glimra::capture
