#include "platform/foundation/instant.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace glimra {
namespace {

using namespace std::chrono;

int parseDigits(std::string_view text, size_t start, size_t count) {
    int value = 0;
    for (size_t i = start; i < start + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Local broken-down time; tzset() first because glibc's localtime_r reads TZ only once otherwise.
std::tm localTime(Instant::Clock::time_point timePoint) {
    const std::time_t seconds = Instant::Clock::to_time_t(floor<std::chrono::seconds>(timePoint));
    ::tzset();
    std::tm tm{};
    ::localtime_r(&seconds, &tm);
    return tm;
}

}  // namespace

Instant Instant::referenceDate() {
    return Instant(Clock::time_point(seconds(static_cast<int64_t>(kReferenceDateUnixSeconds))));
}

namespace {

// Whole seconds and their fraction are converted apart: near today a double of seconds has about
// 0.1 microsecond of precision, but as a count of nanosecond ticks it would keep only 256 ns, so
// values read from a file would not write back as they were.
std::optional<Instant::Clock::duration> secondsToTicks(double value, int64_t offsetSeconds) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::floor(value);
    // Inside the tick type (about the years 1685 to 2255 with nanosecond ticks).
    constexpr double kLimit = 9.0e9;
    if (std::abs(whole + static_cast<double>(offsetSeconds)) > kLimit)
        return std::nullopt;
    const auto fraction = duration<double>(value - whole);
    return duration_cast<Instant::Clock::duration>(seconds(static_cast<int64_t>(whole) + offsetSeconds)) +
           round<Instant::Clock::duration>(fraction);
}

double ticksToSeconds(Instant::Clock::duration ticks) {
    const auto whole = floor<seconds>(ticks);
    return static_cast<double>(whole.count()) + duration<double>(ticks - whole).count();
}

}  // namespace

std::optional<Instant> Instant::fromUnixSeconds(double value) {
    const auto ticks = secondsToTicks(value, 0);
    if (!ticks)
        return std::nullopt;
    return Instant(Clock::time_point(*ticks));
}

std::optional<Instant> Instant::fromReferenceSeconds(double value) {
    const auto ticks = secondsToTicks(value, static_cast<int64_t>(kReferenceDateUnixSeconds));
    if (!ticks)
        return std::nullopt;
    return Instant(Clock::time_point(*ticks));
}

double Instant::unixSeconds() const {
    return ticksToSeconds(timePoint_.time_since_epoch());
}

// Subtracted in integer ticks first, then converted as above.
double Instant::referenceSeconds() const {
    return ticksToSeconds(timePoint_ - referenceDate().timePoint_);
}

std::string Instant::iso8601() const {
    const auto secondsTime = floor<seconds>(timePoint_);
    const auto day = floor<days>(secondsTime);
    const year_month_day date(day);
    const hh_mm_ss time(secondsTime - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<Instant> Instant::parseIso8601(std::string_view text) {
    // 0123456789012345678 9
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20)
        return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const int y = parseDigits(text, 0, 4);
    const int mo = parseDigits(text, 5, 2);
    const int d = parseDigits(text, 8, 2);
    const int h = parseDigits(text, 11, 2);
    const int mi = parseDigits(text, 14, 2);
    const int s = parseDigits(text, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0)
        return std::nullopt;
    if (h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    if (!date.ok())
        return std::nullopt;
    const sys_seconds point = sys_days(date) + hours(h) + minutes(mi) + seconds(s);
    // Years the clock cannot hold are refused rather than wrapped.
    constexpr int64_t kLimitSeconds = 9'000'000'000;
    if (point.time_since_epoch().count() > kLimitSeconds || point.time_since_epoch().count() < -kLimitSeconds) {
        return std::nullopt;
    }
    return Instant(time_point_cast<Clock::duration>(point));
}

std::string Instant::localDateString() const {
    const std::tm tm = localTime(timePoint_);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return text;
}

std::string Instant::localTimeString() const {
    const std::tm tm = localTime(timePoint_);
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace glimra
