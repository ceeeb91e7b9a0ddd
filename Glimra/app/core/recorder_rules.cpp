/*
 * Holds the arithmetic and wording rules of the recorder window as functions that keep no state
 * between calls. Start trims run in two steps: computeStartTrims() finds the latest recorded start
 * and measures the other tracks against it, and startTrimLine() turns the result into a log line.
 * The recent-project lists share one duplicate filter, the row subtitles share relativeDateText(),
 * and the two deletion alerts share the same quoting of the name. The current time is always
 * passed in, so equal inputs give equal texts.
 */
#include "Glimra/app/core/recorder_rules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

namespace glimra::app {
namespace {

double secondsBetween(const Instant& later, const Instant& earlier) {
    return std::chrono::duration<double>(later - earlier).count();
}

double trimFor(const std::optional<Instant>& start, const Instant& reference) {
    if (!start)
        return 0;
    // Negative when this track started after the reference, which can happen for a track that has
    // a start but was not recorded; the comparison below turns that into 0.
    const double trim = secondsBetween(reference, *start);
    return trim > kMinimumStartTrim ? trim : 0;
}

std::string quoted(const std::optional<model::ProjectMetadata>& pending) {
    return "\"" + (pending ? pending->name : std::string("this project")) + "\"";
}

// The plural "s" is added only on request, because the abbreviated units such as "min." keep one
// form for every count.
std::string counted(long long count, const char* unit, bool plural) {
    return std::to_string(count) + " " + unit + (plural && count != 1 ? "s" : "");
}

}  // namespace

StartTrims computeStartTrims(const TrackStarts& starts) {
    std::optional<Instant> reference;
    // Keeps the latest start seen so far. A track that is not recorded cannot set the reference,
    // though it is still measured against it.
    const auto collect = [&reference](bool recorded, const std::optional<Instant>& start) {
        if (recorded && start && (!reference || *reference < *start))
            reference = *start;
    };
    collect(starts.primaryRecorded, starts.primary);
    collect(starts.secondaryRecorded, starts.secondary);
    collect(starts.screenRecorded, starts.screen);
    if (!reference)
        return {};
    // With starts at 10.00, 10.25 and 10.10 s, all recorded, the reference is 10.25 and the trims
    // are 0.25, 0 and 0.15.
    return {trimFor(starts.primary, *reference), trimFor(starts.secondary, *reference),
            trimFor(starts.screen, *reference)};
}

std::string startTrimLine(const StartTrims& trims) {
    char text[160];
    // snprintf is given the buffer's size, so unusually long numbers would shorten the line and
    // not write past its end.
    std::snprintf(text, sizeof text,
                  "\u23F1\uFE0F SYNC: Applying start trim offsets primary=%.3fs secondary=%.3fs screen=%.3fs",
                  trims.primary, trims.secondary, trims.screen);
    return text;
}

std::vector<model::ProjectMetadata> uniqueRecentProjects(const std::vector<model::ProjectMetadata>& projects) {
    std::vector<model::ProjectMetadata> unique;
    std::set<std::string> seen;
    for (const model::ProjectMetadata& project : projects)
        if (seen.insert(project.name).second)
            unique.push_back(project);
    return unique;
}

std::vector<model::ProjectMetadata> newSessionRecentProjects(const std::vector<model::ProjectMetadata>& projects) {
    // Duplicates go before the cut, so they use up no place: A, A, B, C gives A, B, C.
    std::vector<model::ProjectMetadata> unique = uniqueRecentProjects(projects);
    // The check matters because resize() on a shorter list would fill it up with blank projects.
    if (unique.size() > 3)
        unique.resize(3);
    return unique;
}

int newSessionSheetHeight(bool hasRecentProjects) {
    return hasRecentProjects ? 420 : 260;
}

std::string projectNameFromFile(const std::filesystem::path& file) {
    return file.stem().string();
}

int clampedCountdownSeconds(int64_t stored) {
    // Clamped while still 64 bits wide; narrowing first could wrap, and 4294967299 would then
    // become 3 where 10 is due.
    return static_cast<int>(std::clamp<int64_t>(stored, 1, 10));
}

std::string countdownLabel(int64_t seconds) {
    return std::to_string(seconds) + "s";
}

std::string relativeDateText(const Instant& moment, const Instant& now) {
    const double difference = secondsBetween(now, moment);
    const bool future = difference < 0;
    // Rounded on the absolute value, so past and future behave alike: 0.4 s either way is "now",
    // 0.5 s counts as 1 second.
    const long long seconds = std::llround(std::abs(difference));
    if (seconds < 1)
        return "now";
    std::string amount;
    // Each step divides whole numbers and drops the rest, so 5400 seconds read "1 hr." and 13 days
    // "1 wk.". A month is 30 days and a year 365, so 364 days read "12 mo.".
    if (seconds < 60)
        amount = counted(seconds, "sec.", false);
    else if (seconds < 3600)
        amount = counted(seconds / 60, "min.", false);
    else if (seconds < 86400)
        amount = counted(seconds / 3600, "hr.", false);
    else if (seconds < 7 * 86400)
        amount = counted(seconds / 86400, "day", true);
    else if (seconds < 30 * 86400)
        amount = counted(seconds / (7 * 86400), "wk.", false);
    else if (seconds < 365 * 86400)
        amount = counted(seconds / (30 * 86400), "mo.", false);
    else
        amount = counted(seconds / (365 * 86400), "yr.", false);
    return future ? "in " + amount : amount + " ago";
}

std::string promptRecentSubtitle(const model::ProjectMetadata& project, const Instant& now) {
    return project.formattedDuration() + " \u2022 " + relativeDateText(project.modifiedAt, now);
}

std::string sheetRecentSubtitle(const model::ProjectMetadata& project, const Instant& now) {
    return project.formattedDuration() + " \u2022 " + counted(project.trackCount, "track", true) + " \u2022 " +
           relativeDateText(project.modifiedAt, now);
}

std::string unavailableSubtitle(const std::string& reason) {
    return "Not available: " + reason;
}

std::string firstDeletionMessage(const std::optional<model::ProjectMetadata>& pending) {
    return "You're about to remove " + quoted(pending) + " from disk.";
}

std::string finalDeletionMessage(const std::optional<model::ProjectMetadata>& pending) {
    return "Delete " + quoted(pending) + " permanently? This cannot be undone.";
}

std::string versionText(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build) {
    return shortVersion.value_or("?") + " (" + build.value_or("?") + ")";
}

bool isSendableBackupSessionID(std::string_view sessionID) {
    size_t characters = 0;
    for (size_t i = 0; i < sessionID.size(); ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
        // miss the comparisons below.
        const auto byte = static_cast<unsigned char>(sessionID[i]);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        // U+0080 ... U+009F, the second set of control characters, is 0xC2 0x80 ... 0xC2 0x9F.
        if (byte == 0xC2 && i + 1 < sessionID.size() && static_cast<unsigned char>(sessionID[i + 1]) <= 0x9F)
            return false;
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the two bytes
        // 0xC3 0xA9 make one character. The limit below is thus on characters, not bytes, and an
        // empty identifier fails it with 0.
        if ((byte & 0xC0) != 0x80)
            ++characters;
    }
    return characters >= 1 && characters <= 128;
}

}  // namespace glimra::app
