/*
 * Turns rack and meter numbers into text along two paths: fixed-point digits from std::to_chars,
 * which ignores the locale, and whole numbers cut toward zero. The named readouts scale, prefix or
 * choose a unit and then hand over to one of the two.
 */
#include "Glimra/inspectors/core/value_texts.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace glimra::inspectors {
namespace {

// Cuts toward zero into the 64-bit range; the caller has ruled out values that are not finite.
int64_t truncateSaturating(double value) {
    // 2^63 is exactly representable; every double below it converts without overflow.
    constexpr double kLimit = 9223372036854775808.0;
    // The upper test includes the limit because 2^63 is one past the largest int64_t, while -2^63
    // is itself valid and passes the strict test below.
    if (value >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (value < -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

}  // namespace

std::string fixedValueText(double value, int decimals, std::string_view suffix) {
    // The largest double has 309 digits before the point; with a sign and the point, 400
    // characters leave room for 89 decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    text += suffix;
    return text;
}

std::string wholeValueText(double value, std::string_view suffix) {
    std::string text = std::isfinite(value) ? std::to_string(truncateSaturating(value)) : std::string("--");
    text += suffix;
    return text;
}

std::string percentValueText(double value) {
    return wholeValueText(value * 100.0, "%");
}

std::string trackPercentText(float volume) {
    // The product is rounded to 32 bits before the cut, which brings 0.95f, stored slightly below
    // 0.95, to exactly 95.
    const float product = volume * 100.0f;
    return wholeValueText(static_cast<double>(product), "%");
}

std::string highPassValueText(double hertz) {
    // A NaN fails this test and reads "-- Hz", not "Off".
    if (hertz < 20)
        return "Off";
    return hertzValueText(hertz);
}

std::string hertzValueText(double hertz) {
    return wholeValueText(hertz, " Hz");
}

std::string levelPercentText(double level) {
    return wholeValueText(level * 100.0, "%");
}

std::string gainReductionText(double reductionDB) {
    std::string text = "-";
    text += fixedValueText(reductionDB, 1, " dB");
    return text;
}

std::string thresholdText(double thresholdDB) {
    return "THR " + wholeValueText(thresholdDB, " dB");
}

std::string ratioText(double ratio) {
    return "RATIO " + fixedValueText(ratio, 2, ":1");
}

}  // namespace glimra::inspectors
