#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/cursor_event.h"
#include "Glimra/model/geometry.h"
#include "platform/foundation/result.h"
#include "platform/input/event_tap.h"

// Records the pointer presses, key presses and scrolls of a take that fall inside the capture
// rectangle, as times since the start and positions normalised to the rectangle. The automatic zoom
// of the editor reads them. One recorder per take.
//
// Thread: start and stop on one thread (the main thread); handleTapEvent runs on the tap's thread.
// The tap exists only between a start and its stop, so the start time and the rectangle never
// change while it delivers; the event list is locked.
namespace glimra::capture {

class CursorEventRecorder {
public:
    using TapFactory =
        std::function<Result<std::unique_ptr<input::EventTap>>(uint64_t mask, input::EventTap::Callback)>;

    // Listens through an XRecord tap on the display DISPLAY names.
    CursorEventRecorder();
    // Listens through taps the factory makes.
    explicit CursorEventRecorder(TapFactory factory);
    // Listens to nothing, where the session offers no way to hear other programs' input: each start
    // logs `reason` once and the recording has no events.
    static std::unique_ptr<CursorEventRecorder> withoutInput(std::string reason);
    ~CursorEventRecorder();  // stops the tap
    CursorEventRecorder(const CursorEventRecorder&) = delete;
    CursorEventRecorder& operator=(const CursorEventRecorder&) = delete;

    // Clears the list and starts listening. `captureRect` is in root-window coordinates (origin at
    // the top-left corner of the screen, y down). Without a display or a tap, logs one line; the
    // recording then simply has no events.
    void startRecording(const model::Rect& captureRect);
    // Stops listening (no event is added after it returns) and returns the events since the start;
    // the list stays until the next start, so a second stop returns it again.
    std::vector<model::CursorEvent> stopRecording();

    // Turns one tap event into a cursor event when it happened inside the rectangle while recording.
    void handleTapEvent(const input::TapEvent& event);

private:
    TapFactory factory_;         // empty for a recorder without input
    std::string noInputReason_;  // why a recorder without input records nothing
    std::unique_ptr<input::EventTap> tap_;
    std::optional<std::chrono::steady_clock::time_point> startTime_;
    model::Rect captureRect_;
    std::mutex lock_;
    std::vector<model::CursorEvent> events_;
};

}  // namespace glimra::capture
