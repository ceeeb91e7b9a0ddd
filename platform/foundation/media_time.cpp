/*
 * Does arithmetic on rational times without drifting through floating point: doubles appear only
 * when converting from or to seconds. Comparison cross-multiplies and so never rounds, while sums
 * and differences first bring both operands to one timescale through convertedTo(), which may
 * round. Failure travels as an invalid time, so callers check the final result rather than each
 * step. Range intersection is built on these operators and relies on how they order invalid times.
 */
#include "platform/foundation/media_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace glimra {
namespace {

// value * to / from, rounded half away from zero, in 128-bit arithmetic so that no product overflows.
// False when the result does not fit 64 bits.
bool rescale(int64_t value, int64_t from, int64_t to, int64_t& result) {
    const __int128 product = static_cast<__int128>(value) * to;
    const __int128 half = from / 2;
    // Division truncates toward zero, so half the divisor is added away from zero first: 3 ticks
    // at 48 become (72 + 24) / 48 = 2 at 24, and -3 become -2.
    const __int128 rounded = product >= 0 ? (product + half) / from : (product - half) / from;
    if (rounded > std::numeric_limits<int64_t>::max() || rounded < std::numeric_limits<int64_t>::min())
        return false;
    result = static_cast<int64_t>(rounded);
    return true;
}

}  // namespace

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale) {
    if (!std::isfinite(seconds) || timescale <= 0)
        return invalid();
    const double ticks = std::round(seconds * timescale);
    // The bound lies just under 2^63 (about 9.223e18), because casting a double outside the
    // int64_t range is undefined.
    if (ticks >= 9.2e18 || ticks <= -9.2e18)
        return invalid();
    return {static_cast<int64_t>(ticks), timescale};
}

double MediaTime::seconds() const {
    if (!isValid())
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) / timescale;
}

MediaTime MediaTime::convertedTo(int32_t newTimescale) const {
    if (!isValid() || newTimescale <= 0)
        return invalid();
    if (newTimescale == timescale)
        return *this;
    int64_t converted = 0;
    if (!rescale(value, timescale, newTimescale, converted))
        return invalid();
    return {converted, newTimescale};
}

std::string MediaTime::description() const {
    if (!isValid())
        return "invalid";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld/%d", static_cast<long long>(value), timescale);
    return buffer;
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    // false orders before true, which puts invalid first and makes two invalid times equal.
    if (!a.isValid() || !b.isValid())
        return a.isValid() <=> b.isValid();
    // Both timescales are positive here, so cross-multiplying keeps the order: 1/24 and 25/600
    // both give 600 and compare equal although their fields differ.
    const __int128 left = static_cast<__int128>(a.value) * b.timescale;
    const __int128 right = static_cast<__int128>(b.value) * a.timescale;
    return left < right ? std::strong_ordering::less
                        : (left > right ? std::strong_ordering::greater : std::strong_ordering::equal);
}

bool operator==(const MediaTime& a, const MediaTime& b) {
    return (a <=> b) == 0;
}

namespace {

template <typename Op>
MediaTime combine(const MediaTime& a, const MediaTime& b, Op op) {
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    // 1/24 + 1/30 is taken at 30, where 1/24 rounds to 1 tick, giving 2/30.
    const int32_t scale = std::max(a.timescale, b.timescale);
    const MediaTime x = a.convertedTo(scale);
    const MediaTime y = b.convertedTo(scale);
    int64_t result = 0;
    // op returns true on overflow.
    if (!x.isValid() || !y.isValid() || op(x.value, y.value, &result))
        return MediaTime::invalid();
    return {result, scale};
}

}  // namespace

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    return combine(a, b, [](int64_t x, int64_t y, int64_t* sum) { return __builtin_add_overflow(x, y, sum); });
}

MediaTime operator-(const MediaTime& a, const MediaTime& b) {
    return combine(a, b,
                   [](int64_t x, int64_t y, int64_t* difference) { return __builtin_sub_overflow(x, y, difference); });
}

MediaTime minTime(const MediaTime& a, const MediaTime& b) {
    // An invalid operand wins here but loses in maxTime(); on a tie both return a.
    return b < a ? b : a;
}
MediaTime maxTime(const MediaTime& a, const MediaTime& b) {
    return a < b ? b : a;
}

MediaTimeRange MediaTimeRange::intersection(const MediaTimeRange& other) const {
    if (!isValid() || !other.isValid())
        return {};
    const MediaTime s = maxTime(start, other.start);
    const MediaTime e = minTime(end(), other.end());
    // Also catches an end() that overflowed, since an invalid e orders before s.
    if (e <= s)
        return {s, MediaTime{0, s.timescale}};
    return fromStartEnd(s, e);
}

}  // namespace glimra
