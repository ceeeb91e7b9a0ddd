/*
 * Names and compares what a capture can record, and turns lists of displays and windows into
 * labelled choices. A source holds either a display or a window; its methods ask for the display
 * first, and a null answer means the window is there to be read. Display choices keep the order
 * they came in, while windows are filtered, titled and then sorted.
 */
#include "Glimra/capture/screen_capture_source.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/text.h"

namespace glimra::capture {

std::string ScreenCaptureSource::displayName() const {
    if (const DisplayInfo* display = displayHandle())
        return "Display " + std::to_string(display->displayID);
    const WindowInfo& window = std::get<WindowInfo>(handle);
    if (window.title)
        return *window.title;
    if (window.owningApplication)
        return window.owningApplication->applicationName;
    return "Unknown Window";
}

bool ScreenCaptureSource::operator==(const ScreenCaptureSource& other) const {
    if (const DisplayInfo* display = displayHandle()) {
        const DisplayInfo* theirs = other.displayHandle();
        return theirs != nullptr && theirs->displayID == display->displayID;
    }
    const WindowInfo* theirs = other.windowHandle();
    return theirs != nullptr && theirs->windowID == std::get<WindowInfo>(handle).windowID;
}

std::vector<DisplayOption> makeDisplayOptions(const std::vector<DisplayInfo>& displays) {
    std::vector<DisplayOption> options;
    options.reserve(displays.size());
    for (size_t i = 0; i < displays.size(); ++i) {
        // The number is the place in the list, not the identifier: a second display with
        // identifier 7 is offered as "Display 2", while displayName calls it "Display 7".
        const std::string name = i == 0 ? "Main Display" : "Display " + std::to_string(i + 1);
        options.push_back({displays[i], name + " (" + std::to_string(displays[i].width) + "\u00D7" +
                                            std::to_string(displays[i].height) + ")"});
    }
    return options;
}

std::vector<WindowOption> makeWindowOptions(const std::vector<WindowInfo>& windows) {
    std::vector<WindowOption> options;
    for (const WindowInfo& window : windows) {
        // Both limits are exclusive, so a window exactly 200 wide is left out; the negated test
        // also drops a frame whose size is NaN.
        if (!(window.frame.width > 200 && window.frame.height > 100) || !window.isOnScreen)
            continue;
        if (window.role != WindowRole::normal)
            continue;
        const std::string appName =
            window.owningApplication ? window.owningApplication->applicationName : std::string("Unknown");
        std::string title = window.title.value_or("Untitled");
        if (title.empty())
            title = appName;
        options.push_back({window, std::move(title), appName});
    }
    // Names compare by code point (which UTF-8 byte order is) after canonical composition.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(options.size());
    for (size_t i = 0; i < options.size(); ++i)
        keys.emplace_back(text::canonicallyComposed(options[i].appName), i);
    // Sorting pairs of composed name and index composes each name once and leaves the options in
    // place until their order is known.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<WindowOption> sorted;
    sorted.reserve(options.size());
    // Each index occurs once in the keys, so no option is moved from twice.
    for (const auto& key : keys)
        sorted.push_back(std::move(options[key.second]));
    return sorted;
}

}  // namespace glimra::capture
