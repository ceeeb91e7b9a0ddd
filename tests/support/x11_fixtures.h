#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Windows, monitors and synthetic input on the test X server (scripts/test starts Xvfb and sets
// DISPLAY). Tests that use these skip when displayAvailable() is false.
namespace glimra::testing {

// True when DISPLAY names a server that accepts a connection.
bool displayAvailable();
// The message a test skips with when there is no display.
inline constexpr const char* kNoDisplayMessage =
    "No X display (set DISPLAY, or run through scripts/test, which starts Xvfb)";

// Runs a program found on PATH with the arguments given (no shell, standard output discarded) and
// returns its exit status, or -1 when it could not be started.
int runProgram(const std::vector<std::string>& arguments);
// Runs xdotool with the arguments given; true on success.
bool xdotool(const std::vector<std::string>& arguments);

// A top-level window filled with one colour, mapped and painted before the constructor returns.
// Its own connection stays open for its life; destroying it destroys the window.
struct TestWindowSpec {
    int x = 100;
    int y = 100;
    int width = 320;
    int height = 240;
    uint32_t colour = 0xFF3366CC;      // 0xAARRGGBB, alpha ignored
    std::optional<std::string> title;  // _NET_WM_NAME and WM_NAME; none leaves both unset
    std::string instanceName = "glimratest";
    std::string className = "GlimraTest";
    std::optional<std::string> windowType;  // e.g. "_NET_WM_WINDOW_TYPE_DOCK"
    bool map = true;
};

class TestWindow {
public:
    explicit TestWindow(const TestWindowSpec& spec);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    uint64_t id() const { return window_; }
    // Fills the window with a new colour and waits until the server has drawn it.
    void paint(uint32_t colour);
    // Destroys the window now.
    void destroy();

private:
    void* display_ = nullptr;
    uint64_t window_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// Adds a monitor named `name` covering the given area of the root window through XRandR (a
// logical monitor; the screen itself does not change) and removes it when destroyed.
class TestMonitor {
public:
    TestMonitor(const std::string& name, int x, int y, int width, int height);
    ~TestMonitor();
    TestMonitor(const TestMonitor&) = delete;
    TestMonitor& operator=(const TestMonitor&) = delete;
    bool ok() const { return ok_; }

private:
    void* display_ = nullptr;
    unsigned long atom_ = 0;
    bool ok_ = false;
};

// The colour of the root window's pixel at (x, y) as 0xFFRRGGBB, read straight from the server.
uint32_t screenPixel(int x, int y);

}  // namespace glimra::testing
