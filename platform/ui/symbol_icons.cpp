/*
 * Turns a symbol name, a colour and a size into an image, a pixmap or an icon. All of these go
 * through one lookup that combines the drawers here with the tables of the other symbol sources,
 * and through symbolImage, which gives the chosen drawer a fresh transparent image and a new
 * painter. Drawers rely on that fresh start: some assume the default empty brush, and several end
 * in Clear mode without setting it back. Shapes are placed by fractions of a box that is square in
 * practice, so they scale with the requested size.
 */
#include "platform/ui/symbol_icons.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/symbol_drawers.h"

namespace glimra::ui {
namespace {

// The tick, in a 1 x 1 box.
QPainterPath tickPath(const QRectF& box) {
    // The points are fractions of `box`, so a caller can shrink or move the tick by passing
    // another rectangle.
    QPainterPath path;
    path.moveTo(box.left() + 0.22 * box.width(), box.top() + 0.52 * box.height());
    path.lineTo(box.left() + 0.42 * box.width(), box.top() + 0.72 * box.height());
    path.lineTo(box.left() + 0.78 * box.width(), box.top() + 0.30 * box.height());
    return path;
}

void drawCheckmark(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(QPen(color, box.width() * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // No brush is set here: the path is open, and a brush left on the painter would fill the
    // triangle between its ends.
    painter.drawPath(tickPath(box));
}

void drawCheckmarkCircle(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The half-unit inset keeps the antialiased rim of the disc from being cut off at the image
    // edge.
    painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    // From here on, painting erases: the tick becomes a transparent hole that shows whatever lies
    // behind the icon. The pen's black is irrelevant, since Clear ignores the colour.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, box.width() * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this, the brush from the disc would also erase the area enclosed by the tick.
    painter.setBrush(Qt::NoBrush);
    // The tick uses the inner 80 percent of the box, so its start moves from 0.22 to 0.1 + 0.22 *
    // 0.8 = 0.276 of the width and stays well inside the disc.
    painter.drawPath(
        tickPath(box.adjusted(box.width() * 0.1, box.height() * 0.1, -box.width() * 0.1, -box.height() * 0.1)));
}

void drawWarningTriangle(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    QPainterPath triangle;
    triangle.moveTo(box.left() + w / 2, box.top() + 0.06 * h);
    triangle.lineTo(box.right() - 0.03 * w, box.bottom() - 0.08 * h);
    triangle.lineTo(box.left() + 0.03 * w, box.bottom() - 0.08 * h);
    triangle.closeSubpath();
    // Stroking in the fill colour with round joins softens the three corners.
    painter.setPen(QPen(color, w * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(color);
    painter.drawPath(triangle);
    // The exclamation mark is cut out of the triangle, so the triangle has to be painted first.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, w * 0.11, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(box.left() + w / 2, box.top() + 0.38 * h),
                     QPointF(box.left() + w / 2, box.top() + 0.62 * h));
    // The dot is filled, not stroked; a pen left on would enlarge it and close the narrow gap to
    // the bar above.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPointF(box.left() + w / 2, box.top() + 0.76 * h), w * 0.065, w * 0.065);
}

void drawLink(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(QPen(color, w * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // Two rounded links side by side, overlapping in the middle, turned 45 degrees.
    painter.save();
    // Moves the origin to the middle, so the rotation turns the links about the box's centre and
    // the coordinates below are offsets from it.
    painter.translate(box.center());
    painter.rotate(-45);
    const QRectF link(-0.42 * w, -0.16 * h, 0.5 * w, 0.32 * h);
    painter.drawRoundedRect(link, 0.16 * h, 0.16 * h);
    // The first link spans -0.42 to 0.08 of the width and the shifted one -0.08 to 0.42. The pair
    // is therefore symmetric about the centre and overlaps by 0.16.
    painter.drawRoundedRect(link.translated(0.34 * w, 0), 0.16 * h, 0.16 * h);
    // Undoes the translation and rotation, and also puts back the pen and brush as they were at
    // save.
    painter.restore();
}

void drawScissors(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(QPen(color, w * 0.1, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(box.left() + 0.25 * w, box.top() + 0.72 * h), 0.14 * w, 0.14 * h);
    painter.drawEllipse(QPointF(box.left() + 0.75 * w, box.top() + 0.72 * h), 0.14 * w, 0.14 * h);
    // The blades mirror each other about the middle and cross at roughly 0.36 of the height. Each
    // starts near the rim of a finger ring and ends at the top on the opposite side.
    painter.drawLine(QPointF(box.left() + 0.33 * w, box.top() + 0.6 * h),
                     QPointF(box.left() + 0.7 * w, box.top() + 0.08 * h));
    painter.drawLine(QPointF(box.left() + 0.67 * w, box.top() + 0.6 * h),
                     QPointF(box.left() + 0.3 * w, box.top() + 0.08 * h));
}

void drawCamera(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(box.left() + 0.06 * w, box.top() + 0.3 * h, 0.88 * w, 0.56 * h), 0.1 * w, 0.1 * w);
    // The hump reaches down to 0.32 while the body starts at 0.3; the small overlap avoids a
    // visible seam between them.
    painter.drawRect(QRectF(box.left() + 0.34 * w, box.top() + 0.18 * h, 0.32 * w, 0.14 * h));
    // The lens is erased, not painted, and Clear stays on, so it must remain the last shape. It
    // centres on 0.58, the middle of the body.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.drawEllipse(QPointF(box.left() + 0.5 * w, box.top() + 0.58 * h), 0.17 * w, 0.17 * w);
}

void drawVideo(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(box.left() + 0.04 * w, box.top() + 0.26 * h, 0.62 * w, 0.48 * h), 0.1 * w, 0.1 * w);
    QPainterPath lens;
    // The lens tip starts at 0.7, leaving a 0.04 gap to the body, which ends at 0.04 + 0.62 =
    // 0.66.
    lens.moveTo(box.left() + 0.7 * w, box.top() + 0.5 * h);
    lens.lineTo(box.left() + 0.96 * w, box.top() + 0.3 * h);
    lens.lineTo(box.left() + 0.96 * w, box.top() + 0.7 * h);
    lens.closeSubpath();
    painter.drawPath(lens);
}

void drawDisplay(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(QPen(color, w * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(box.left() + 0.08 * w, box.top() + 0.14 * h, 0.84 * w, 0.56 * h), 0.06 * w,
                            0.06 * w);
    // The base line floats below the screen, which ends at 0.7; no stand is drawn between them.
    painter.drawLine(QPointF(box.left() + 0.32 * w, box.top() + 0.88 * h),
                     QPointF(box.left() + 0.68 * w, box.top() + 0.88 * h));
}

// A microphone: a filled capsule on a stand.
void drawMicrophone(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const QRectF capsule(box.left() + 0.34 * w, box.top() + 0.04 * h, 0.32 * w, 0.56 * h);
    // A corner radius of half the width turns both ends of the capsule into semicircles.
    painter.drawRoundedRect(capsule, capsule.width() / 2, capsule.width() / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, w * 0.08, Qt::SolidLine, Qt::RoundCap));
    const QRectF arc(box.left() + 0.22 * w, box.top() + 0.24 * h, 0.56 * w, 0.52 * h);
    // Starts at nine o'clock and sweeps 180 degrees counter-clockwise, which draws the lower half,
    // a cradle under the capsule. Its lowest point is 0.24 + 0.52 = 0.76, exactly where the stem
    // begins.
    painter.drawArc(arc, 180 * 16, 180 * 16);
    painter.drawLine(QPointF(box.left() + w / 2, box.top() + 0.76 * h),
                     QPointF(box.left() + w / 2, box.top() + 0.92 * h));
    painter.drawLine(QPointF(box.left() + 0.36 * w, box.top() + 0.94 * h),
                     QPointF(box.left() + 0.64 * w, box.top() + 0.94 * h));
}

// Vertical bars of a sound wave, centred.
void drawWaveformBars(QPainter& painter, const QRectF& box, const QColor& color, double heightScale) {
    // `heightScale` multiplies each bar's height. At 1.0 the tallest bar, 0.9, spans 0.05 to 0.95
    // of the box, and its round caps take up nearly all that is left, so a larger scale would run
    // out of the box.
    const qreal w = box.width(), h = box.height();
    const double heights[] = {0.3, 0.6, 0.9, 0.5, 0.75, 0.35};
    painter.setPen(QPen(color, w * 0.08, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 6; ++i) {
        // The six bars run from 0.14 to 0.14 + 0.144 * 5 = 0.86, which leaves equal margins on
        // both sides.
        const qreal x = box.left() + w * (0.14 + 0.144 * i);
        const qreal half = h * heights[i] * heightScale / 2;
        painter.drawLine(QPointF(x, box.center().y() - half), QPointF(x, box.center().y() + half));
    }
}

void drawWaveform(QPainter& painter, const QRectF& box, const QColor& color) {
    drawWaveformBars(painter, box, color, 1.0);
}

void drawWaveformMinus(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    // The bars get only the upper left 80 percent of the box, to leave room for the badge.
    drawWaveformBars(painter, QRectF(box.left(), box.top(), w * 0.8, h * 0.8), color, 1.0);
    const QPointF badge(box.left() + 0.74 * w, box.top() + 0.74 * h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The badge covers 0.5 to 0.98 in both directions and is painted over the bars in the same
    // colour, so it merges with those it touches.
    painter.drawEllipse(badge, 0.24 * w, 0.24 * w);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, w * 0.08, Qt::SolidLine, Qt::RoundCap));
    // The minus is cut out of the badge and must come last, because Clear stays on.
    painter.drawLine(badge - QPointF(0.12 * w, 0), badge + QPointF(0.12 * w, 0));
}

// Three horizontal rails with a knob on each.
void drawSliders(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    const double knobs[] = {0.65, 0.3, 0.55};
    for (int i = 0; i < 3; ++i) {
        // The rails lie at 0.22, 0.5 and 0.78 of the height, evenly spaced about the middle.
        const qreal y = box.top() + h * (0.22 + 0.28 * i);
        painter.setPen(QPen(color, w * 0.07, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(box.left() + 0.1 * w, y), QPointF(box.right() - 0.1 * w, y));
        // Knobs are filled without a pen, which is why the pen is set again for the rail in every
        // round.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(box.left() + knobs[i] * w, y), 0.1 * w, 0.1 * w);
    }
}

void drawDial(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width();
    painter.setPen(QPen(color, w * 0.08));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box.center(), 0.38 * w, 0.38 * w);
    painter.setPen(QPen(color, w * 0.09, Qt::SolidLine, Qt::RoundCap));
    // The hand is about 0.25 of the width long (0.18 times the square root of two) and so stays
    // clear of the ring's inner edge at 0.34.
    painter.drawLine(box.center(), box.center() + QPointF(0.18 * w, -0.18 * w));
}

void drawNoteList(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(QPen(color, w * 0.07, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        const qreal y = box.top() + h * (0.2 + 0.2 * i);
        // The third line is shorter, ending at 0.45 instead of 0.55, to keep away from the note's
        // head.
        painter.drawLine(QPointF(box.left() + 0.1 * w, y), QPointF(box.left() + (i == 2 ? 0.45 : 0.55) * w, y));
    }
    const QPointF stemTop(box.left() + 0.82 * w, box.top() + 0.3 * h);
    painter.drawLine(stemTop, stemTop + QPointF(0, 0.45 * h));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The head's centre is 0.1 left of the stem and its half-width is 0.12, so its right edge
    // overlaps the stem and the two join.
    painter.drawEllipse(stemTop + QPointF(-0.1 * w, 0.47 * h), 0.12 * w, 0.1 * h);
}

// The speaker body shared by both speaker symbols: a small box that widens into a cone, symmetric
// about half the height. It ends at 0.48 of the width, and the callers put their marks to the
// right of that.
QPainterPath speakerPath(const QRectF& box) {
    const qreal w = box.width(), h = box.height();
    QPainterPath path;
    path.moveTo(box.left() + 0.08 * w, box.top() + 0.36 * h);
    path.lineTo(box.left() + 0.25 * w, box.top() + 0.36 * h);
    path.lineTo(box.left() + 0.48 * w, box.top() + 0.14 * h);
    path.lineTo(box.left() + 0.48 * w, box.top() + 0.86 * h);
    path.lineTo(box.left() + 0.25 * w, box.top() + 0.64 * h);
    path.lineTo(box.left() + 0.08 * w, box.top() + 0.64 * h);
    path.closeSubpath();
    return path;
}

void drawSpeakerWaves(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(speakerPath(box));
    painter.setPen(QPen(color, w * 0.07, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    for (const qreal radius : {0.16, 0.3}) {
        // Both arcs share one centre, the middle of the cone's mouth at 0.48 of the width. The
        // radii use the width in both directions, which keeps the arcs circular.
        const QRectF arc(box.left() + 0.48 * w - radius * w, box.center().y() - radius * w, 2 * radius * w,
                         2 * radius * w);
        // Sweeps from -45 to +45 degrees, so the waves open to the right.
        painter.drawArc(arc, -45 * 16, 90 * 16);
    }
}

void drawSpeakerSlash(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(speakerPath(box));
    painter.setPen(QPen(color, w * 0.08, Qt::SolidLine, Qt::RoundCap));
    // The mark beside the cone is a cross of two strokes, from 0.6 to 0.9 across and centred on
    // half the height like the speaker.
    painter.drawLine(QPointF(box.left() + 0.6 * w, box.top() + 0.35 * h),
                     QPointF(box.left() + 0.9 * w, box.top() + 0.65 * h));
    painter.drawLine(QPointF(box.left() + 0.9 * w, box.top() + 0.35 * h),
                     QPointF(box.left() + 0.6 * w, box.top() + 0.65 * h));
}

void drawPictureInPicture(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(QPen(color, w * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(box.left() + 0.06 * w, box.top() + 0.18 * h, 0.88 * w, 0.64 * h), 0.08 * w,
                            0.08 * w);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The inset picture ends at 0.84 and 0.72, which is 0.1 short of the frame's right edge at
    // 0.94 and bottom edge at 0.82.
    painter.drawRoundedRect(QRectF(box.left() + 0.5 * w, box.top() + 0.48 * h, 0.34 * w, 0.24 * h), 0.04 * w, 0.04 * w);
}

// A cross of two strokes.
void drawXmark(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(QPen(color, w * 0.14, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(box.left() + 0.22 * w, box.top() + 0.22 * h),
                     QPointF(box.right() - 0.22 * w, box.bottom() - 0.22 * h));
    painter.drawLine(QPointF(box.right() - 0.22 * w, box.top() + 0.22 * h),
                     QPointF(box.left() + 0.22 * w, box.bottom() - 0.22 * h));
}

// An arrow from `from` to `to` with an open head, in box fractions.
void drawArrowLine(QPainter& painter, const QRectF& box, const QColor& color, QPointF from, QPointF to) {
    // `from` and `to` must differ, because the direction is divided by its length. All vectors are
    // kept in box fractions and converted to painter coordinates only by `at`.
    const qreal w = box.width(), h = box.height();
    const auto at = [&](QPointF f) { return QPointF(box.left() + f.x() * w, box.top() + f.y() * h); };
    painter.setPen(QPen(color, w * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(at(from), at(to));
    const QPointF d = to - from;
    const qreal length = std::hypot(d.x(), d.y());
    // `u` points along the arrow and `n` is `u` turned by 90 degrees; both have length 1 in box
    // fractions.
    const QPointF u(d.x() / length, d.y() / length), n(-u.y(), u.x());
    // The head has a fixed size relative to the box, however long the arrow is. For an arrow
    // ending at (0.85, 0.5) and pointing right, its arms start at (0.57, 0.78) and (0.57, 0.22),
    // which makes 45 degree barbs in a square box.
    const qreal head = 0.28;
    QPainterPath path;
    path.moveTo(at(to - u * head + n * head));
    path.lineTo(at(to));
    path.lineTo(at(to - u * head - n * head));
    painter.drawPath(path);
}

void drawArrowLeft(QPainter& painter, const QRectF& box, const QColor& color) {
    drawArrowLine(painter, box, color, {0.85, 0.5}, {0.15, 0.5});
}

void drawArrowRight(QPainter& painter, const QRectF& box, const QColor& color) {
    drawArrowLine(painter, box, color, {0.15, 0.5}, {0.85, 0.5});
}

void drawArrowsOutward(QPainter& painter, const QRectF& box, const QColor& color) {
    // On these diagonals the head's arms come out horizontal and vertical. At the tip (0.15, 0.15)
    // they reach to about (0.55, 0.15) and (0.15, 0.55), like the corner of a frame.
    drawArrowLine(painter, box, color, {0.45, 0.45}, {0.15, 0.15});
    drawArrowLine(painter, box, color, {0.55, 0.55}, {0.85, 0.85});
}

// A bin with its lid.
void drawTrash(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(QPen(color, w * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(box.left() + 0.15 * w, box.top() + 0.24 * h),
                     QPointF(box.right() - 0.15 * w, box.top() + 0.24 * h));
    painter.drawLine(QPointF(box.left() + 0.4 * w, box.top() + 0.12 * h),
                     QPointF(box.right() - 0.4 * w, box.top() + 0.12 * h));
    QPainterPath bin;
    // The bin is left open at the top, under the lid line, and narrows from a 0.24 margin at the
    // rim to 0.3 at the bottom.
    bin.moveTo(box.left() + 0.24 * w, box.top() + 0.3 * h);
    bin.lineTo(box.left() + 0.3 * w, box.bottom() - 0.1 * h);
    bin.lineTo(box.right() - 0.3 * w, box.bottom() - 0.1 * h);
    bin.lineTo(box.right() - 0.24 * w, box.top() + 0.3 * h);
    painter.drawPath(bin);
}

// Three rounded panes: a tall one on the left, two stacked on the right.
void drawRectangleGroup(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(QPen(color, w * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const qreal r = 0.06 * w;
    // The left pane spans 0.18 to 0.82 of the height. The right ones cover 0.18 to 0.46 and 0.54
    // to 0.82, so their outer edges line up with it, and the gaps are 0.08 both ways.
    painter.drawRoundedRect(QRectF(box.left() + 0.08 * w, box.top() + 0.18 * h, 0.46 * w, 0.64 * h), r, r);
    painter.drawRoundedRect(QRectF(box.left() + 0.62 * w, box.top() + 0.18 * h, 0.3 * w, 0.28 * h), r, r);
    painter.drawRoundedRect(QRectF(box.left() + 0.62 * w, box.top() + 0.54 * h, 0.3 * w, 0.28 * h), r, r);
}

// A filled wide rectangle with the play triangle cut out.
void drawPlayRectangle(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(box.left() + 0.04 * w, box.top() + 0.2 * h, 0.92 * w, 0.6 * h), 0.14 * w, 0.14 * w);
    // The triangle is erased from the rectangle. No pen is active, so the hole is exactly the
    // path; Clear is not set back afterwards.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    QPainterPath play;
    play.moveTo(box.left() + 0.4 * w, box.top() + 0.36 * h);
    play.lineTo(box.left() + 0.66 * w, box.top() + 0.5 * h);
    play.lineTo(box.left() + 0.4 * w, box.top() + 0.64 * h);
    play.closeSubpath();
    painter.setBrush(Qt::black);
    painter.drawPath(play);
}

// The outline of a device of the given width and height fractions, centred, with a grid of
// `columns` x `rows` small squares inside when `columns` is not zero.
void drawDevice(QPainter& painter, const QRectF& box, const QColor& color, qreal widthFraction, qreal heightFraction,
                int columns, int rows) {
    // `rows` matters only when `columns` is not zero.
    const qreal w = box.width(), h = box.height();
    const QRectF body(box.center().x() - widthFraction * w / 2, box.center().y() - heightFraction * h / 2,
                      widthFraction * w, heightFraction * h);
    painter.setPen(QPen(color, w * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body, 0.1 * w, 0.1 * w);
    // With no grid, a short line near the top edge stands in its place and the drawing ends there.
    if (columns == 0) {
        painter.drawLine(QPointF(body.center().x() - 0.06 * w, body.top() + 0.1 * h),
                         QPointF(body.center().x() + 0.06 * w, body.top() + 0.1 * h));
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Cell and gap are both taken from the width, so the cells are squares and equally spaced in
    // either direction.
    const qreal cell = 0.12 * w, gap = 0.06 * w;
    // There is one gap fewer than there are cells. Two columns by three rows give 0.3 by 0.48 of
    // the width, which must fit inside the body since nothing clips the grid.
    const qreal gridWidth = columns * cell + (columns - 1) * gap, gridHeight = rows * cell + (rows - 1) * gap;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            painter.drawRoundedRect(QRectF(body.center().x() - gridWidth / 2 + column * (cell + gap),
                                           body.center().y() - gridHeight / 2 + row * (cell + gap), cell, cell),
                                    0.03 * w, 0.03 * w);
}

void drawPhone(QPainter& painter, const QRectF& box, const QColor& color) {
    drawDevice(painter, box, color, 0.48, 0.86, 0, 0);
}

void drawPhoneApps(QPainter& painter, const QRectF& box, const QColor& color) {
    // The body is 0.5 wide here, against 0.48 for the plain phone.
    drawDevice(painter, box, color, 0.5, 0.86, 2, 3);
}

void drawTabletApps(QPainter& painter, const QRectF& box, const QColor& color) {
    drawDevice(painter, box, color, 0.7, 0.86, 3, 3);
}

void drawSquare(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(QPen(color, w * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(box.left() + 0.14 * w, box.top() + 0.14 * h, 0.72 * w, 0.72 * h), 0.1 * w, 0.1 * w);
}

using Drawer = void (*)(QPainter&, const QRectF&, const QColor&);

// The single place where a name becomes a drawer; the first match wins and null means that no
// source knows the name. Names are compared exactly. A new symbol drawn here needs a line below,
// or it cannot be reached by name.
Drawer drawerFor(std::string_view name) {
    // These two tables come before the names below, so an entry in either hides a drawer of the
    // same name here.
    if (const Drawer recorder = detail::recorderSymbolDrawer(name))
        return recorder;
    if (const Drawer preview = detail::previewSymbolDrawer(name))
        return preview;
    if (name == "checkmark")
        return drawCheckmark;
    if (name == "checkmark.circle.fill")
        return drawCheckmarkCircle;
    if (name == "exclamationmark.triangle.fill")
        return drawWarningTriangle;
    if (name == "mic.fill")
        return drawMicrophone;
    if (name == "waveform")
        return drawWaveform;
    if (name == "waveform.path.badge.minus")
        return drawWaveformMinus;
    if (name == "slider.horizontal.3")
        return drawSliders;
    if (name == "dial.medium")
        return drawDial;
    if (name == "music.note.list")
        return drawNoteList;
    if (name == "speaker.wave.2.fill")
        return drawSpeakerWaves;
    if (name == "speaker.slash.fill")
        return drawSpeakerSlash;
    if (name == "link")
        return drawLink;
    if (name == "scissors")
        return drawScissors;
    if (name == "camera.fill")
        return drawCamera;
    if (name == "video.fill")
        return drawVideo;
    if (name == "display")
        return drawDisplay;
    if (name == "pip")
        return drawPictureInPicture;
    if (name == "xmark")
        return drawXmark;
    if (name == "arrow.left")
        return drawArrowLeft;
    if (name == "arrow.right")
        return drawArrowRight;
    if (name == "arrow.up.left.and.arrow.down.right")
        return drawArrowsOutward;
    if (name == "trash")
        return drawTrash;
    if (name == "rectangle.3.group")
        return drawRectangleGroup;
    if (name == "play.rectangle.fill")
        return drawPlayRectangle;
    if (name == "iphone")
        return drawPhone;
    if (name == "apps.iphone")
        return drawPhoneApps;
    if (name == "apps.ipad")
        return drawTabletApps;
    if (name == "square")
        return drawSquare;
    // The editor and panel tables are asked last, so they only supply names that nothing above has
    // claimed.
    if (const Drawer editor = detail::editorSymbolDrawer(name))
        return editor;
    return detail::panelSymbolDrawer(name);
}

}  // namespace

// Looks the name up without drawing. A true result does not guarantee an image, because
// symbolImage also returns a null one for a size of zero or less.
bool hasSymbol(std::string_view name) {
    return drawerFor(name) != nullptr;
}

// Draws through symbolImage and converts the result; an unknown name or a size below 1 gives a
// null pixmap.
QPixmap symbolPixmap(std::string_view name, const QColor& color, int size, qreal devicePixelRatio) {
    const QImage image = symbolImage(name, color, size, devicePixelRatio);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QImage symbolImage(std::string_view name, const QColor& color, int size, qreal devicePixelRatio) {
    const Drawer draw = drawerFor(name);
    // Null image for an unknown name or an empty size, so callers test isNull rather than expect
    // an error.
    if (!draw || size <= 0)
        return {};
    // Size 16 at ratio 2 gives 32 x 32 real pixels, and a fractional product is rounded by QSize.
    // The format needs an alpha channel, because the drawers cut holes with Clear that have to end
    // up transparent.
    QImage image(QSize(size, size) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter is opened: it makes the painter work in logical units, so the
    // drawers see a box of `size` whatever the ratio.
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage has undefined contents, so every pixel is set before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(0, 0, size, size), color);
    return image;
}

QIcon symbolIcon(std::string_view name, const QColor& color, int size) {
    QIcon icon;
    // Holds one pixmap per ratio, so Qt can pick a sharp one on normal and on double-density
    // screens. For size 16 these are 16 and 32 pixels wide.
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap pixmap = symbolPixmap(name, color, size, ratio);
        // For an unknown name both pixmaps are null and none is added, so the caller gets an empty
        // icon.
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace glimra::ui
