/*
 * Decides the name shown for a capture device from its given name and the dashes in its
 * identifier. Only the comparison uses the trimmed name; the suffix is added to the name as given,
 * outer spaces included.
 */
#include "Glimra/app/core/capture_device_name.h"

#include <algorithm>

#include "platform/foundation/text.h"

namespace glimra::app {
namespace {

// No other letter lower-cases to plain ASCII "iphone" or "ipad", so an ASCII comparison is exact.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

}  // namespace

std::string captureDeviceDisplayName(std::string_view localizedName, std::string_view uniqueId) {
    const std::string_view trimmed = text::trimWhiteSpace(localizedName);
    const bool phoneOrTablet = equalsIgnoringAsciiCase(trimmed, "iphone") || equalsIgnoringAsciiCase(trimmed, "ipad");
    // An identifier in the 8-4-4-4-12 form of a UUID has four dashes and gets no suffix; one with
    // a single dash does.
    const auto dashes = std::count(uniqueId.begin(), uniqueId.end(), '-');
    if (phoneOrTablet && dashes < 4)
        return std::string(localizedName) + " (Screen)";
    return std::string(localizedName);
}

}  // namespace glimra::app
