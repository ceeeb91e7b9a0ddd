#pragma once

#include <string>
#include <string_view>

namespace glimra::app {

// The name a capture device is listed under in the window's pickers. The screen of a connected
// phone or tablet (a device named just "iPhone" or "iPad", whatever the case and surrounding
// spaces, whose unique identifier holds fewer than four "-") gets " (Screen)" after its name;
// every other name is returned exactly as given.
std::string captureDeviceDisplayName(std::string_view localizedName, std::string_view uniqueId);

}  // namespace glimra::app
