#include "Glimra/capture/capture_device_tests.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace glimra::capture {
namespace {

std::string lowerName(const CaptureDevice& device) {
    std::string name = device.localizedName;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string trimmedLowercaseName(const CaptureDevice& device) {
    return trimmed(lowerName(device));
}

bool isIPhoneDevice(const CaptureDevice& device) {
    const std::string name = trimmedLowercaseName(device);
    return (name == "iphone" || name == "ipad") && std::count(device.uniqueID.begin(), device.uniqueID.end(), '-') < 4;
}

bool nameContainsEither(const CaptureDevice& device, std::string_view a, std::string_view b) {
    const std::string name = lowerName(device);
    return name.find(a) != std::string::npos || name.find(b) != std::string::npos;
}

bool isContinuityCamera(const CaptureDevice& device) {
    return nameContainsEither(device, "iphone", "ipad") && !nameContainsEither(device, "desk view", "widok blatu") &&
           !isIPhoneDevice(device) && !nameContainsEither(device, "screen", "ekran");
}

}  // namespace glimra::capture
