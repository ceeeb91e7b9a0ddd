/*
 * Takes a snapshot of what can be captured from the X server over a connection opened for that one
 * query. Monitors are read first, then the top-level windows are listed and described one by one,
 * joining geometry, title, class and role. A window that yields no description is left out and the
 * rest go on. Xlib hands out buffers the caller must free, so the helpers copy the data into
 * vectors and strings before freeing them.
 */
#include "platform/capture/shareable_content.h"

#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include "platform/capture/x11_connection.h"

namespace glimra::capture {
namespace {

using detail::DisplayPtr;

// The raw bytes of a property, empty when it is not set.
std::vector<unsigned char> readProperty(Display* display, Window window, Atom property, Atom type, int& format,
                                        unsigned long& items) {
    Atom actualType = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    items = 0;
    format = 0;
    // The length limit counts 32-bit units, so this asks for at most 4 MiB.
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actualType, &format, &items, &after,
                           &data) != Success ||
        data == nullptr) {
        return {};
    }
    // Xlib stores items of format 32 as longs, whatever the size of a long: where it has 8 bytes,
    // three window ids take 24 bytes, not 12. Readers of the result must cast to long for the same
    // reason.
    const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    std::vector<unsigned char> bytes(data, data + items * unit);
    XFree(data);
    return bytes;
}

// Keeps an unset property apart from an empty one: unset comes back with the type None and gives
// no value, so the caller can try another property, while empty gives an empty string.
std::optional<std::string> textProperty(Display* display, Window window, const char* name, Atom type) {
    int format = 0;
    unsigned long items = 0;
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actualType, &format, &items, &after,
                           &data) != Success ||
        actualType == None) {
        if (data != nullptr)
            XFree(data);
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(data), format == 8 ? items : 0);
    XFree(data);
    return text;
}

std::vector<Window> topLevelWindows(Display* display, Window root) {
    int format = 0;
    unsigned long items = 0;
    const auto bytes =
        readProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW, format, items);
    std::vector<Window> windows;
    // An unset or empty client list falls through to the root window's direct children.
    if (format == 32 && items > 0) {
        const auto* ids = reinterpret_cast<const long*>(bytes.data());
        for (unsigned long i = 0; i < items; ++i)
            windows.push_back(Window(ids[i]));
        return windows;
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && children != nullptr) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

WindowRole roleOf(Display* display, Window window) {
    int format = 0;
    unsigned long items = 0;
    const auto bytes =
        readProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, format, items);
    if (format != 32)
        return WindowRole::normal;
    const auto* atoms = reinterpret_cast<const long*>(bytes.data());
    const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    const Atom desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    // The first dock or desktop entry decides, even after other types: a list of some other type
    // followed by dock gives dock.
    for (unsigned long i = 0; i < items; ++i) {
        if (Atom(atoms[i]) == dock)
            return WindowRole::dock;
        if (Atom(atoms[i]) == desktop)
            return WindowRole::desktop;
    }
    return WindowRole::normal;
}

std::optional<WindowInfo> describeWindow(Display* display, Window root, Window window) {
    XWindowAttributes attributes{};
    // The attributes can't be read once the window is gone, and an InputOnly window has no pixels
    // to capture.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.c_class == InputOnly)
        return std::nullopt;
    WindowInfo info;
    info.windowID = window;
    int x = 0, y = 0;
    Window child = 0;
    // The position in the attributes is relative to the parent, which may be a window manager's
    // frame. A window at (4, 28) inside a borderless frame at (100, 50) has to come out at (104,
    // 78).
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    info.frame = {double(x), double(y), double(attributes.width), double(attributes.height)};
    info.isOnScreen = attributes.map_state == IsViewable;
    info.title = textProperty(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
    if (!info.title)
        info.title = textProperty(display, window, "WM_NAME", AnyPropertyType);
    XClassHint hint{};
    // Without the hint the window keeps no owning application; with it, either string may still be
    // null and becomes empty.
    if (XGetClassHint(display, window, &hint)) {
        info.owningApplication =
            RunningApplication{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }
    info.role = roleOf(display, window);
    return info;
}

std::vector<DisplayInfo> monitors(Display* display, Window root) {
    std::vector<DisplayInfo> result;
    int count = 0;
    // True asks for the active monitors only.
    XRRMonitorInfo* list = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; list != nullptr && i < count; ++i) {
        DisplayInfo info;
        // The first output names a monitor for as long as the hardware stays; a monitor made up of no
        // output is known by its name.
        info.displayID = list[i].noutput > 0 ? uint32_t(list[i].outputs[0]) : uint32_t(list[i].name);
        if (char* name = XGetAtomName(display, list[i].name)) {
            info.name = name;
            XFree(name);
        }
        info.x = list[i].x;
        info.y = list[i].y;
        info.width = list[i].width;
        info.height = list[i].height;
        result.push_back(info);
    }
    if (list != nullptr)
        XRRFreeMonitors(list);
    if (result.empty()) {
        // A server without RandR monitors still has its one screen.
        const int screen = DefaultScreen(display);
        result.push_back(
            {uint32_t(root), "screen", 0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
    }
    return result;
}

}  // namespace

Result<ShareableContent> queryShareableContent() {
    // Declared before `ignored`, so it is destroyed after it and the connection outlasts the error
    // handling that was given its pointer.
    const DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return Error{"no X display to capture (DISPLAY is not set or not reachable)", {}};
    // Windows may vanish while they are listed.
    const detail::IgnoredXErrors ignored(display.get());
    const Window root = DefaultRootWindow(display.get());
    ShareableContent content;
    content.displays = monitors(display.get(), root);
    // Docks, desktops and windows that aren't viewable stay in the result, marked by role and
    // isOnScreen, so callers must filter them.
    for (const Window window : topLevelWindows(display.get(), root)) {
        if (auto info = describeWindow(display.get(), root, window))
            content.windows.push_back(std::move(*info));
    }
    return content;
}

// Each call makes a connection of its own, held by a temporary that ends with the return
// expression.
bool displayReachable() {
    return DisplayPtr(XOpenDisplay(nullptr)) != nullptr;
}

}  // namespace glimra::capture
