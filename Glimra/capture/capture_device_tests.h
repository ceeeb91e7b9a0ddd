#pragma once

#include <string>
#include <string_view>

#include "platform/capture/capture_device.h"

namespace glimra::capture {

// The device kinds of device_classification.h for a capture device of the platform layer. Any thread.

// The cable-connected screen of a phone or tablet: named exactly "iphone" or "ipad" (any case,
// surrounding white space ignored) with a unique ID of fewer than four hyphens.
bool isIPhoneDevice(const CaptureDevice& device);
// Whether the lower-cased name contains either word.
bool nameContainsEither(const CaptureDevice& device, std::string_view a, std::string_view b);
// A phone used as a camera: named after a phone or tablet, not its desk view or its screen, and
// not a phone screen device.
bool isContinuityCamera(const CaptureDevice& device);
// The name in lower case without surrounding white space and line breaks.
std::string trimmedLowercaseName(const CaptureDevice& device);

}  // namespace glimra::capture
