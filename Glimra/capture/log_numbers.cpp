/*
 * Formats doubles as text: 0.1 gives 0.10000000000000001 at 17 digits but 0.1 at 6, and 9.99 gives
 * 9.990 at three decimals.
 */
#include "Glimra/capture/log_numbers.h"

#include <cstdio>
#include <sstream>

namespace glimra::capture {

std::string plainDouble(double value, int significantDigits) {
    std::ostringstream out;
    out.precision(significantDigits);
    out << value;
    return out.str();
}

std::string threeDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.3f", value);
    return text;
}

}  // namespace glimra::capture
