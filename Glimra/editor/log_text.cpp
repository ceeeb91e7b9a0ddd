/*
 * Turns doubles into text for log lines, either in shortest form or with two fixed decimals.
 */
#include "Glimra/editor/log_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace glimra::editor {

std::string decimalText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // std::to_chars writes 3.0 as "3", so ".0" is added; exponent forms, infinities and NaN stay
    // as written.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string twoDecimalsText(double value) {
    char buffer[352];  // the longest double printed in full fits
    const int length = std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

}  // namespace glimra::editor
