/*
 * Sorts video devices by plain text tests on a lower-cased name and the hyphens in the identifier.
 * isContinuityCamera builds on isIPhoneDevice, so a device never passes both tests.
 */
#include "Glimra/capture/device_classification.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace glimra::capture {
namespace {

std::string lowerCased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The result is a view into the caller's text, so that text must outlive it; isIPhoneDevice keeps
// the lowered string in a local for this reason.
std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

bool isIPhoneDevice(std::string_view localizedName, std::string_view uniqueID) {
    const std::string name = lowerCased(localizedName);
    const std::string_view bare = trimmed(name);
    const auto hyphens = std::count(uniqueID.begin(), uniqueID.end(), '-');
    return (bare == "iphone" || bare == "ipad") && hyphens < 4;
}

bool nameContainsEither(std::string_view localizedName, std::string_view a, std::string_view b) {
    const std::string name = lowerCased(localizedName);
    return name.find(a) != std::string::npos || name.find(b) != std::string::npos;
}

// "Work iPhone Camera" passes, while "iPhone Desk View Camera" fails on its desk view. Plain
// "iPhone" passes only when its identifier has four or more hyphens.
bool isContinuityCamera(std::string_view localizedName, std::string_view uniqueID) {
    return nameContainsEither(localizedName, "iphone", "ipad") &&
           !nameContainsEither(localizedName, "desk view", "widok blatu") && !isIPhoneDevice(localizedName, uniqueID) &&
           !nameContainsEither(localizedName, "screen", "ekran");
}

}  // namespace glimra::capture
