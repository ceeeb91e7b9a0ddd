/*
 * Writes numbers as shortest round-trip text that does not depend on the locale.
 */
#include "Glimra/editor/decimal_text.h"

#include <charconv>
#include <cmath>

namespace glimra::editor {

std::string decimalText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // An exponent also marks a floating-point value, so 1e+30 stays as it is.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

}  // namespace glimra::editor
