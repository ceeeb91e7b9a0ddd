#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"

namespace glimra::capture {

// A rectangle in root-window coordinates (origin at the top-left corner of the screen, y down).
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// One monitor of the X screen. On X11 one point is one pixel (backing scale 1.0).
struct DisplayInfo {
    uint32_t displayID = 0;  // the monitor's identifier while the server runs
    std::string name;        // the monitor's name ("screen", "HDMI-1", ...)
    int x = 0;               // origin on the root window, in pixels
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DisplayInfo&) const = default;
};

// The program a window belongs to, from its WM_CLASS hint.
struct RunningApplication {
    std::string bundleIdentifier;  // the instance name
    std::string applicationName;   // the class name
    bool operator==(const RunningApplication&) const = default;
};

// What the window says it is (_NET_WM_WINDOW_TYPE): panels and the desktop are not offered as
// capture sources.
enum class WindowRole { normal, dock, desktop };

struct WindowInfo {
    uint64_t windowID = 0;
    std::optional<std::string> title;  // _NET_WM_NAME, else WM_NAME; none when neither is set
    ScreenRect frame;                  // in root coordinates
    bool isOnScreen = false;           // viewable
    std::optional<RunningApplication> owningApplication;
    WindowRole role = WindowRole::normal;
    bool operator==(const WindowInfo&) const = default;
};

// The displays and windows that can be captured now.
struct ShareableContent {
    std::vector<DisplayInfo> displays;
    std::vector<WindowInfo> windows;
};

// Reads the monitors (XRandR) and the top-level windows (_NET_CLIENT_LIST, else the children of the
// root window) of the display DISPLAY names. Blocks on the X server; call it off the main thread.
// Fails when the display cannot be opened.
Result<ShareableContent> queryShareableContent();

// Whether the display DISPLAY names accepts a connection now.
bool displayReachable();

}  // namespace glimra::capture
