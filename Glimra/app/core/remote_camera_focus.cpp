/*
 * Turns clicks on the phone picture into focus requests and a short-lived ring.
 * normalizedTapPoint() maps a click to picture fractions, focusRemoteCameraAt() publishes and
 * sends them, and focusPingPosition() maps the stored fractions back to a place in the view.
 */
#include "Glimra/app/core/remote_camera_focus.h"

#include <algorithm>

#include "Glimra/app/core/preview_card_looks.h"

namespace glimra::app {

RemoteCameraFocus::RemoteCameraFocus(dispatch::Dispatcher& dispatcher, std::function<void(double, double)> focusAt)
    : dispatcher_(dispatcher),
      focusAt_(std::move(focusAt)),
      ping_(Ping{Uuid::random(), {0.5, 0.5}, false}, dispatch::mainThreadCheck(dispatcher)) {}

RemoteCameraFocus::~RemoteCameraFocus() = default;

void RemoteCameraFocus::focusRemoteCameraAt(model::Point point) {
    const Uuid id = Uuid::random();
    ping_.set(Ping{id, point, true});
    hide_ = dispatcher_.scheduleOnce(kPingLifetime, dispatcher_.mainQueue(), [this, id, alive = std::weak_ptr(alive_)] {
        // The alive check comes first, because ping_ may be gone; the id check stops an older
        // timer from hiding a newer ring.
        if (!alive.lock() || ping_.value().id != id)
            return;
        Ping hidden = ping_.value();
        hidden.shown = false;
        ping_.set(hidden);
    });
    if (focusAt_)
        focusAt_(point.x, point.y);
}

model::Point RemoteCameraFocus::focusPingPosition(model::Size area, model::Size resolution) const {
    // Written as a negated comparison so that NaN is refused too.
    if (!(area.width > 0) || !(area.height > 0))
        return {};
    const model::Rect picture = aspectFitRect(resolution, {{0, 0}, area});
    if (!(picture.size.width > 0) || !(picture.size.height > 0))
        return {};
    const double r = kPingDiameter * 0.5;
    const model::Point point = ping_.value().point;
    const double x = picture.minX() + point.x * picture.size.width;
    const double y = picture.minY() + point.y * picture.size.height;
    // In a picture 160 wide from x 0, a point at 0 is held at 14. If the picture is narrower than
    // the ring, max() keeps the upper bound from falling below the lower, which std::clamp
    // requires.
    return {std::clamp(x, picture.minX() + r, std::max(picture.minX() + r, picture.maxX() - r)),
            std::clamp(y, picture.minY() + r, std::max(picture.minY() + r, picture.maxY() - r))};
}

std::optional<model::Point> normalizedTapPoint(model::Point click, model::Rect bounds, model::Size content) {
    const model::Rect picture = aspectFitRect(content, bounds);
    if (!(picture.size.width > 0) || !(picture.size.height > 0))
        return std::nullopt;
    if (click.x < picture.minX() || click.x > picture.maxX() || click.y < picture.minY() || click.y > picture.maxY())
        return std::nullopt;
    // With the picture's left edge at 20 and a width of 160, a click at 60 gives 0.25.
    return model::Point{std::clamp((click.x - picture.minX()) / picture.size.width, 0.0, 1.0),
                        std::clamp((click.y - picture.minY()) / picture.size.height, 0.0, 1.0)};
}

}  // namespace glimra::app
