/*
 * Turns raw input events into a list of timed, normalised cursor events. startRecording sets the
 * rectangle and start time, empties the list and only then makes the tap, whose callback runs
 * handleTapEvent on another thread. The rectangle and start time are read there without a lock, so
 * they may change only while no tap exists; the event list has the lock. stopRecording ends the
 * tap before it copies the list.
 */
#include "Glimra/capture/cursor_event_recorder.h"

#include <cmath>

#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

// The position along one side, or none when it lies outside 0 ... 1 (or is not a number).
std::optional<double> normalised(double location, double origin, double length) {
    // With origin 100 and length 200, location 150 gives 0.25 and location 320 gives 1.1, which is
    // rejected. NaN needs its own test, since both comparisons are false for it.
    const double value = (location - origin) / length;
    if (std::isnan(value) || value < 0 || value > 1)
        return std::nullopt;
    return value;
}

}  // namespace

CursorEventRecorder::CursorEventRecorder()
    : CursorEventRecorder([](uint64_t mask, input::EventTap::Callback callback) {
          return input::EventTap::create(mask, std::move(callback));
      }) {}

CursorEventRecorder::CursorEventRecorder(TapFactory factory) : factory_(std::move(factory)) {}

std::unique_ptr<CursorEventRecorder> CursorEventRecorder::withoutInput(std::string reason) {
    // The empty factory is what marks a recorder without input; startRecording tests for it.
    auto recorder = std::make_unique<CursorEventRecorder>(TapFactory());
    recorder->noInputReason_ = std::move(reason);
    return recorder;
}

CursorEventRecorder::~CursorEventRecorder() {
    // Members are destroyed in reverse order, so the list, lock and start time would go before
    // tap_. Ending the tap here keeps its callback from using them too late.
    tap_.reset();
}

void CursorEventRecorder::startRecording(const model::Rect& captureRect) {
    tap_.reset();
    captureRect_ = captureRect;
    startTime_ = std::chrono::steady_clock::now();
    {
        const std::lock_guard guard(lock_);
        events_.clear();
    }
    if (!factory_) {
        logPlainLine("CursorEventRecorder: " + logSafe(noInputReason_));
        return;
    }
    auto tap = factory_(input::kPressKeyAndScrollMask, [this](const input::TapEvent& event) { handleTapEvent(event); });
    if (!tap) {
        logPlainLine("CursorEventRecorder: Failed to create event tap (" + logSafe(tap.error().message) + ")");
        return;
    }
    tap_ = std::move(tap.value());
}

std::vector<model::CursorEvent> CursorEventRecorder::stopRecording() {
    tap_.reset();  // joins the tap's thread: nothing is delivered after this
    startTime_.reset();
    const std::lock_guard guard(lock_);
    return events_;
}

void CursorEventRecorder::handleTapEvent(const input::TapEvent& event) {
    if (!startTime_)
        return;
    const double timestamp = std::chrono::duration<double>(std::chrono::steady_clock::now() - *startTime_).count();
    const double width = captureRect_.size.width;
    const double height = captureRect_.size.height;
    // The negated form also turns away a NaN size, and it keeps normalised from dividing by zero.
    if (!(width > 0) || !(height > 0))
        return;
    const auto x = normalised(event.x, captureRect_.origin.x, width);
    if (!x)
        return;
    const auto y = normalised(event.y, captureRect_.origin.y, height);
    if (!y)
        return;
    using Type = model::CursorEvent::EventType;
    Type type = Type::click;
    switch (event.type) {
        case input::TapEventType::leftMouseDown:
        case input::TapEventType::rightMouseDown:
            // A click state of 2 or more counts as a double click, so a triple click adds a second
            // doubleClick event.
            type = event.clickState > 1 ? Type::doubleClick : Type::click;
            break;
        case input::TapEventType::keyDown:
            type = Type::keypress;
            break;
        case input::TapEventType::scrollWheel:
            type = Type::scroll;
            break;
        default:
            return;
    }
    const std::lock_guard guard(lock_);
    events_.push_back({timestamp, {*x, *y}, type});
}

}  // namespace glimra::capture
