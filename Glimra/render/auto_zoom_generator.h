#pragma once

#include <vector>

#include "Glimra/model/auto_zoom_config.h"
#include "Glimra/model/cursor_event.h"
#include "Glimra/model/geometry.h"
#include "Glimra/model/zoom_pan.h"

// Turns the pointer and key events recorded with a screen take into zoom-and-pan keyframes for the
// whole project: the picture zooms in on clicks, typing and scrolling and returns to the full frame
// afterwards. Two modes: the grouped mode gives every burst of events one zoom in, hold and zoom out;
// the smooth-follow mode keeps a moderate zoom that follows the activity across a grid of regions
// and returns to the full frame after a pause.
//
// Rectangles are normalised to the capture area (0 ... 1 on both axes, the orientation of the event
// positions); the full frame is (0, 0, 1, 1).
//
// Thread: any (pure functions, no state).
namespace glimra::render {

class AutoZoomGenerator {
public:
    // One burst of activity: events in time order.
    struct EventGroup {
        std::vector<model::CursorEvent> events;

        // The earliest and the latest timestamp; 0 for an empty burst.
        double startTime() const;
        double endTime() const;
        // The mean position, x and y apart; (0.5, 0.5) for an empty burst.
        model::Point centroid() const;
        // The first of doubleClick, click, scroll, keypress that occurs in the burst; click when empty.
        model::CursorEvent::EventType dominantType() const;

        bool operator==(const EventGroup&) const = default;
    };

    // The grouped mode. `events` in any order; `duration` is the project's length in seconds (the
    // caller passes 60 for an empty project): the hold and the zoom out end there, while events
    // recorded later still give their zoom-in keyframes. The result is sorted by time, no two
    // keyframes closer than 0.05 s, each with a new identifier and rotation 0; empty without events.
    static std::vector<model::ZoomPanKeyframe> generateKeyframes(const std::vector<model::CursorEvent>& events,
                                                                 const model::AutoZoomConfig& config, double duration);
    // The smooth-follow mode; same arguments and result rules.
    static std::vector<model::ZoomPanKeyframe> generateSmoothFollowKeyframes(
        const std::vector<model::CursorEvent>& events, const model::AutoZoomConfig& config, double duration);

    // Splits time-ordered events into bursts: an event joins the current burst unless it comes more
    // than `mergeThreshold` seconds after the burst's last event (a gap of exactly the threshold
    // joins).
    static std::vector<EventGroup> groupEvents(const std::vector<model::CursorEvent>& sortedEvents,
                                               double mergeThreshold);

    // The square of side 1 / factor centred on `centre`, pushed inside the frame; a factor below 1
    // gives a side above 1 at (0, 0). A factor that is not a finite number above 0 gives the full
    // frame.
    static model::Rect zoomRect(model::Point centre, double factor);
};

}  // namespace glimra::render
