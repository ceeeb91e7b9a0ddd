/*
 * Watches key and button presses on the X display through the RECORD extension and passes them to
 * a callback. create sets up a recording context on one connection, enables it on a second and
 * starts a thread that owns the second from then on. There run processes the replies, Xlib calls
 * intercept for each record, handle decodes it and deliver applies the mask. Destroying the Impl
 * stops the recording, wakes and joins the thread, and only then releases what it used.
 */
#include "platform/input/event_tap.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace glimra::input {

int64_t ClickCounter::press(int button, int x, int y, int64_t timeMs) {
    // With the default rules, presses at 1000, 1300 and 1800 ms count 1, 2 and 1, as the last gap
    // is 500 ms. Distance is measured from the previous press, not the first of the run. A time
    // that goes backwards, as when the server's 32-bit clock wraps, starts a new run.
    const bool continues = count_ > 0 && button == lastButton_ && timeMs >= lastTimeMs_ &&
                           timeMs - lastTimeMs_ <= rules_.intervalMs && std::abs(x - lastX_) <= rules_.distance &&
                           std::abs(y - lastY_) <= rules_.distance;
    count_ = continues ? count_ + 1 : 1;
    lastButton_ = button;
    lastX_ = x;
    lastY_ = y;
    lastTimeMs_ = timeMs;
    return count_;
}

// create may give up at any step, so the destructor tests each resource before releasing it.
struct EventTap::Impl {
    Callback callback;
    uint64_t mask = 0;
    ClickCounter clicks;
    Display* control = nullptr;  // used by the owning thread: creates, disables and frees the context
    Display* data = nullptr;     // used only by the tap thread once it runs
    XRecordContext context = 0;
    int wakeFds[2] = {-1, -1};
    std::thread thread;
    // Written by the tap thread and read by others; relaxed order suffices because no other data
    // depends on it.
    std::atomic<uint64_t> delivered{0};

    ~Impl() {
        if (thread.joinable()) {
            // Sent on the control connection because the tap thread is using the other one.
            XRecordDisableContext(control, context);
            XFlush(control);
            // Makes the pipe readable, so that the thread's poll, which has no timeout, returns
            // even when no input arrives.
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = write(wakeFds[1], &byte, 1);
            thread.join();
        }
        if (context != 0)
            XRecordFreeContext(control, context);
        if (data != nullptr)
            XCloseDisplay(data);
        if (control != nullptr)
            XCloseDisplay(control);
        for (const int fd : wakeFds) {
            if (fd >= 0)
                close(fd);
        }
    }

    void deliver(const TapEvent& event) {
        if ((mask & tapEventMask(event.type)) == 0)
            return;
        delivered.fetch_add(1, std::memory_order_relaxed);
        callback(event);
    }

    void handle(const XRecordInterceptData* record) {
        // data_len counts units of 4 bytes, so a whole 32-byte event needs at least 8. Records
        // that are not events from the server are skipped.
        if (record->category != XRecordFromServer || record->data_len * 4 < sizeof(xEvent))
            return;
        const auto* wire = reinterpret_cast<const xEvent*>(record->data);
        // The top bit only marks events made by a client's SendEvent; the type is in the lower
        // seven.
        const int type = wire->u.u.type & 0x7f;
        const int detail = wire->u.u.detail;
        const int x = wire->u.keyButtonPointer.rootX;
        const int y = wire->u.keyButtonPointer.rootY;
        if (type == KeyPress) {
            deliver({TapEventType::keyDown, double(x), double(y), 0});
        } else if (type == ButtonPress && (detail == 1 || detail == 3)) {
            // Counted before the mask is applied: a right press between two left ones breaks their
            // run even if only left presses are reported.
            const int64_t count = clicks.press(detail, x, y, wire->u.keyButtonPointer.time);
            const auto kind = detail == 1 ? TapEventType::leftMouseDown : TapEventType::rightMouseDown;
            deliver({kind, double(x), double(y), count});
        } else if (type == ButtonPress && detail >= 4 && detail <= 7) {
            // X reports wheel steps as presses of buttons 4 to 7. The direction is not passed on.
            deliver({TapEventType::scrollWheel, double(x), double(y), 0});
        }
    }

    static void intercept(XPointer closure, XRecordInterceptData* record) {
        reinterpret_cast<Impl*>(closure)->handle(record);
        // The receiver must free each record, including those that handle ignores.
        XRecordFreeData(record);
    }

    void run() {
        pollfd fds[2] = {{ConnectionNumber(data), POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
        while (true) {
            // Comes before poll because Xlib may already have read replies into its own buffer,
            // where polling the socket would not show them.
            XRecordProcessReplies(data);
            // An interrupted poll leaves revents unusable, so the loop starts over.
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents != 0)
                break;
            if ((fds[0].revents & (POLLERR | POLLHUP)) != 0)
                break;
        }
    }
};

Result<std::unique_ptr<EventTap>> EventTap::create(uint64_t mask, Callback callback, ClickCounting rules) {
    auto impl = std::make_unique<Impl>();
    impl->callback = std::move(callback);
    impl->mask = mask;
    impl->clicks = ClickCounter(rules);
    impl->control = XOpenDisplay(nullptr);
    if (impl->control == nullptr)
        return Error{"no X display to listen to (DISPLAY is not set or not reachable)", {}};
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(impl->control, &major, &minor)) {
        return Error{"the X server has no RECORD extension", {}};
    }
    impl->data = XOpenDisplay(DisplayString(impl->control));
    if (impl->data == nullptr)
        return Error{"could not open a second connection to the X display", {}};

    XRecordRange* range = XRecordAllocRange();
    if (range == nullptr)
        return Error{"out of memory for the record range", {}};
    // The range from KeyPress to ButtonPress also takes in KeyRelease, which handle ignores.
    range->device_events.first = KeyPress;
    range->device_events.last = ButtonPress;
    XRecordClientSpec clients = XRecordAllClients;
    impl->context = XRecordCreateContext(impl->control, 0, &clients, 1, &range, 1);
    XFree(range);
    if (impl->context == 0)
        return Error{"the X server refused a record context", {}};
    // Waits until the server has processed the new context, as requests on the other connection
    // are not ordered with those on this one.
    XSync(impl->control, False);

    if (pipe2(impl->wakeFds, O_CLOEXEC) != 0)
        return Error{"could not make the tap's wake-up pipe", {}};
    // The blocking form would not return until recording ended. The closure is the Impl's address,
    // which stays the same when its unique_ptr is moved.
    if (!XRecordEnableContextAsync(impl->data, impl->context, &Impl::intercept,
                                   reinterpret_cast<XPointer>(impl.get()))) {
        return Error{"the X server did not start recording", {}};
    }
    XFlush(impl->data);
    Impl* raw = impl.get();
    // Started last, when all that run uses is in place; from here on only the thread touches the
    // data connection.
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<EventTap>(new EventTap(std::move(impl)));
}

EventTap::EventTap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete; destroying impl_ stops and joins the thread.
EventTap::~EventTap() = default;

uint64_t EventTap::deliveredCount() const {
    return impl_->delivered.load(std::memory_order_relaxed);
}

}  // namespace glimra::input
