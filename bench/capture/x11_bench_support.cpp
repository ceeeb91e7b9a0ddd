/*
 * Gives capture benchmarks something to record: one class keeps a screen-sized window changing
 * colour from its own thread, the other injects pointer and wheel events. Each object owns its own
 * X connection, closed in its destructor. If the connection cannot be opened, the sizes stay 0 and
 * no paint thread starts, so check ok() before sending input.
 */
#include "bench/capture/x11_bench_support.h"

#include <chrono>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace glimra::bench {
namespace {
Display* dpy(void* display) {
    return static_cast<Display*>(display);
}
}  // namespace

Painter::Painter(double framesPerSecond) {
    Display* display = XOpenDisplay(nullptr);
    display_ = display;
    if (display == nullptr)
        return;
    const int screen = DefaultScreen(display);
    width = DisplayWidth(display, screen);
    height = DisplayHeight(display, screen);
    XSetWindowAttributes attributes{};
    // Keeps the window manager from moving, resizing or decorating the window.
    attributes.override_redirect = True;
    window_ = XCreateWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, window_);
    XSync(display, False);
    thread_ = std::thread([this, display, framesPerSecond] {
        const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / framesPerSecond));
        auto next = std::chrono::steady_clock::now();
        for (unsigned long frame = 0; running_; ++frame) {
            // The mask keeps 24 bits: frame 1 gives 0x3B5F17, frame 5 wraps to 0x28DB73. The new
            // background shows only once XClearWindow repaints.
            XSetWindowBackground(display, window_, (frame * 0x3B5F17) & 0xFFFFFF);
            XClearWindow(display, window_);
            XFlush(display);
            // Stepping from the previous deadline, not from now, stops small delays adding up.
            next += interval;
            std::this_thread::sleep_until(next);
        }
    });
}

Painter::~Painter() {
    // Order matters: the thread uses the connection until it is joined.
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    if (display_ != nullptr)
        XCloseDisplay(dpy(display_));
}

InputSender::InputSender() {
    Display* display = XOpenDisplay(nullptr);
    display_ = display;
    if (display == nullptr)
        return;
    width = DisplayWidth(display, DefaultScreen(display));
    height = DisplayHeight(display, DefaultScreen(display));
}

InputSender::~InputSender() {
    if (display_ != nullptr)
        XCloseDisplay(dpy(display_));
}

void InputSender::movePointer(int x, int y) {
    XTestFakeMotionEvent(dpy(display_), DefaultScreen(dpy(display_)), x, y, 0);
    XFlush(dpy(display_));
}

void InputSender::scrollStep() {
    XTestFakeButtonEvent(dpy(display_), 4, True, 0);
    XTestFakeButtonEvent(dpy(display_), 4, False, 0);
    XFlush(dpy(display_));
}

void InputSender::sync() {
    XSync(dpy(display_), False);
}

}  // namespace glimra::bench
