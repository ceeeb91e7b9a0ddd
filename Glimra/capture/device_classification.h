#pragma once

#include <string>
#include <string_view>

// The three kinds of video device the recorder treats differently: the screen of a phone or tablet
// connected by cable, a phone used as a camera, and every other camera. Each test reads nothing but
// the device's localized name and unique identifier; names are compared lower-cased, and only the
// English and Polish words for a phone's desk view and screen are known.
//
// Thread: any (pure functions).
namespace glimra::capture {

// A capture device as these tests see it.
struct DeviceIdentity {
    std::string localizedName;
    std::string uniqueID;
    bool operator==(const DeviceIdentity&) const = default;
};

// The screen capture device of a phone or tablet: the trimmed name is exactly "iphone" or "ipad"
// (any case) and the unique identifier holds fewer than four hyphens (a UUID has four).
bool isIPhoneDevice(std::string_view localizedName, std::string_view uniqueID);

// A phone used as a camera: the name mentions "iphone" or "ipad", but neither its desk view nor its
// screen, and the device is not a phone's screen device.
bool isContinuityCamera(std::string_view localizedName, std::string_view uniqueID);

// Whether the lower-cased name contains `a` or `b` (both given in lower case).
bool nameContainsEither(std::string_view localizedName, std::string_view a, std::string_view b);

inline bool isIPhoneDevice(const DeviceIdentity& device) {
    return isIPhoneDevice(device.localizedName, device.uniqueID);
}
inline bool isContinuityCamera(const DeviceIdentity& device) {
    return isContinuityCamera(device.localizedName, device.uniqueID);
}

}  // namespace glimra::capture
