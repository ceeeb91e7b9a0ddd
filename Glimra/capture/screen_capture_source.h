#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/capture/shareable_content.h"

// What a screen capture records, and the choices the recorder window lists.
//
// Thread: any (values).
namespace glimra::capture {

// A display or a window. Two sources are equal when they are the same display or the same window
// (by identifier); a display never equals a window.
struct ScreenCaptureSource {
    std::variant<DisplayInfo, WindowInfo> handle;

    static ScreenCaptureSource display(DisplayInfo display) { return {std::move(display)}; }
    static ScreenCaptureSource window(WindowInfo window) { return {std::move(window)}; }

    bool isDisplay() const { return std::holds_alternative<DisplayInfo>(handle); }
    const DisplayInfo* displayHandle() const { return std::get_if<DisplayInfo>(&handle); }
    const WindowInfo* windowHandle() const { return std::get_if<WindowInfo>(&handle); }

    // "Display <identifier>" for a display; for a window its title (even an empty one), else its
    // application's name, else "Unknown Window".
    std::string displayName() const;

    bool operator==(const ScreenCaptureSource& other) const;
};

struct DisplayOption {
    DisplayInfo display;
    std::string label;
    bool operator==(const DisplayOption&) const = default;
};

struct WindowOption {
    WindowInfo window;
    std::string title;
    std::string appName;
    bool operator==(const WindowOption&) const = default;
};

// One option per display, in order: "Main Display (1512×982)" for the first, then
// "Display 2 (1920×1080)" and so on (sizes in points).
std::vector<DisplayOption> makeDisplayOptions(const std::vector<DisplayInfo>& displays);

// The windows worth offering: on screen, wider than 200 and taller than 100 points, and neither a
// panel nor the desktop; titled "Untitled" without a title and by their application when the title
// is empty; sorted by application name (stable, case-sensitive, by code point).
std::vector<WindowOption> makeWindowOptions(const std::vector<WindowInfo>& windows);

}  // namespace glimra::capture
