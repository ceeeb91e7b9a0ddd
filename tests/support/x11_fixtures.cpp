/*
 * Puts coloured windows and logical monitors on an X server, runs helper programs and reads pixels
 * back. TestWindow and TestMonitor each hold a connection of their own until destruction, while
 * screenPixel opens one for a single read, so a change must have reached the server before another
 * connection looks for it. That is why painting, destroying and setting a monitor end in XSync.
 * The header keeps the connections as void pointers, and dpy turns them back into Xlib's type.
 */
#include "tests/support/x11_fixtures.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace glimra::testing {
namespace {

Display* dpy(void* display) {
    return static_cast<Display*>(display);
}

// Format 8 sends plain bytes with an explicit length, so no terminating null is stored, and
// PropModeReplace drops an earlier value.
void setTextProperty(Display* display, Window window, const char* property, const char* type, const std::string& text) {
    XChangeProperty(display, window, XInternAtom(display, property, False), XInternAtom(display, type, False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

}  // namespace

bool displayAvailable() {
    // The first answer holds for the whole process. Its connection stays open, so the server does not
    // reset (and drop every window, monitor and atom) each time a test closes the last of its own.
    static const bool available = [] {
        const char* name = std::getenv("DISPLAY");
        // An empty DISPLAY counts as none, and returning here spares the retries below.
        if (name == nullptr || *name == '\0')
            return false;
        // A server that is still starting gets 20 tries 100 ms apart, so an absent one costs about
        // 2 s, once per process.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (Display* display = XOpenDisplay(nullptr)) {
                static const std::unique_ptr<Display, int (*)(Display*)> held(display, XCloseDisplay);
                return true;
            }
            usleep(100'000);
        }
        return false;
    }();
    return available;
}

int runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The pointers borrow the strings in `arguments`, and the list must end in a null. The first
    // entry names the program, so `arguments` must not be empty.
    argv.push_back(nullptr);
    // Their chatter on standard output is of no use to a test log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A program ended by a signal has no exit status and gives -1 too.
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
    // StructureNotifyMask has to be selected before the window is mapped, or the MapNotify awaited
    // below would not arrive and the constructor would hang.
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
        // Xlib takes format 32 data as an array of long, even where long has 64 bits, and Atom is
        // that wide.
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    }
    if (spec.map) {
        XMapRaised(display, window);
        XEvent event;
        // Other structure events may come first and are dropped. Painting waits for the mapping,
        // because clearing an unmapped window draws nothing.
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
    // A new background changes no pixel by itself; clearing fills the window with it.
    XClearWindow(display, window_);
    XSync(display, False);
}

void TestWindow::destroy() {
    if (display_ == nullptr || window_ == 0)
        return;
    XDestroyWindow(dpy(display_), window_);
    XSync(dpy(display_), False);
    // Zero marks the window as gone, so a second destroy, the destructor's own call or a later
    // paint does nothing.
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
    // The physical size is in millimetres, at 4 pixels each: a width of 1920 gives 480.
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
    // The server keeps a monitor after the connection that set it has closed, so it is deleted
    // explicitly, unless the constructor gave up before setting one.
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
        // The alpha is forced to 0xFF, so a black pixel gives 0xFF000000 and differs from the 0
        // returned on failure.
        colour = 0xFF000000u | (uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return colour;
}

}  // namespace glimra::testing
