#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace glimra {

// A point in wall-clock time, to the system clock's resolution.
//
// Stored files count seconds since the reference date 2001-01-01 00:00:00 UTC (Unix time 978307200),
// as a double.
class Instant {
public:
    using Clock = std::chrono::system_clock;

    static constexpr double kReferenceDateUnixSeconds = 978307200.0;

    // The Unix epoch.
    constexpr Instant() = default;
    explicit constexpr Instant(Clock::time_point timePoint) : timePoint_(timePoint) {}

    static Instant now() { return Instant(Clock::now()); }
    static Instant referenceDate();

    // Nothing for NaN, infinities and values beyond the clock's range.
    static std::optional<Instant> fromUnixSeconds(double seconds);
    static std::optional<Instant> fromReferenceSeconds(double seconds);
    double unixSeconds() const;
    double referenceSeconds() const;

    // "2026-12-13T14:05:09Z": UTC, truncated to the whole second (towards the past).
    std::string iso8601() const;
    // Exactly the form above: four-digit year, valid calendar date, hours 00-23, seconds 00-59, "Z".
    static std::optional<Instant> parseIso8601(std::string_view text);

    // The local calendar date "yyyy-MM-dd" and clock time "HH-mm-ss" (dashes, so the text can go into
    // file names), in the zone the TZ variable names at the time of the call.
    std::string localDateString() const;
    std::string localTimeString() const;

    Clock::time_point timePoint() const { return timePoint_; }
    Instant operator+(Clock::duration d) const { return Instant(timePoint_ + d); }
    Instant operator-(Clock::duration d) const { return Instant(timePoint_ - d); }
    Clock::duration operator-(const Instant& other) const { return timePoint_ - other.timePoint_; }

    friend constexpr bool operator==(const Instant&, const Instant&) = default;
    friend constexpr auto operator<=>(const Instant&, const Instant&) = default;

private:
    Clock::time_point timePoint_{};
};

}  // namespace glimra
