/*
 * Holds the mechanics shared by lanes of draggable blocks: painting the blocks in view, finding
 * the one under the pointer, and turning press, move and release into a selection, a seek or an
 * edit. Subclasses supply the look and the editor calls through virtual methods. A press copies
 * the segment's times into pressed_; once the pointer has moved far enough, dragging_ is set and
 * moves feed drag_, from which blockRect takes the live geometry. The copy keeps the starting
 * times even if setSegments replaces the list during the drag.
 */
#include "Glimra/timeline_view/segment_lane.h"

#include <cmath>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/timeline_view/lane_exposure.h"
#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

namespace {

constexpr double kBlockTop = 4;
constexpr double kCornerRadius = 4;

}  // namespace

// Returns the block without its two handles, the space left for the caller's content. The
// painter's state is the same afterwards as before.
QRectF paintSegmentBlockFrame(QPainter& painter, const QRectF& block, const QColor& colour, bool selected) {
    painter.save();
    QPainterPath shape;
    shape.addRoundedRect(block, kCornerRadius, kCornerRadius);
    const double spread = selected ? 1.5 : 0.5;
    painter.fillPath(shape.translated(0, 1), QColor(0, 0, 0, selected ? 102 : 51));
    if (selected) {
        QPainterPath glow;
        glow.addRoundedRect(block.adjusted(-spread, 1 - spread, spread, 1 + spread), kCornerRadius + spread,
                            kCornerRadius + spread);
        painter.fillPath(glow, QColor(0, 0, 0, 40));
    }
    QColor body = colour;
    body.setAlphaF(selected ? 1.0f : 0.8f);
    painter.fillPath(shape, body);
    // The handles are plain rectangles; the clip rounds their outer corners to the block's shape.
    painter.setClipPath(shape, Qt::IntersectClip);
    const QColor handle(255, 255, 255, selected ? 102 : 51);
    painter.fillRect(QRectF(block.left(), block.top(), kSegmentHandleWidth, block.height()), handle);
    painter.fillRect(QRectF(block.right() - kSegmentHandleWidth, block.top(), kSegmentHandleWidth, block.height()),
                     handle);
    // The clip has to go before the outline is drawn, because the pen is centred on the edge and
    // would lose its outer half.
    painter.restore();
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(selected ? QPen(Qt::white, 2) : QPen(colour, 1));
    painter.drawRoundedRect(block, kCornerRadius, kCornerRadius);
    painter.restore();
    return block.adjusted(kSegmentHandleWidth, 0, -kSegmentHandleWidth, 0);
}

SegmentLane::SegmentLane(editor::TimelineEditor& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
    // Without tracking, Qt sends moves only while a button is held, and the resize cursor would
    // not appear on hover.
    setMouseTracking(true);
}

// Leaves pressed_, dragging_ and drag_ alone, so a drag in progress goes on over the new list.
void SegmentLane::setSegments(std::vector<SegmentTimes> segments, double pps, std::optional<Uuid> selectedId) {
    segments_ = std::move(segments);
    pps_ = pps;
    selectedId_ = selectedId;
    update();
}

std::optional<size_t> SegmentLane::indexOf(const Uuid& id) const {
    for (size_t i = 0; i < segments_.size(); ++i) {
        if (segments_[i].id == id)
            return i;
    }
    return std::nullopt;
}

QRectF SegmentLane::blockRect(size_t index) const {
    // The block being dragged is drawn from the times it had when the drag began.
    const SegmentTimes& segment =
        pressed_ && dragging_ && pressed_->id == segments_[index].id ? *pressed_ : segments_[index];
    const auto [start, end] = liveSegmentTimes(segment, drag_);
    return {segmentOffsetX(segment, drag_, pps_), kBlockTop, segmentBlockWidth(start, end, pps_), height() - kBlockTop};
}

std::optional<size_t> SegmentLane::blockAt(const QPointF& point) const {
    // Limits the search to the part of the lane in view; when nothing is visible the whole lane is
    // searched.
    const QRect visible = visibleRegion().boundingRect();
    const TimeRange range = exposedTimeRange(visible.isEmpty() ? rect() : visible, pps_);
    const auto shown = visibleSegmentIndexes(segments_, drag_.draggedSegmentId, range);
    // Later blocks are drawn over earlier ones, so they take the press.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (blockRect(*it).contains(point))
            return *it;
    }
    return std::nullopt;
}

void SegmentLane::paintUnderBlocks(QPainter&) {}

void SegmentLane::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect exposed = paintedRect(*this, *event);
    painter.fillRect(exposed, background());
    paintUnderBlocks(painter);
    for (const size_t index : visibleSegmentIndexes(segments_, drag_.draggedSegmentId, exposedTimeRange(exposed, pps_)))
        paintBlock(painter, blockRect(index), index, segments_[index].id == selectedId_);
    // Drawn last because the blocks reach down to the lane's bottom edge and would cover it.
    painter.fillRect(QRectF(exposed.left(), height() - 1, exposed.width(), 1), QColor(255, 255, 255, 13));
}

void SegmentLane::press(const QPointF& point) {
    const auto index = blockAt(point);
    if (!index)
        return;
    pressed_ = segments_[*index];
    pressPoint_ = point;
    // The grip position within the block is kept from the press, since the block itself moves
    // during the drag.
    pressInBlock_ = point.x() - blockRect(*index).left();
    dragging_ = false;
}

void SegmentLane::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        press(event->position());
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so a block
// has to be pressed from here as well.
void SegmentLane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // On a block the second press is one more click; only empty lane space adds.
    if (blockAt(event->position())) {
        press(event->position());
        return;
    }
    // Turns x into seconds: 300 at a scale of 60 is 5 s.
    doubleClickedEmpty(event->position().x() / pps_);
}

void SegmentLane::mouseMoveEvent(QMouseEvent* event) {
    // With nothing pressed, a move only updates the cursor; during a press the cursor stays as it
    // was.
    if (!pressed_) {
        const auto index = blockAt(event->position());
        bool onHandle = false;
        if (index) {
            const QRectF block = blockRect(*index);
            const double x = event->position().x();
            onHandle = x < block.left() + kSegmentHandleWidth || x >= block.right() - kSegmentHandleWidth;
        }
        if (onHandle)
            setCursor(Qt::SizeHorCursor);
        else
            unsetCursor();
        return;
    }
    const QPointF delta = event->position() - pressPoint_;
    // The distance counts in both directions, but only until the drag starts; after that, coming
    // back to the press point does not turn it into a click again. The drag itself uses the
    // horizontal part alone.
    if (!dragging_ && std::hypot(delta.x(), delta.y()) < kSegmentDragDistance)
        return;
    dragging_ = true;
    const SegmentTimes segment = *pressed_;
    const double duration = editor_.currentProject().duration();
    // Selecting and opening the live edit wait for a true result, so a move that returns false
    // just repaints.
    if (segmentDragChanged(drag_, segment, pressInBlock_, delta.x(), pps_, duration)) {
        select(segment.id);
        beginLiveEdit(segment.id);
    }
    update();
}

void SegmentLane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    // The press state is cleared before any call to the editor or a subclass, so code that calls
    // back into the lane finds no press under way.
    const SegmentTimes segment = *std::exchange(pressed_, std::nullopt);
    if (!std::exchange(dragging_, false)) {
        select(segment.id);
        // A click seeks to the segment's start, not to the spot that was clicked.
        editor_.playback().seek(segment.startTime);
        return;
    }
    // The edit is worked out from the distance at release, so the last stretch counts even if no
    // move event reported it.
    const SegmentEdit edit = segmentDragEnded(drag_, segment, event->position().x() - pressPoint_.x(), pps_);
    update();
    commit(edit);
}

}  // namespace glimra::timeline_view
