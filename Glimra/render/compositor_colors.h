#pragma once

// The compositor's two readers of the project's colour texts. Both take six hexadecimal digits and
// nothing else, with alpha 1. colorFromHex serves the background painter and gives white for any
// other text; ciColorFromHex serves the timed effects, which fall back to a default colour of their
// own when it gives nothing.
//
// Thread: any (pure functions).

#include <optional>
#include <string_view>

#include "platform/graphics/pixel_types.h"

namespace glimra::render {

// Trims everything but letters and digits from both ends, reads the leading hexadecimal digits,
// and takes red, green and blue from them when exactly six characters remain ("#12zz56" gives
// 0x12, that is (0, 0, 18/255)); any other length gives opaque white.
graphics::Color colorFromHex(std::string_view text);

// Trims "#" from both ends; the rest must be exactly six characters that read in full as an
// unsigned hexadecimal number (an optional leading "+", or "-" for a value of zero). Nothing
// otherwise.
std::optional<graphics::Color> ciColorFromHex(std::string_view text);

}  // namespace glimra::render
