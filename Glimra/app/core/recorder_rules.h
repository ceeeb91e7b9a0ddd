#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/model/project_metadata.h"
#include "platform/foundation/instant.h"

// The small rules of the recorder window: start trims of a recording's tracks, names, counts,
// the texts of the sheets and alerts.
// Thread: any (pure functions).
namespace glimra::app {

// Seconds cut from the start of each file of the last recording so that its tracks begin together.
struct StartTrims {
    double primary = 0;
    double secondary = 0;
    double screen = 0;

    bool anyPositive() const { return primary > 0 || secondary > 0 || screen > 0; }
    bool operator==(const StartTrims&) const = default;
};

// Trims of 0.12 s or less are dropped.
inline constexpr double kMinimumStartTrim = 0.12;

// Each track's start counts when it was recorded (its file is there) and has a start moment; the
// latest of those is the reference, and every track with a start moment is trimmed by how much
// earlier it started. No recorded start gives no trims.
struct TrackStarts {
    std::optional<Instant> primary;
    std::optional<Instant> secondary;
    std::optional<Instant> screen;
    bool primaryRecorded = false;
    bool secondaryRecorded = false;
    bool screenRecorded = false;
};
StartTrims computeStartTrims(const TrackStarts& starts);

// "⏱️ SYNC: Applying start trim offsets primary=0.250s secondary=0.000s screen=0.000s".
std::string startTrimLine(const StartTrims& trims);

// The list without every entry whose name an earlier entry already has (exact comparison); the
// first of equally named entries stays, in order.
std::vector<model::ProjectMetadata> uniqueRecentProjects(const std::vector<model::ProjectMetadata>& projects);
// The first three unique recent projects, for the new session prompt.
std::vector<model::ProjectMetadata> newSessionRecentProjects(const std::vector<model::ProjectMetadata>& projects);

// The new session sheet is 380 wide; 260 high without saved projects, 420 with.
inline constexpr int kNewSessionSheetWidth = 380;
int newSessionSheetHeight(bool hasRecentProjects);

// An imported project is named after its first file, without the extension: "Talk.final.mov"
// gives "Talk.final".
std::string projectNameFromFile(const std::filesystem::path& file);

// The countdown's length as the overlay counts it: 1 ... 10, whatever the stored value.
int clampedCountdownSeconds(int64_t stored);
// The stepper's label: "3s".
std::string countdownLabel(int64_t seconds);

// A moment against now, abbreviated: "now", "12 sec. ago", "5 min. ago", "2 hr. ago", "1 day ago",
// "3 days ago", "2 wk. ago", "4 mo. ago", "1 yr. ago"; "in 5 min." for a moment to come.
std::string relativeDateText(const Instant& moment, const Instant& now);
// The prompt's row: "1:05 • 5 min. ago".
std::string promptRecentSubtitle(const model::ProjectMetadata& project, const Instant& now);
// The projects sheet's row: "1:05 • 2 tracks • 5 min. ago" ("1 track" for exactly one).
std::string sheetRecentSubtitle(const model::ProjectMetadata& project, const Instant& now);
// Either list's row of a saved project that cannot be opened now: "Not available: " and the reason.
std::string unavailableSubtitle(const std::string& reason);

// The texts of the two deletion alerts; "this project" stands in only for a missing entry.
std::string firstDeletionMessage(const std::optional<model::ProjectMetadata>& pending);
std::string finalDeletionMessage(const std::optional<model::ProjectMetadata>& pending);

// "1.2 (45)"; "?" for a part that is missing.
std::string versionText(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build);

// What may be sent to the phone as a backup session identifier: 1 ... 128 characters, none of them
// a control character.
bool isSendableBackupSessionID(std::string_view sessionID);

}  // namespace glimra::app
