#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "Glimra/timeline_view/core/clip_drag.h"
#include "Glimra/timeline_view/core/lane_list.h"

namespace glimra::editor {
class TimelineEditor;
}
namespace glimra::dispatch {
class Dispatcher;
}

// The editor's timeline: lanes of the project on a time scale that scrolls under a playhead fixed
// at 15 % of the width, the ruler, the overview bar and the snap guide. It observes the editor and
// its playback and re-renders on every change; the lanes are rebuilt only when what they draw
// changed (the content version), never because the time moved.
//
// Thread: GUI. The editor and the dispatcher must outlive the view.
namespace glimra::timeline_view {

class CenteredPlayheadScrollArea;
class ClipLane;
class OverviewBar;
class PlayheadOverlay;

class TimelineView final : public QWidget {
public:
    TimelineView(editor::TimelineEditor& editor, dispatch::Dispatcher& dispatcher, QWidget* parent = nullptr);
    ~TimelineView() override;

    // For tests: the lane widgets in stacking order, and the clip lane of a track.
    const std::vector<QWidget*>& lanes() const { return laneWidgets_; }
    ClipLane* clipLane(const Uuid& trackId) const;
    CenteredPlayheadScrollArea* scrollArea() const { return scroll_; }
    QWidget* overviewBar() const;
    // Where the playhead's time label is drawn, in the view's coordinates.
    QRect playheadLabelArea() const;
    // The document x of time t: the playhead's inset plus t * pps.
    double documentX(double time) const;
    double pixelsPerSecond() const;
    const SharedClipDrag& clipDrag() const { return clipDrag_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuildLanes(const std::vector<LaneSpec>& specs);
    void updateLaneContent();
    void updateOverlays();
    void seek(double time);

    editor::TimelineEditor& editor_;
    dispatch::Dispatcher& dispatcher_;
    double viewWidth_ = 0;
    SharedClipDrag clipDrag_;
    std::vector<LaneSpec> laneSpecs_;
    std::vector<QWidget*> laneWidgets_;  // owned by the document widget
    CenteredPlayheadScrollArea* scroll_ = nullptr;
    QWidget* document_ = nullptr;
    PlayheadOverlay* overlay_ = nullptr;
    OverviewBar* overview_ = nullptr;
};

}  // namespace glimra::timeline_view
