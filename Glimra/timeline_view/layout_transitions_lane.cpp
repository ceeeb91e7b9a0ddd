/*
 * Draws the layout transitions as blocks in packed rows and lets the user click or drag them.
 * setContent() and each drag step go through pack(), which lays out the rows anew; painting and
 * hit testing then share blockRect(), so a block is hit where it is drawn. A press only remembers
 * the block. The release decides: after a drag it moves the transition in the editor, otherwise it
 * selects the transition and seeks to it.
 */
#include "Glimra/timeline_view/layout_transitions_lane.h"

#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/timeline_view/lane_exposure.h"
#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

namespace {

QString shortLabel(const model::LayoutTransitionSegment& transition) {
    const auto from = layoutShortName(transition.fromLayout);
    const auto to = layoutShortName(transition.toLayout);
    return QString::fromUtf8(from.data(), static_cast<qsizetype>(from.size())) + QStringLiteral(" → ") +
           QString::fromUtf8(to.data(), static_cast<qsizetype>(to.size()));
}

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

}  // namespace

LayoutTransitionsLane::LayoutTransitionsLane(editor::TimelineEditor& editor, QColor colour, QWidget* parent)
    : QWidget(parent), editor_(editor), colour_(colour) {}

void LayoutTransitionsLane::setContent(std::vector<model::LayoutTransitionSegment> transitions, double projectDuration,
                                       double pps, double trackHeight, std::optional<Uuid> selectedId) {
    transitions_ = std::move(transitions);
    duration_ = projectDuration;
    pps_ = pps;
    trackHeight_ = trackHeight;
    selectedId_ = selectedId;
    pack();
}

// Must run after any change to the transitions, the scale, the track height or the drag, as the
// rows depend on them. The height follows the row count, rounded up so that a fraction of a pixel
// does not cut the last row.
void LayoutTransitionsLane::pack() {
    items_ = packTransitionRows(transitions_, duration_, pps_, draggedId_, dragOffset_);
    const double height = transitionLaneHeight(trackHeight_, transitionRowCount(items_));
    setMinimumHeight(static_cast<int>(std::ceil(height)));
    update();
}

// At 100 pixels a second a transition at 2 s lies at x = 200, or at 230 while it is dragged 30 to
// the right. A short one is widened to the minimum width, so its right edge can lie past its real
// end.
QRectF LayoutTransitionsLane::blockRect(const TransitionDisplayItem& item) const {
    const auto& t = item.transition;
    const double x = t.time * pps_ + (t.id == draggedId_ ? dragOffset_ : 0.0);
    return {x, item.lane * kTransitionRowPitch + kTransitionTopInset,
            std::max(kTransitionMinimumBlockWidth, t.duration * pps_), kTransitionBlockHeight};
}

void LayoutTransitionsLane::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect exposed = paintedRect(*this, *event);
    painter.fillRect(exposed, withOpacity(colour_, 0.05));
    painter.fillRect(QRectF(exposed.left(), 0, exposed.width(), 1), withOpacity(colour_, 0.15));
    painter.setFont(timelineFont(9, QFont::Medium));
    painter.setPen(withOpacity(colour_, 0.5));
    painter.drawText(QPointF(visibleLeft(*this) + 4, 2 + QFontMetricsF(painter.font()).ascent()), tr("Transitions"));
    // The selected outline is 1.5 wide and so reaches 0.75 past its block. The extra pixel on
    // either side brings in blocks of which only that edge is exposed.
    const QRectF area = QRectF(exposed).adjusted(-1, 0, 1, 0);
    const TransitionDisplayItem* selected = nullptr;
    for (const auto& item : items_) {
        if (item.transition.id == selectedId_) {
            selected = &item;  // drawn last, over every other block
        } else if (blockRect(item).intersects(area)) {
            paintBlock(painter, item, false);
        }
    }
    if (selected != nullptr && blockRect(*selected).intersects(area))
        paintBlock(painter, *selected, true);
}

void LayoutTransitionsLane::paintBlock(QPainter& painter, const TransitionDisplayItem& item, bool selected) {
    const QRectF block = blockRect(item);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colour_, selected ? 0.5 : 0.3));
    painter.drawRoundedRect(block, 4, 4);
    painter.save();
    // Keeps the symbol and label 4 inside the block's sides; the restore below lifts this clip
    // before the outline is drawn, which it would cut.
    painter.setClipRect(block.adjusted(4, 0, -4, 0));
    const QImage icon = cachedSymbol(transitionStyleIconName(item.transition.style), Qt::white, 9,
                                     painter.device()->devicePixelRatioF());
    const QFont font = timelineFont(8, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QString label = shortLabel(item.transition);
    const double width = 9 + 2 + metrics.horizontalAdvance(label);
    // The symbol (9), a gap (2) and the label are centred together. When they are wider than the
    // block they start 4 from its left edge instead, so the end of the label is cut and the symbol
    // stays in view.
    const double left = std::max(block.left() + 4, block.center().x() - width / 2);
    painter.drawImage(QPointF(left, block.center().y() - 4.5), icon);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(left + 11, block.center().y() - metrics.height() / 2 + metrics.ascent()), label);
    painter.restore();
    QPen outline(withOpacity(colour_, selected ? 1.0 : 0.4), selected ? 1.5 : 0.5, Qt::SolidLine, Qt::FlatCap,
                 Qt::MiterJoin);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(block, 4, 4);
}

// Follows the painting order from the top down, so the block found is the one seen at the point.
// Gives nothing on empty space.
std::optional<TransitionDisplayItem> LayoutTransitionsLane::itemAt(const QPointF& point) const {
    // The selected block lies over the others; then the later ones.
    for (const auto& item : items_) {
        if (item.transition.id == selectedId_ && blockRect(item).contains(point))
            return item;
    }
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (blockRect(*it).contains(point))
            return *it;
    }
    return std::nullopt;
}

void LayoutTransitionsLane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Holds a copy of the item, so that pack() can replace items_ during the drag. A press on
    // empty space leaves it empty, and the moves and the release that follow then do nothing.
    pressed_ = itemAt(event->position());
    pressPoint_ = event->position();
}

void LayoutTransitionsLane::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    const QPointF delta = event->position() - pressPoint_;
    // The distance counts only until the drag has begun; after that the block follows the pointer
    // even back to where it started.
    if (!draggedId_ && std::hypot(delta.x(), delta.y()) < kTransitionDragDistance)
        return;
    // Only the horizontal distance moves the block; its row is chosen by the packing.
    draggedId_ = pressed_->transition.id;
    dragOffset_ = delta.x();
    pack();
}

void LayoutTransitionsLane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    const auto transition = std::exchange(pressed_, std::nullopt)->transition;
    if (draggedId_) {
        // The offset in pixels becomes seconds: 150 to the right at 100 pixels a second moves a
        // transition from 2 s to 3.5 s.
        const double time = transition.time + (event->position().x() - pressPoint_.x()) / pps_;
        // The drag is cleared before the editor is told, so that if the move leads to setContent()
        // the new time is not shifted by the old offset as well.
        draggedId_.reset();
        dragOffset_ = 0;
        pack();
        editor_.moveLayoutTransition(transition.id, time);
        return;
    }
    // Without a drag the release is a click. The other kinds of selection are cleared, and
    // playback goes to the transition's start.
    editor_.selectedLayoutTransitionId().set(transition.id);
    editor_.selectedClipId().set(std::nullopt);
    editor_.selectedPiPSegmentId().set(std::nullopt);
    editor_.selectedEffectSegmentId().set(std::nullopt);
    editor_.playback().seek(transition.time);
}

}  // namespace glimra::timeline_view
