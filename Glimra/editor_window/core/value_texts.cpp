/*
 * Turns times, progress, numbers and save state into the short texts the editor window shows.
 * Values are checked for NaN and brought into range before a conversion to an integer, because
 * converting a value outside the integer's range is undefined behaviour. saveStatus builds on
 * relativeTimeText for its last case, so that text ages with the `now` it is given.
 */
#include "Glimra/editor_window/core/value_texts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace glimra::editor_window {
namespace {

constexpr double kMaxTime = 43200;

std::string unitText(long long count, const char* unit, bool past) {
    std::string text = std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
    return past ? text + " ago" : "in " + text;
}

}  // namespace

std::string formatMinutesSeconds(double seconds) {
    // Infinity becomes 0 here rather than the upper limit, and NaN would otherwise pass through
    // std::clamp unchanged.
    if (!std::isfinite(seconds))
        seconds = 0;
    const int whole = static_cast<int>(std::clamp(seconds, 0.0, kMaxTime));
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

std::string exportPercentText(double progress) {
    if (std::isnan(progress))
        progress = 0;
    return std::to_string(static_cast<int>(std::clamp(progress, 0.0, 1.0) * 100)) + "%";
}

std::string wholeNumberText(double value) {
    if (std::isnan(value))
        return "0";
    if (value >= static_cast<double>(INT_MAX))
        return std::to_string(INT_MAX);
    if (value <= static_cast<double>(INT_MIN))
        return std::to_string(INT_MIN);
    return std::to_string(static_cast<int>(value));
}

std::string relativeTimeText(Instant then, Instant now) {
    const double delta = now.unixSeconds() - then.unixSeconds();
    const bool past = delta >= 0;
    const double seconds = std::fabs(delta);
    // An infinite or NaN difference also reads "now", which keeps it away from the integer
    // conversion below.
    if (!std::isfinite(seconds) || seconds < 60)
        return "now";
    const auto minutes = static_cast<long long>(seconds / 60);
    if (minutes < 60)
        return unitText(minutes, "minute", past);
    const long long hours = minutes / 60;
    if (hours < 24)
        return unitText(hours, "hour", past);
    const long long days = hours / 24;
    // Days are spans of 24 hours, not calendar dates: 30 hours back reads "yesterday", while 20
    // hours back reads "20 hours ago" even across midnight.
    if (days == 1)
        return past ? "yesterday" : "tomorrow";
    if (days < 7)
        return unitText(days, "day", past);
    if (days < 30) {
        const long long weeks = days / 7;
        return weeks == 1 ? (past ? "last week" : "next week") : unitText(weeks, "week", past);
    }
    // Months count as 30 days and years as 365, each cut down: 59 days is still "last month", and
    // 364 days reads "12 months ago".
    if (days < 365) {
        const long long months = days / 30;
        return months == 1 ? (past ? "last month" : "next month") : unitText(months, "month", past);
    }
    const long long years = days / 365;
    return years == 1 ? (past ? "last year" : "next year") : unitText(years, "year", past);
}

SaveStatus saveStatus(bool isSaving, bool lastSaveFailed, bool hasUnsavedChanges, std::optional<Instant> lastSaveTime,
                      Instant now) {
    if (isSaving)
        return {SaveStatus::Kind::saving, "Saving..."};
    if (lastSaveFailed)
        return {SaveStatus::Kind::failed, "Not saved"};
    if (hasUnsavedChanges)
        return {SaveStatus::Kind::unsaved, "Unsaved"};
    if (lastSaveTime)
        return {SaveStatus::Kind::saved, "Saved " + relativeTimeText(*lastSaveTime, now)};
    return {};
}

}  // namespace glimra::editor_window
