#pragma once

#include <string>

// How numbers read in the capture log lines.
//
// Thread: any (pure functions).
namespace glimra::capture {

// The default stream form of a double with `significantDigits` digits: 17 keeps every digit of a
// wall-clock instant, 6 gives the short form of sizes and transforms.
std::string plainDouble(double value, int significantDigits = 17);

// Seconds and other fractions with exactly three decimals ("9.990").
std::string threeDecimals(double value);

}  // namespace glimra::capture
