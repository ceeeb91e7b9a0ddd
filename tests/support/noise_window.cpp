/*
 * Opens an override-redirect X window on a thread of its own and refills it with random pixels
 * until the destructor raises stopping_. The constructor starts that thread and waits for
 * painted_, at most 5 s, so a caller normally gets the object once the first picture is on the
 * server. The X calls stay on the drawing thread with its own display connection, and the
 * destructor joins that thread, so the window is gone when destruction ends.
 */
#include "tests/support/noise_window.h"

#include <chrono>
#include <cstdlib>
#include <random>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace glimra::testing {

NoiseWindow::NoiseWindow(int x, int y, int width, int height) {
    thread_ = std::thread([this, x, y, width, height] { run(x, y, width, height); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!painted_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

NoiseWindow::~NoiseWindow() {
    stopping_ = true;
    thread_.join();
}

void NoiseWindow::run(int x, int y, int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        // Ends the constructor's wait at once when no display can be opened; ok_ stays false,
        // which is how the caller learns of it.
        painted_ = true;
        return;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // placed where asked, with no manager in between
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), x, y, unsigned(width), unsigned(height), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    // The image owns its pixels: XDestroyImage frees them with free().
    auto* pixels = static_cast<char*>(std::malloc(size_t(width) * height * 4));
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                 ZPixmap, 0, pixels, unsigned(width), unsigned(height), 32, 0);
    std::mt19937 random(11);
    while (!stopping_) {
        auto* words = reinterpret_cast<uint32_t*>(pixels);
        for (size_t i = 0; i < size_t(width) * height; ++i)
            words[i] = random();
        XPutImage(display, window, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        XSync(display, False);
        // Set before painted_, so that a constructor released by painted_ already finds ok() true.
        ok_ = true;
        painted_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    XDestroyImage(image);
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

}  // namespace glimra::testing
