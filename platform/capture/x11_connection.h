#pragma once

#include <memory>

#include <X11/Xlib.h>

// Inside platform/capture only (it includes Xlib): one connection to the X display, and a stretch
// of requests whose X errors are expected (windows vanish while they are read) and must not end the
// program.
// Thread: any; each user opens its own connection.
namespace glimra::capture::detail {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Ignores X errors from construction until destruction, then waits for the replies still due so
// that their errors land inside the stretch too.
class IgnoredXErrors {
public:
    explicit IgnoredXErrors(Display* display) : display_(display), previous_(XSetErrorHandler(ignore)) {}
    ~IgnoredXErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    IgnoredXErrors(const IgnoredXErrors&) = delete;
    IgnoredXErrors& operator=(const IgnoredXErrors&) = delete;

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }

    Display* display_;
    XErrorHandler previous_;
};

}  // namespace glimra::capture::detail
