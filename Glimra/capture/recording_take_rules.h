#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Glimra/model/cursor_event.h"
#include "Glimra/model/setting_enums.h"
#include "platform/foundation/instant.h"
#include "platform/foundation/result.h"

// The rules of a take that need no engine state: how its files are named, how its tracks are
// aligned, how its duration reads, when a phone backup replaces the streamed file, and what a
// failed camera file tells the user.
//
// Thread: any (pure functions).
namespace glimra::capture {

// ---- names

// base + "_take" + N.
std::string takeName(const std::string& baseName, int takeNumber);
// folder / take + suffix + "." + extension ("mp4" for the MP4 format, "mov" for every other).
std::filesystem::path takeFile(const std::filesystem::path& folder, const std::string& take, const std::string& suffix,
                               model::ExportFormat format);
// The secondary file's suffix: "_secondary" for a second camera; for a phone's screen "_screen",
// or "_device_screen" when the computer's screen is recorded in the same take.
std::string secondaryTrackSuffix(bool phoneScreen, bool recordsScreen);

// Two paths name the same file once "." and ".." are resolved by name (links are not followed).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);
std::filesystem::path standardized(const std::filesystem::path& path);

// ---- alignment

// One track of a take at commit: whether its file is there, and when it started (wall clock).
struct TrackStart {
    bool hasFile = false;
    std::optional<Instant> start;
};

struct TrimStarts {
    double primary = 0;
    double secondary = 0;
    double screen = 0;
    bool operator==(const TrimStarts&) const = default;
};

// Tracks that started more than this before the latest one skip the difference.
inline constexpr double kMinimumTrimSeconds = 0.12;

// The latest start among the tracks that have both a file and a start.
std::optional<Instant> latestTrackStart(const TrackStart& primary, const TrackStart& secondary,
                                        const TrackStart& screen);
// Each track with a start skips the time by which it started before the latest start, when that is
// more than 0.12 s; every other trim is 0.
TrimStarts computeTrimStarts(const TrackStart& primary, const TrackStart& secondary, const TrackStart& screen);

// The pointer events of a take, timed from `recorderStart`, moved to start at `timelineStart` (the
// latest track start); events from before it are dropped. Unchanged without a later timeline start.
std::vector<model::CursorEvent> eventsFromTimelineStart(const std::vector<model::CursorEvent>& events,
                                                        Instant recorderStart,
                                                        const std::optional<Instant>& timelineStart);

// ---- duration display

// "%02d:%02d" of the whole seconds elapsed; minutes are not limited to two digits.
std::string recordingDurationText(double elapsedSeconds);

// ---- phone backups

// The backup's copy beside the streamed file: its name without extension + "_iphone_backup." + the
// backup's extension ("mov" when it has none).
std::filesystem::path backupCopyPath(const std::filesystem::path& backup, const std::filesystem::path& stream);

enum class BackupVerdict {
    replace,               // durations close, or one unknown
    replaceWithDeltaLine,  // replaces, but the lengths differ by more than 0.25 s
    keepStream,            // the backup is more than 0.75 s shorter than the stream
};
// Unknown durations never block the replacement.
BackupVerdict judgeBackup(std::optional<double> backupSeconds, std::optional<double> streamSeconds);
// "backup=10.000s proxy=10.750s".
std::string backupDurationsText(double backupSeconds, double streamSeconds);

// ---- failed camera files

// What went wrong with a movie file, as far as the message cares: the system errors it recognises
// by their codes, the capture layer's own failures (no system code), and any other system error.
enum class MovieFailureKind { diskFull, maximumFileSize, noData, captureFailure, otherSystemError };
MovieFailureKind classifyMovieFailure(const Error& error);

// The message for a camera file that ended with an error: label + " recording failed: " + the
// description, or for a phone's screen the phone's wording for the kind of failure.
std::string trackFailureMessage(const std::string& label, bool fromPhoneScreen, const Error& error);

// ---- takes kept after a failure

// What the window says once a take that a failure stopped (`stopped`, "Screen recording stopped:
// Disk full - ...") has been kept with what it recorded: `stopped` + " The take up to that moment
// was kept as <take>."
std::string keptTakeMessage(const std::string& stopped, const std::string& take);
// What the window says of a file of a kept take that stays as it was recorded, in fragments,
// because the disk had no room for its regular copy (`reason` no space left or the user's quota
// reached); none for another reason, which the log tells.
std::optional<std::string> fragmentsKeptMessage(const std::string& fileName, std::error_code reason);

}  // namespace glimra::capture
