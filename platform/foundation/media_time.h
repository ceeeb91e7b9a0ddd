#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace glimra {

// A rational time {value / timescale} in seconds, as media files and the project model keep it.
// A timescale of 0 marks an invalid time. Project times use a timescale of 600, which divides
// evenly by the common frame rates (24, 25, 30, 60) and by 1000 / 1.001 based rates.
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;

    static constexpr int32_t kDefaultTimescale = 600;

    static constexpr MediaTime invalid() { return {}; }
    static constexpr MediaTime zero() { return {0, 1}; }
    // Rounded to the nearest tick; non-finite seconds give an invalid time.
    static MediaTime fromSeconds(double seconds, int32_t timescale = kDefaultTimescale);

    constexpr bool isValid() const { return timescale > 0; }
    bool isNegative() const { return isValid() && value < 0; }
    bool isZero() const { return isValid() && value == 0; }
    double seconds() const;  // NaN when invalid
    // The same instant in another timescale, rounded to the nearest tick; invalid when the tick count
    // does not fit 64 bits.
    MediaTime convertedTo(int32_t newTimescale) const;

    std::string description() const;
};

// Exact comparison across timescales. An invalid time orders before every valid time and equals
// only another invalid time.
std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
bool operator==(const MediaTime& a, const MediaTime& b);

// Sums and differences are exact when both timescales agree; otherwise they are taken in the
// larger timescale. Any invalid operand, or a result beyond 64-bit ticks, gives an invalid result.
MediaTime operator+(const MediaTime& a, const MediaTime& b);
MediaTime operator-(const MediaTime& a, const MediaTime& b);
MediaTime minTime(const MediaTime& a, const MediaTime& b);
MediaTime maxTime(const MediaTime& a, const MediaTime& b);

// A half-open span [start, start + duration).
struct MediaTimeRange {
    MediaTime start = MediaTime::invalid();
    MediaTime duration = MediaTime::invalid();

    static MediaTimeRange fromStartEnd(MediaTime start, MediaTime end) { return {start, end - start}; }

    bool isValid() const { return start.isValid() && duration.isValid() && !duration.isNegative(); }
    bool isEmpty() const { return !isValid() || duration.isZero(); }
    MediaTime end() const { return start + duration; }
    bool contains(const MediaTime& t) const { return isValid() && t >= start && t < end(); }
    // The overlap of two ranges; an empty range at the later start when they do not meet.
    MediaTimeRange intersection(const MediaTimeRange& other) const;

    bool operator==(const MediaTimeRange&) const = default;
};

}  // namespace glimra
