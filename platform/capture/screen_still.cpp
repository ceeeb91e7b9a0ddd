#include "platform/capture/screen_still.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/capture/x11_connection.h"

namespace glimra::capture {
namespace {

using detail::DisplayPtr;

struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;

struct SwsFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// What to grab: a drawable, the area inside it, and where that area's origin lies on the root.
struct GrabArea {
    Drawable drawable = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int rootX = 0;
    int rootY = 0;
};

Result<GrabArea> displayArea(Display* display, const DisplayInfo& monitor) {
    const int screen = DefaultScreen(display);
    const int screenWidth = DisplayWidth(display, screen), screenHeight = DisplayHeight(display, screen);
    const int left = std::max(0, monitor.x), top = std::max(0, monitor.y);
    const int right = std::min(screenWidth, monitor.x + monitor.width);
    const int bottom = std::min(screenHeight, monitor.y + monitor.height);
    if (right <= left || bottom <= top)
        return Error{"The display lies outside the screen.", {}};
    return GrabArea{RootWindow(display, screen), left, top, right - left, bottom - top, left, top};
}

Result<GrabArea> windowArea(Display* display, const WindowInfo& info) {
    const auto window = static_cast<Window>(info.windowID);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return Error{"The window is closed or hidden.", {}};
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
    if (attributes.width <= 0 || attributes.height <= 0)
        return Error{"The window has no area to show.", {}};
    return GrabArea{window, 0, 0, attributes.width, attributes.height, rootX, rootY};
}

// Draws the pointer over the grabbed 32-bit picture (source over; both are premultiplied ARGB).
void drawCursor(Display* display, XImage& image, const GrabArea& area) {
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
        return;
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (cursor == nullptr)
        return;
    const int left = cursor->x - cursor->xhot - area.rootX;
    const int top = cursor->y - cursor->yhot - area.rootY;
    for (int row = 0; row < cursor->height; ++row) {
        const int y = top + row;
        if (y < 0 || y >= image.height)
            continue;
        auto* line = reinterpret_cast<uint32_t*>(image.data + static_cast<ptrdiff_t>(y) * image.bytes_per_line);
        for (int column = 0; column < cursor->width; ++column) {
            const int x = left + column;
            if (x < 0 || x >= image.width)
                continue;
            const auto source = static_cast<uint32_t>(cursor->pixels[row * cursor->width + column]);
            const uint32_t alpha = source >> 24;
            if (alpha == 0)
                continue;
            const uint32_t destination = line[x];
            uint32_t out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t s = (source >> shift) & 0xFF, d = (destination >> shift) & 0xFF;
                out |= std::min<uint32_t>(255, s + (d * (255 - alpha) + 127) / 255) << shift;
            }
            line[x] = out;
        }
    }
    XFree(cursor);
}

Result<graphics::Frame> scaleInto(const XImage& image, StillSize size) {
    std::unique_ptr<SwsContext, SwsFreer> scaler(sws_getContext(image.width, image.height, AV_PIX_FMT_BGR0, size.width,
                                                                size.height, AV_PIX_FMT_BGRA, SWS_AREA, nullptr,
                                                                nullptr, nullptr));
    graphics::Frame frame = graphics::Frame::allocate(size.width, size.height);
    if (!scaler || !frame)
        return Error{"The picture could not be scaled.", {}};
    const uint8_t* sourcePlanes[4] = {reinterpret_cast<const uint8_t*>(image.data), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {image.bytes_per_line, 0, 0, 0};
    uint8_t* destinationPlanes[4] = {frame.pixels(), nullptr, nullptr, nullptr};
    const int destinationStrides[4] = {frame.stride(), 0, 0, 0};
    sws_scale(scaler.get(), sourcePlanes, sourceStrides, 0, image.height, destinationPlanes, destinationStrides);
    // BGR0 carries no alpha: the picture is opaque whatever the scaler wrote there.
    for (int y = 0; y < frame.height(); ++y) {
        uint32_t* line = frame.row(y);
        for (int x = 0; x < frame.width(); ++x)
            line[x] |= 0xFF000000u;
    }
    return frame;
}

}  // namespace

StillSize fittedStillSize(int width, int height, int maxWidth, int maxHeight) {
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0)
        return {};
    const double scale =
        std::min({1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height});
    return {std::clamp(static_cast<int>(std::lround(width * scale)), 1, maxWidth),
            std::clamp(static_cast<int>(std::lround(height * scale)), 1, maxHeight)};
}

Result<graphics::Frame> captureScreenStill(const ScreenCaptureFilter& filter, int maxWidth, int maxHeight,
                                           bool showsCursor) {
    if (maxWidth <= 0 || maxHeight <= 0)
        return Error{"The still has no size.", {}};
    // One connection a thread, kept for the next still: opening one costs more than the grab.
    thread_local DisplayPtr display;
    if (!display)
        display.reset(XOpenDisplay(nullptr));
    if (!display)
        return Error{"The display cannot be opened.", {}};
    ImagePtr image;
    Result<GrabArea> area = Error{};
    {
        // A window that goes away between the look-up and the grab fails the still.
        const detail::IgnoredXErrors ignored(display.get());
        area = filter.kind == ScreenCaptureFilter::Kind::window ? windowArea(display.get(), filter.window)
                                                                : displayArea(display.get(), filter.display);
        if (area.ok()) {
            const GrabArea& grab = area.value();
            image.reset(XGetImage(display.get(), grab.drawable, grab.x, grab.y, static_cast<unsigned>(grab.width),
                                  static_cast<unsigned>(grab.height), AllPlanes, ZPixmap));
            if (image && image->bits_per_pixel == 32 && showsCursor)
                drawCursor(display.get(), *image, grab);
        }
    }
    if (!area.ok())
        return area.error();
    if (!image)
        return Error{"The screen could not be read.", {}};
    if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst)
        return Error{"The screen's pixel format is not supported.", {}};
    return scaleInto(*image, fittedStillSize(image->width, image->height, maxWidth, maxHeight));
}

}  // namespace glimra::capture
