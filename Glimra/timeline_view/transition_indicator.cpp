/*
 * Paints the transition marker from the outside in: glow, solid diamond, then the symbol on top.
 * The caller's painter state is restored afterwards, and its render hints apply as they stand, so
 * smooth edges are up to the caller.
 */
#include "Glimra/timeline_view/transition_indicator.h"

#include <QPainterPath>

#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

namespace {

constexpr uint32_t kSystemOrange = 0xFF9500;

// Joins the midpoints of the rectangle's four sides, so widening the rectangle widens the diamond
// about the same centre.
QPainterPath diamond(const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.center().x(), r.top());
    path.lineTo(r.right(), r.center().y());
    path.lineTo(r.center().x(), r.bottom());
    path.lineTo(r.left(), r.center().y());
    path.closeSubpath();
    return path;
}

}  // namespace

std::string_view transitionIndicatorSymbol(model::TransitionType transition) {
    switch (transition) {
        case model::TransitionType::cut:
            return "scissors";
        case model::TransitionType::crossfade:
            return "xmark";
        case model::TransitionType::slideLeft:
            return "arrow.left";
        case model::TransitionType::slideRight:
            return "arrow.right";
        case model::TransitionType::zoom:
            return "arrow.up.left.and.arrow.down.right";
    }
    // Reached only by a value outside the enumerators, which then looks like a cut.
    return "scissors";
}

void paintTransitionIndicator(QPainter& painter, const QPointF& centre, model::TransitionType transition) {
    const double half = kTransitionIndicatorSize / 2;
    const QRectF frame(centre.x() - half, centre.y() - half, kTransitionIndicatorSize, kTransitionIndicatorSize);
    painter.save();
    painter.setPen(Qt::NoPen);
    // The glow: the diamond widened in steps of fading orange.
    for (const double spread : {3.0, 2.0, 1.0})
        painter.fillPath(diamond(frame.adjusted(-spread, -spread, spread, spread)), hexColour(kSystemOrange, 0.12));
    // The glow passes overlap: the outermost ring gets one layer of 0.12, the ring next to the
    // diamond all three, about 0.32 together (1 - 0.88 cubed). The solid diamond must follow them
    // to cover their middle.
    painter.fillPath(diamond(frame), hexColour(kSystemOrange));
    const QImage symbol =
        cachedSymbol(transitionIndicatorSymbol(transition), Qt::white, 7, painter.device()->devicePixelRatioF());
    // The offset of 3.5 is half the symbol size of 7 asked for above; change the two together to
    // keep the symbol centred.
    painter.drawImage(QPointF(centre.x() - 3.5, centre.y() - 3.5), symbol);
    painter.restore();
}

}  // namespace glimra::timeline_view
