#pragma once

#include <limits>
#include <optional>

#include <QPainter>
#include <QRectF>

#include "Glimra/model/timeline_track.h"
#include "Glimra/timeline_view/core/clip_drag.h"

// Draws one clip block into a clip lane: the tinted bar with its end handles, the label that fits
// its width, the badges, the selection ring and, during a trim, the outline of the whole source.
// Thread: GUI.
namespace glimra::timeline_view {

struct ClipBlockLook {
    model::TrackType trackType = model::TrackType::primary;
    bool selected = false;
    double pps = 60;
    std::optional<ClipResizeEdge> resizeEdge;
    double resizeStartTime = 0;
    double resizeEndTime = 0;
    // The label's chip starts no further left than this, in the lane's coordinates: the lane keeps
    // its name clear of the label this way.
    double labelMinLeft = -std::numeric_limits<double>::infinity();
};

// The area the block's label covers, its chip included; empty when the block shows no label.
QRectF clipLabelArea(const QRectF& block, const model::TimelineClip& clip, const ClipBlockLook& look);

// `block` is where the lane placed it: x at the clip's offset, the block's live width and height.
void paintClipBlock(QPainter& painter, const QRectF& block, const model::TimelineClip& clip, const ClipBlockLook& look);

}  // namespace glimra::timeline_view
