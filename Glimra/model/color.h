#pragma once

#include <string>
#include <string_view>

// Colours of the model and the colour texts stored in projects ("#FF8800").
//
// Projects store every colour as a text of hexadecimal digits. Two readers share one set of digit
// rules and differ only in the colour given to a text of no usable length: the renderers read with
// renderColorFromHex() (opaque white), the user interface with colorFromHex() (opaque black).
// Colour pickers write back with hexString().
//
// Thread: any. The readers allocate nothing.
namespace glimra::model {

// An sRGB colour; each component in 0 ... 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const Color&) const = default;
};

// The digit rules: the text is trimmed of everything but letters, marks and numbers at both ends;
// a hexadecimal number is read from the start (optional "0x", then digits up to the first
// non-digit; none gives 0); the count of characters left decides the layout: 3 digits each doubled,
// 6 digits red-green-blue, 8 digits red-green-blue-alpha. Any other count gives the fallback.
Color colorFromHex(std::string_view text);        // fallback opaque black
Color renderColorFromHex(std::string_view text);  // fallback opaque white

// "#RRGGBB" in upper case; alpha is not written. Components are clamped to 0 ... 1 (NaN as 0) and
// rounded to the nearest of 0 ... 255, halves away from zero.
std::string hexString(const Color& color);

}  // namespace glimra::model
