#pragma once

#include <QWidget>

#include "Glimra/timeline_view/core/lane_list.h"

namespace glimra::editor {
class TimelineEditor;
}

// Makes and fills the lanes of segments, keyframes, transitions and audio for the timeline frame.
// Thread: GUI.
namespace glimra::timeline_view {

// The lane widget of a picture-in-picture, filter, effect, transition, camera-size or audio lane;
// null for any other kind.
QWidget* makeOverlayLane(LaneKind kind, editor::TimelineEditor& editor, QWidget* parent);
// Gives such a lane what it shows now; does nothing for other kinds. A lane may ask for more
// height than its spec through its minimum height.
void updateOverlayLane(const LaneSpec& spec, QWidget* lane, editor::TimelineEditor& editor, double pps);

}  // namespace glimra::timeline_view
