#pragma once

// Shell commands that look at the test display (xdotool), for the tests that drive the program on it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/remote_camera/pump.h"

namespace glimra::app::testing {

// The first line a shell command prints, without its end of line.
inline std::string firstLineOf(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string text = read ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Whether the display and xdotool are there.
inline bool canDriveTheDisplay() {
    return std::getenv("DISPLAY") && !firstLineOf("command -v xdotool").empty();
}

// The id of a visible window whose title is exactly `title`, once there is one; empty when none
// came within a minute.
inline std::string visibleWindowTitled(const std::string& title) {
    std::string window;
    glimra::testing::pumpUntil([] {},
                               [&] {
                                   window =
                                       firstLineOf("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
                                   return !window.empty();
                               },
                               std::chrono::seconds(60));
    return window;
}

}  // namespace glimra::app::testing
