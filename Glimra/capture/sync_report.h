#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/url.h"
#include "platform/foundation/instant.h"

// The synchronisation report of a take: how far apart its track files start, how their lengths
// differ, and how much of each remains once all are trimmed to the latest start.
//
// Thread: any.
namespace glimra::capture {

// One track of a take.
struct SyncTrackMetric {
    std::string label;  // "Primary", "Secondary" or "Screen"
    model::Url fileURL;
    std::optional<Instant> startWallClock;
    double durationSeconds = 0;

    bool operator==(const SyncTrackMetric&) const = default;
};

// Differences above this many milliseconds are warned about.
inline constexpr double kSyncWarningThresholdMs = 250;

// Prints the report ("⏱️ SYNC REPORT: tracks=2, threshold=250ms" and the lines below it) for two
// or more tracks; prints nothing for fewer. Only logs.
void emitSyncReport(const std::vector<SyncTrackMetric>& metrics, double thresholdMs = kSyncWarningThresholdMs);

}  // namespace glimra::capture
