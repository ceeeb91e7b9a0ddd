#pragma once

#include <optional>
#include <string>

#include "platform/foundation/instant.h"

// The texts of the editor window's values. Numbers are cut toward zero; a value that is not finite
// never reaches an integer.
//
// Thread: any (pure functions).
namespace glimra::editor_window {

// Whole seconds as "%d:%02d", minutes without an hour field (3725.4 s reads "62:05"). The time is
// held to 0 ... 43200 s first; a value that is not finite counts as 0.
std::string formatMinutesSeconds(double seconds);
// The export progress as a whole percentage: 0.427 reads "42%", 0.999 "99%". Held to 0 ... 1; a
// progress that is not a number reads "0%".
std::string exportPercentText(double progress);
// The corner radius label: the integer part, "0" for a value that is not a number, the ends of the
// integer range for infinities and values beyond it.
std::string wholeNumberText(double value);

// The relative text of a past moment: "now" within a minute, then "1 minute ago", "3 hours ago",
// "yesterday", "5 days ago", "last week", "3 weeks ago", "last month", "4 months ago", "last
// year", "2 years ago"; a moment ahead of `now` by more than a minute reads "in ...".
std::string relativeTimeText(Instant then, Instant now);

// What the header's save status shows.
struct SaveStatus {
    enum class Kind { none, saving, failed, unsaved, saved };
    Kind kind = Kind::none;
    std::string text;  // "Saving...", "Not saved", "Unsaved", "Saved " + relative time, or empty

    bool operator==(const SaveStatus&) const = default;
};

// The first that holds: a save is running, the project's last save failed, the project has unsaved
// changes, a save has succeeded.
SaveStatus saveStatus(bool isSaving, bool lastSaveFailed, bool hasUnsavedChanges, std::optional<Instant> lastSaveTime,
                      Instant now);

}  // namespace glimra::editor_window
