#pragma once

#include <functional>
#include <optional>

#include "Glimra/model/geometry.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/uuid.h"

namespace glimra::app {

// The phone card's focus: a click on the picture, mapped to a point of the picture (0 ... 1 from
// its top-left corner), asks the phone to focus there and shows a ring at the click for 0.5 s.
// A new click replaces the ring at once; the hide of an earlier ring leaves a newer one alone.
// Thread: main. The dispatcher must outlive it.
class RemoteCameraFocus {
public:
    // The ring now shown, or the last one.
    struct Ping {
        Uuid id;
        model::Point point{0.5, 0.5};  // in picture coordinates, y from the top
        bool shown = false;

        bool operator==(const Ping&) const = default;
    };

    static constexpr double kPingDiameter = 28;
    static constexpr dispatch::Duration kPingLifetime = std::chrono::milliseconds(500);

    // `focusAt` sends the point to the phone (the source limits it to 0 ... 1).
    RemoteCameraFocus(dispatch::Dispatcher& dispatcher, std::function<void(double x, double y)> focusAt);
    ~RemoteCameraFocus();
    RemoteCameraFocus(const RemoteCameraFocus&) = delete;
    RemoteCameraFocus& operator=(const RemoteCameraFocus&) = delete;

    void focusRemoteCameraAt(model::Point point);
    const dispatch::Published<Ping>& ping() const { return ping_; }

    // The ring's centre in an area of `area` points showing a picture of `resolution` pixels: at
    // the stored point of the fitted picture, held a radius inside its edges; (0, 0) without a
    // picture rectangle.
    model::Point focusPingPosition(model::Size area, model::Size resolution) const;

private:
    dispatch::Dispatcher& dispatcher_;
    std::function<void(double, double)> focusAt_;
    dispatch::Published<Ping> ping_;
    dispatch::TimerHandle hide_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Where a click at `click` (points, y down) falls on a picture of `content` pixels fitted into
// `bounds`: x and y from 0 at its left and top edges to 1 at its right and bottom edges. The whole
// bounds count as the picture while the content size is unknown. None outside the picture or for a
// picture without area.
std::optional<model::Point> normalizedTapPoint(model::Point click, model::Rect bounds, model::Size content);

}  // namespace glimra::app
