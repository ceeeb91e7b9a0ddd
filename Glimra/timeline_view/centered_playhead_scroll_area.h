#pragma once

#include <functional>
#include <memory>

#include <QScrollArea>

#include "Glimra/timeline_view/core/scroll_sync.h"

// The scroll area that hosts the timeline's lanes and keeps the scroll offset and the player's
// time in step: follow() scrolls so that the time sits under the playhead; a user's scroll is
// turned into times for `seek`. The document is padded so that offset x shows time x / pps.
// Vertical scrolling is left to the user when the lanes are taller than the area.
//
// Thread: GUI. Timers run on the dispatcher's main queue.
namespace glimra::timeline_view {

class CenteredPlayheadScrollArea final : public QScrollArea {
public:
    CenteredPlayheadScrollArea(dispatch::Dispatcher& dispatcher, std::function<void(double)> seek,
                               QWidget* parent = nullptr);

    void setPixelsPerSecond(double pps) { sync_.setPixelsPerSecond(pps); }
    // Scrolls to the time unless the user is scrolling or the canvas is within 1 point of it.
    void follow(double currentTime);
    // Runs `resize`, which changes the document's or the area's size: the offset that Qt clamps to
    // the new range meanwhile is not a user's scroll.
    void resizeContent(const std::function<void()>& resize);
    ScrollSync& sync() { return sync_; }

private:
    ScrollSync sync_;
    double lastTime_ = 0;
};

}  // namespace glimra::timeline_view
