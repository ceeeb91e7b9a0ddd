/*
 * Works out a take's names, track alignment, backup choice and failure texts from its arguments
 * alone; paths are handled as text and the disk is never asked. latestTrackStart picks the common
 * zero point: computeTrimStarts measures each track against it, and eventsFromTimelineStart shifts
 * pointer events to such a point so that they match the trimmed tracks. classifyMovieFailure sorts
 * an error first, and trackFailureMessage turns the kind into a sentence for a phone's screen.
 */
#include "Glimra/capture/recording_take_rules.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "Glimra/capture/log_numbers.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;

constexpr double kBackupShorterAllowance = 0.75;  // seconds a backup may lack and still replace
constexpr double kBackupDeltaLogged = 0.25;       // seconds of difference worth a log line

// Signed: negative when `later` is in fact the earlier one, so callers clamp or compare first.
double secondsBetween(const Instant& later, const Instant& earlier) {
    return std::chrono::duration<double>(later - earlier).count();
}

}  // namespace

std::string takeName(const std::string& baseName, int takeNumber) {
    return baseName + "_take" + std::to_string(takeNumber);
}

fs::path takeFile(const fs::path& folder, const std::string& take, const std::string& suffix,
                  model::ExportFormat format) {
    // The extension is appended as text, so a dot inside the take's name stays: "v1.2_take3"
    // becomes "v1.2_take3.mov".
    return folder / (take + suffix + "." + std::string(model::fileExtension(format)));
}

std::string secondaryTrackSuffix(bool phoneScreen, bool recordsScreen) {
    if (!phoneScreen)
        return "_secondary";
    return recordsScreen ? "_device_screen" : "_screen";
}

fs::path standardized(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // Normalizing keeps a trailing separator, which leaves the path without a file name. A bare
    // root, or an empty path, looks the same but has nothing to strip and is returned as it is.
    if (normal.has_filename() || normal == normal.root_path())
        return normal;
    return normal.parent_path();  // "a/b/" names the same entry as "a/b"
}

bool sameFile(const fs::path& a, const fs::path& b) {
    return standardized(a) == standardized(b);
}

std::optional<Instant> latestTrackStart(const TrackStart& primary, const TrackStart& secondary,
                                        const TrackStart& screen) {
    std::optional<Instant> latest;
    // A start without a file is passed over, so a track that left nothing behind cannot push the
    // zero point later and cut the others.
    for (const TrackStart* track : {&primary, &secondary, &screen})
        if (track->hasFile && track->start && (!latest || *track->start > *latest))
            latest = track->start;
    return latest;
}

TrimStarts computeTrimStarts(const TrackStart& primary, const TrackStart& secondary, const TrackStart& screen) {
    const std::optional<Instant> latest = latestTrackStart(primary, secondary, screen);
    if (!latest)
        return {};
    const auto trim = [&](const TrackStart& track) {
        if (!track.start)
            return 0.0;
        // The clamp matters for a track with a start but no file: it may have started after
        // `latest`, which would give a negative trim.
        const double seconds = std::max(0.0, secondsBetween(*latest, *track.start));
        // Starts at 10.0, 10.5 and 10.45 s give trims of 0.5, 0 and 0: the last gap, 0.05 s, is
        // under the minimum.
        return seconds > kMinimumTrimSeconds ? seconds : 0.0;
    };
    return {trim(primary), trim(secondary), trim(screen)};
}

std::vector<model::CursorEvent> eventsFromTimelineStart(const std::vector<model::CursorEvent>& events,
                                                        Instant recorderStart,
                                                        const std::optional<Instant>& timelineStart) {
    if (!timelineStart || *timelineStart <= recorderStart)
        return events;
    const double offset = secondsBetween(*timelineStart, recorderStart);
    std::vector<model::CursorEvent> shifted;
    shifted.reserve(events.size());
    // Iterates over copies, so the caller's events keep their times. With an offset of 2.5 s, an
    // event at 2.0 is dropped and one at 4.0 moves to 1.5; one exactly at the offset stays, at 0.
    for (model::CursorEvent event : events) {
        event.timestamp -= offset;
        if (event.timestamp >= 0)
            shifted.push_back(event);
    }
    return shifted;
}

std::string recordingDurationText(double elapsedSeconds) {
    // Converting NaN or infinity to an integer is undefined, so these and negative times read as
    // 00:00. Fractions are cut, not rounded: 59.9 gives 00:59, and 3725 gives 62:05.
    const long long whole =
        std::isfinite(elapsedSeconds) && elapsedSeconds > 0 ? static_cast<long long>(elapsedSeconds) : 0;
    char text[48];
    std::snprintf(text, sizeof(text), "%02lld:%02lld", whole / 60, whole % 60);
    return text;
}

fs::path backupCopyPath(const fs::path& backup, const fs::path& stream) {
    std::string extension = backup.extension().string();
    // extension() includes its dot, which is dropped here because the name below already ends in
    // one.
    extension = extension.empty() ? "mov" : extension.substr(1);
    return stream.parent_path() / (stream.stem().string() + "_iphone_backup." + extension);
}

BackupVerdict judgeBackup(std::optional<double> backupSeconds, std::optional<double> streamSeconds) {
    if (!backupSeconds || !streamSeconds)
        return BackupVerdict::replace;
    // Only a shorter backup can lose. Against a 10 s stream, 9.0 s keeps the stream, 9.5 s
    // replaces it with a log line, and 9.9 s replaces it silently.
    if (*backupSeconds + kBackupShorterAllowance < *streamSeconds)
        return BackupVerdict::keepStream;
    if (std::abs(*backupSeconds - *streamSeconds) > kBackupDeltaLogged)
        return BackupVerdict::replaceWithDeltaLine;
    return BackupVerdict::replace;
}

std::string backupDurationsText(double backupSeconds, double streamSeconds) {
    return "backup=" + threeDecimals(backupSeconds) + "s proxy=" + threeDecimals(streamSeconds) + "s";
}

MovieFailureKind classifyMovieFailure(const Error& error) {
    // An error without a system code must be caught first, or it would fall through to
    // otherSystemError. The comparisons below use portable conditions, so equivalent codes of
    // another category match too.
    if (!error.code)
        return MovieFailureKind::captureFailure;
    if (error.code == std::errc::no_space_on_device)
        return MovieFailureKind::diskFull;
    if (error.code == std::errc::file_too_large)
        return MovieFailureKind::maximumFileSize;
    if (error.code == std::errc::no_message_available)
        return MovieFailureKind::noData;
    return MovieFailureKind::otherSystemError;
}

std::string trackFailureMessage(const std::string& label, bool fromPhoneScreen, const Error& error) {
    if (!fromPhoneScreen)
        return label + " recording failed: " + error.message;
    switch (classifyMovieFailure(error)) {
        case MovieFailureKind::diskFull:
            return "Disk full - cannot save iPhone recording.";
        case MovieFailureKind::maximumFileSize:
            return "iPhone recording stopped - maximum file size reached.";
        case MovieFailureKind::noData:
            return "iPhone recording captured no data. The device may have disconnected during recording.";
        case MovieFailureKind::captureFailure:
            return "iPhone recording failed. The device may have been disconnected or locked during recording.";
        case MovieFailureKind::otherSystemError:
            // Leaves the switch for the general sentence, the only phone wording that carries the
            // error's own description.
            break;
    }
    return "iPhone recording failed: " + error.message;
}

std::string keptTakeMessage(const std::string& stopped, const std::string& take) {
    const std::string kept = "The take up to that moment was kept as " + take + ".";
    if (stopped.empty())
        return kept;
    // The empty case has returned above, so back() is valid. The check avoids a doubled full stop
    // when `stopped` already ends in one.
    return stopped + (stopped.back() == '.' ? " " : ". ") + kept;
}

std::optional<std::string> fragmentsKeptMessage(const std::string& fileName, std::error_code reason) {
    // Raw values mean something only within their category, so that is checked first; a code from
    // any other category gives no message.
    const bool noRoom =
        reason.category() == std::generic_category() && (reason.value() == ENOSPC || reason.value() == EDQUOT);
    if (!noRoom)
        return std::nullopt;
    return "Disk full - there was no space left to finish " + fileName +
           ", so it was kept as it was recorded. It plays as it is; free some space before the next take.";
}

}  // namespace glimra::capture
