#include "tests/support/x11_fixtures.h"

#include <cstdlib>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace glimra::testing {
namespace {

Display* dpy(void* display) {
    return static_cast<Display*>(display);
}

void setTextProperty(Display* display, Window window, const char* property, const char* type, const std::string& text) {
    XChangeProperty(display, window, XInternAtom(display, property, False), XInternAtom(display, type, False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

}  // namespace

bool displayAvailable() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

int runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command) == 0;
}

TestWindow::TestWindow(const TestWindowSpec& spec) : width_(spec.width), height_(spec.height) {
    Display* display = XOpenDisplay(nullptr);
    display_ = display;
    if (display == nullptr)
        return;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = spec.colour & 0xFFFFFF;
    attributes.override_redirect = False;
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), spec.x, spec.y, spec.width, spec.height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    window_ = window;
    if (spec.title) {
        setTextProperty(display, window, "_NET_WM_NAME", "UTF8_STRING", *spec.title);
        setTextProperty(display, window, "WM_NAME", "STRING", *spec.title);
    }
    XClassHint hint{const_cast<char*>(spec.instanceName.c_str()), const_cast<char*>(spec.className.c_str())};
    XSetClassHint(display, window, &hint);
    if (spec.windowType) {
        const Atom type = XInternAtom(display, spec.windowType->c_str(), False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    }
    if (spec.map) {
        XMapRaised(display, window);
        XEvent event;
        do {
            XWindowEvent(display, window, StructureNotifyMask, &event);
        } while (event.type != MapNotify);
        paint(spec.colour);
    }
    XSync(display, False);
}

TestWindow::~TestWindow() {
    destroy();
    if (display_ != nullptr)
        XCloseDisplay(dpy(display_));
}

void TestWindow::paint(uint32_t colour) {
    if (display_ == nullptr || window_ == 0)
        return;
    Display* display = dpy(display_);
    XSetWindowBackground(display, window_, colour & 0xFFFFFF);
    XClearWindow(display, window_);
    XSync(display, False);
}

void TestWindow::destroy() {
    if (display_ == nullptr || window_ == 0)
        return;
    XDestroyWindow(dpy(display_), window_);
    XSync(dpy(display_), False);
    window_ = 0;
}

TestMonitor::TestMonitor(const std::string& name, int x, int y, int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    display_ = display;
    if (display == nullptr)
        return;
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
    if (monitor == nullptr)
        return;
    atom_ = XInternAtom(display, name.c_str(), False);
    monitor->name = atom_;
    monitor->x = x;
    monitor->y = y;
    monitor->width = width;
    monitor->height = height;
    monitor->mwidth = width / 4;
    monitor->mheight = height / 4;
    XRRSetMonitor(display, DefaultRootWindow(display), monitor);
    XRRFreeMonitors(monitor);
    XSync(display, False);
    ok_ = true;
}

TestMonitor::~TestMonitor() {
    if (display_ == nullptr)
        return;
    Display* display = dpy(display_);
    if (ok_)
        XRRDeleteMonitor(display, DefaultRootWindow(display), atom_);
    XSync(display, False);
    XCloseDisplay(display);
}

uint32_t screenPixel(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    uint32_t colour = 0;
    if (image != nullptr) {
        colour = 0xFF000000u | (uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return colour;
}

}  // namespace glimra::testing
