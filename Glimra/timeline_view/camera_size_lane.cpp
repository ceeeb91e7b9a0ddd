/*
 * Draws the camera-size keyframes as a curve with points and turns mouse gestures on them into
 * editor calls. setContent keeps a time-ordered copy that painting and hit-testing both read, and
 * both place points through pointCentre, so what is drawn is what can be grabbed. A press notes
 * the point under the pointer, a move past the drag distance turns it into a drag, and the release
 * either ends that drag or may count as a click. Gestures leave the lane's own keyframes alone:
 * they go to the editor, and the lane shows new values once setContent delivers them.
 */
#include "Glimra/timeline_view/camera_size_lane.h"

#include <cmath>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/timeline_view/core/camera_size_geometry.h"
#include "Glimra/timeline_view/lane_exposure.h"
#include "Glimra/timeline_view/lane_painting.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::timeline_view {

namespace {

constexpr uint32_t kSystemCyan = 0x32ADE6;

}  // namespace

CameraSizeLane::CameraSizeLane(editor::TimelineEditor& editor, QWidget* parent)
    : LabelledTiledLane(tr("Camera Size"), parent), editor_(editor) {}

void CameraSizeLane::setContent(std::vector<model::SideBySideCameraSizeKeyframe> keyframes, double pps) {
    if (keyframes == keyframes_ && pps == pps_)
        return;  // another lane's change: the tiles still hold
    keyframes_ = std::move(keyframes);
    // Refreshed together with keyframes_: paintLayers stops its search at the first keyframe past
    // the area, which works only in time order.
    sorted_ = sortedCameraSizeKeyframes(keyframes_);
    pps_ = pps;
    invalidate();
}

// At 60 pixels per second a keyframe at 2.5 s lies at x 150. The y depends on the lane's current
// height, so centres must not be kept across a resize.
QPointF CameraSizeLane::pointCentre(const model::SideBySideCameraSizeKeyframe& keyframe) const {
    return {keyframe.time * pps_, cameraSizeY(keyframe.ratio, height())};
}

void CameraSizeLane::paintLayers(QPainter& painter, const QRect& area, bool withName) const {
    painter.setRenderHint(QPainter::Antialiasing);
    clipToLaneEnds(painter, rect(), area, 4);
    painter.fillRect(area, hexColour(kSystemCyan, 0.08));
    if (withName)
        drawName(painter, QColor(255, 255, 255, 89));

    const TimeRange range = exposedTimeRange(area, pps_);
    if (sorted_.size() >= 2) {
        // The stretch over the area, with one keyframe either side.
        size_t first = 0;
        // With keyframes at 0, 2, 4 and 6 s and a range of 2.5 to 3.5 s, this stops at the one at
        // 2 s and the next loop at the one at 4 s, so the line crosses the area though no point
        // lies in it.
        while (first + 1 < sorted_.size() && sorted_[first + 1].time < range.lower)
            ++first;
        size_t last = first;
        while (last + 1 < sorted_.size() && sorted_[last].time <= range.upper)
            ++last;
        QPainterPath curve;
        curve.moveTo(pointCentre(sorted_[first]));
        for (size_t i = first + 1; i <= last; ++i)
            curve.lineTo(pointCentre(sorted_[i]));
        painter.strokePath(curve, QPen(hexColour(kSystemCyan, 0.75), 1.5));
    }
    const double radius = kCameraSizePointDiameter / 2;
    painter.setBrush(hexColour(kSystemCyan));
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // The outline is 1 wide and centred on the ellipse's edge, so half a pixel comes off the
    // radius to keep the whole point within its diameter.
    for (const auto& keyframe : visibleCameraSizeKeyframes(sorted_, draggedKeyframeId_, range))
        painter.drawEllipse(pointCentre(keyframe), radius - 0.5, radius - 0.5);
}

std::optional<model::SideBySideCameraSizeKeyframe> CameraSizeLane::pointAt(const QPointF& point) const {
    const QRect visible = visibleRegion().boundingRect();
    // A lane with nothing visible falls back to its whole rectangle, so points can still be found.
    const TimeRange range = exposedTimeRange(visible.isEmpty() ? rect() : visible, pps_);
    const auto shown = visibleCameraSizeKeyframes(sorted_, draggedKeyframeId_, range);
    // Later points lie over earlier ones.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const QPointF d = point - pointCentre(*it);
        if (std::hypot(d.x(), d.y()) <= kCameraSizePointDiameter / 2)
            return *it;
    }
    return std::nullopt;
}

void CameraSizeLane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    pressPoint_ = event->position();
    pressedPoint_ = pointAt(event->position());
}

void CameraSizeLane::mouseMoveEvent(QMouseEvent* event) {
    // A press on the bare lane does not drag; its movement matters only when the release checks
    // for a click.
    if (!pressed_ || !pressedPoint_)
        return;
    const QPointF delta = event->position() - pressPoint_;
    // The distance counts only until the drag starts. After that small offsets are passed on too,
    // so a point can be brought back to where it was.
    if (!draggedKeyframeId_ && std::hypot(delta.x(), delta.y()) < kCameraSizePointDragDistance)
        return;
    // An empty id differs from the pressed point's, so this block runs on the first step of a drag
    // and is skipped on later ones.
    if (draggedKeyframeId_ != pressedPoint_->id) {
        draggedKeyframeId_ = pressedPoint_->id;
        dragOrigin_ = pressedPoint_;
        invalidate();  // the dragged point stays drawn wherever it goes
        // The drag's one undo step, before its first change.
        editor_.recordUndoStep();
    }
    // Each step starts from the values at the press plus the whole pointer offset, so limits or
    // rounding in earlier steps do not add up. From 2 s, 30 pixels to the right at 60 pixels per
    // second gives 2.5 s.
    const auto& origin = *dragOrigin_;
    const double time = origin.time + delta.x() / pps_;
    const double ratio = cameraSizeRatio(cameraSizeY(origin.ratio, height()) + delta.y(), height());
    editor_.moveSideBySideKeyframe(origin.id, time, ratio);
}

void CameraSizeLane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    // Read before the reset below, which clears the state for both endings.
    const bool dragged = draggedKeyframeId_.has_value();
    draggedKeyframeId_.reset();
    dragOrigin_.reset();
    pressedPoint_.reset();
    invalidate();
    if (dragged)
        return;
    const QPointF delta = event->position() - pressPoint_;
    // A press on a point that did not become a drag gets here as well and is handled like a click
    // on the lane.
    if (isCameraSizeClick(delta.x(), delta.y()))
        addKeyframeAt(event->position());
}

void CameraSizeLane::addKeyframeAt(const QPointF& point) {
    const double time = cameraSizeClickTime(point.x(), pps_, editor_.currentProject().duration());
    editor_.setSideBySideKeyframe(time, cameraSizeRatio(point.y(), height()));
    editor_.playback().seek(time);
}

void CameraSizeLane::contextMenuEvent(QContextMenuEvent* event) {
    const auto keyframe = pointAt(event->pos());
    if (!keyframe || keyframes_.size() <= 1)
        return;
    QMenu menu(this);
    QAction* remove = menu.addAction(ui::symbolIcon("trash", palette().color(QPalette::Text), 14), tr("Delete Point"));
    // The action carries the id alone, so it still names the same point if the keyframes are
    // replaced while the menu is open.
    const Uuid id = keyframe->id;
    connect(remove, &QAction::triggered, this, [this, id] { editor_.deleteSideBySideKeyframes(id); });
    menu.exec(event->globalPos());
}

}  // namespace glimra::timeline_view
