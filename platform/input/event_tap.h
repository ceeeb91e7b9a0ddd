#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/result.h"

namespace glimra::input {

// The kinds of input a tap reports. The numbers are the event type numbers the rest of the system
// uses for them (and what event masks are built from).
enum class TapEventType : int {
    leftMouseDown = 1,
    rightMouseDown = 3,
    keyDown = 10,
    scrollWheel = 22,
};

constexpr uint64_t tapEventMask(TapEventType type) {
    return uint64_t{1} << static_cast<int>(type);
}
// Presses of either button, key presses and scroll steps.
inline constexpr uint64_t kPressKeyAndScrollMask =
    tapEventMask(TapEventType::leftMouseDown) | tapEventMask(TapEventType::rightMouseDown) |
    tapEventMask(TapEventType::keyDown) | tapEventMask(TapEventType::scrollWheel);

// One observed event. The location is the pointer position in root-window coordinates (origin at
// the top-left corner of the screen, y growing downwards), also for keys and scrolls.
struct TapEvent {
    TapEventType type = TapEventType::leftMouseDown;
    double x = 0;
    double y = 0;
    // For button presses: 1 for a single press, 2 for the second press of a double click, and so on.
    // 0 for keys and scrolls.
    int64_t clickState = 0;
};

// Rules for counting multiple clicks: a press of the same button within `interval` of the previous
// one and no further than `distance` pixels from it (on either axis) counts one more.
struct ClickCounting {
    int64_t intervalMs = 400;
    int distance = 4;
};

// Counts multiple clicks from button presses. Thread: the one that feeds it.
class ClickCounter {
public:
    explicit ClickCounter(ClickCounting rules = {}) : rules_(rules) {}
    // The click state of a press of `button` at (x, y) at the server time `timeMs`.
    int64_t press(int button, int x, int y, int64_t timeMs);

private:
    ClickCounting rules_;
    int lastButton_ = 0;
    int lastX_ = 0;
    int lastY_ = 0;
    int64_t lastTimeMs_ = 0;
    int64_t count_ = 0;
};

// A listen-only tap on the pointer and key events of the whole X display: events are observed,
// never altered or held back. It records on a connection and a thread of its own; the callback runs
// on that thread, one event at a time, and must return quickly.
//
// Thread: create and destroy on any one thread; the callback runs on the tap's thread.
class EventTap {
public:
    using Callback = std::function<void(const TapEvent&)>;

    // Opens the display named by DISPLAY and starts delivering the events of `mask` (bits of
    // tapEventMask). Fails when there is no display or the server lacks the RECORD extension.
    static Result<std::unique_ptr<EventTap>> create(uint64_t mask, Callback callback, ClickCounting rules = {});

    // Stops recording and joins the tap's thread: no callback runs after it returns.
    ~EventTap();
    EventTap(const EventTap&) = delete;
    EventTap& operator=(const EventTap&) = delete;

    // Events delivered so far (for diagnostics and tests).
    uint64_t deliveredCount() const;

private:
    struct Impl;
    explicit EventTap(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace glimra::input
