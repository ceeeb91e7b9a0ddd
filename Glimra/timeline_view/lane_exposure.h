#pragma once

#include <QPaintEvent>
#include <QRect>
#include <QWidget>

// The part of a lane a paint must draw: what the event exposes, cut to what is on screen when the
// lane knows that, so that a paint of the whole (very wide) lane draws only the visible stretch.
// Thread: GUI.
namespace glimra::timeline_view {

inline QRect paintedRect(const QWidget& lane, const QPaintEvent& event) {
    const QRect visible = lane.visibleRegion().boundingRect();
    const QRect cut = event.rect().intersected(visible);
    return visible.isEmpty() || cut.isEmpty() ? event.rect() : cut;
}

}  // namespace glimra::timeline_view
