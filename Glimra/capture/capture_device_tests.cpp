/*
 * Adapts a device of the platform layer to the string-based classification functions by handing
 * over its localized name and, where the rule needs it, its unique ID, so the rules themselves
 * stay in one place.
 */
#include "Glimra/capture/capture_device_tests.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "Glimra/capture/device_classification.h"

namespace glimra::capture {

std::string trimmedLowercaseName(const CaptureDevice& device) {
    std::string name = device.localizedName;
    // The unsigned char parameter keeps bytes above 127, as in UTF-8 names, from reaching tolower
    // as negative values, which is undefined.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // The length is last - first + 1: for " iPad\n" first is 1 and last is 4, which leaves the
    // four characters "ipad".
    return name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
}

bool isIPhoneDevice(const CaptureDevice& device) {
    return isIPhoneDevice(device.localizedName, device.uniqueID);
}

bool nameContainsEither(const CaptureDevice& device, std::string_view a, std::string_view b) {
    return nameContainsEither(device.localizedName, a, b);
}

bool isContinuityCamera(const CaptureDevice& device) {
    return isContinuityCamera(device.localizedName, device.uniqueID);
}

}  // namespace glimra::capture
