#pragma once

#include <string>
#include <string_view>

// The value texts of the audio rack: knob readouts, track percentages and meter captions.
//
// Every text uses "." as the decimal separator and no grouping, whatever the process's locale.
// Texts that cut a number to a whole one (toward zero) show "--" with their unit for a value that
// is not finite, and saturate at the 64-bit range for one too large.
//
// Thread: any (pure functions).
namespace glimra::inspectors {

// `value` with `decimals` digits after the point (rounded as printf's "%.Nf" does), then `suffix`.
std::string fixedValueText(double value, int decimals, std::string_view suffix = {});
// `value` cut toward zero to a whole number, then `suffix`.
std::string wholeValueText(double value, std::string_view suffix = {});

// A fraction knob: the value times 100 in double arithmetic, cut toward zero, then "%"
// (a stored 0.95 widened to a double reads "94%").
std::string percentValueText(double value);
// A track's volume: times 100 in 32-bit float arithmetic, cut toward zero, then "%" (0.95 reads "95%").
std::string trackPercentText(float volume);
// "Off" below 20 Hz, else whole hertz: 179.6 reads "179 Hz".
std::string highPassValueText(double hertz);
// Whole hertz, no kilohertz form: 4199.9 reads "4199 Hz".
std::string hertzValueText(double hertz);

// Meter captions.
std::string levelPercentText(double level);         // 0.999 reads "99%"
std::string gainReductionText(double reductionDB);  // 3.2 reads "-3.2 dB"; 0 reads "-0.0 dB"
std::string thresholdText(double thresholdDB);      // -18.7 reads "THR -18 dB"
std::string ratioText(double ratio);                // 4 reads "RATIO 4.00:1"

}  // namespace glimra::inspectors
