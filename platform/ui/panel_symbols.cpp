/*
 * Draws a set of named symbols as vector shapes and looks up the drawer for a name. Each drawer
 * takes a painter, a box and a colour, and places its shapes by fractions of the box, so a symbol
 * scales with it. A drawer prepares the painter's pen and brush before its shapes and leaves them
 * changed, so the order of outline, fill and cut-out steps within a drawer matters. Radii and
 * corner sizes are taken from the box's width alone, so the proportions hold for a square box.
 * panelSymbolDrawer is the way in; the drawers themselves are private to this unit.
 */
#include <cmath>

#include <QPainterPath>

#include "platform/ui/symbol_drawers.h"

namespace glimra::ui::detail {
namespace {

void drawPlus(QPainter& painter, const QRectF& box, const QColor& color) {
    // Only the pen is set, as lines take no brush.
    painter.setPen(roundPen(color, box.width() * 0.12));
    painter.drawLine(at(box, 0.5, 0.18), at(box, 0.5, 0.82));
    painter.drawLine(at(box, 0.18, 0.5), at(box, 0.82, 0.5));
}

void drawPlusCircle(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.08);
    painter.drawEllipse(part(box, 0.08, 0.08, 0.84, 0.84));
    painter.drawLine(at(box, 0.5, 0.3), at(box, 0.5, 0.7));
    painter.drawLine(at(box, 0.3, 0.5), at(box, 0.7, 0.5));
}

void drawXmarkCircleFill(QPainter& painter, const QRectF& box, const QColor& color) {
    fill(painter, color);
    painter.drawEllipse(part(box, 0.04, 0.04, 0.92, 0.92));
    // Clear mode erases to transparent whatever the colour, so the cross becomes a hole in the
    // disc and the black pen never shows. This needs a surface with an alpha channel that holds
    // just the symbol, since anything already beneath the strokes is erased too. The mode is still
    // set on return, so the cut has to be the last step.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(roundPen(Qt::black, box.width() * 0.11));
    painter.drawLine(at(box, 0.34, 0.34), at(box, 0.66, 0.66));
    painter.drawLine(at(box, 0.66, 0.34), at(box, 0.34, 0.66));
}

QPainterPath heartPath(const QRectF& box) {
    QPainterPath path;
    path.moveTo(at(box, 0.5, 0.86));
    path.cubicTo(at(box, 0.05, 0.55), at(box, 0.0, 0.2), at(box, 0.28, 0.14));
    path.cubicTo(at(box, 0.4, 0.12), at(box, 0.48, 0.2), at(box, 0.5, 0.28));
    path.cubicTo(at(box, 0.52, 0.2), at(box, 0.6, 0.12), at(box, 0.72, 0.14));
    path.cubicTo(at(box, 1.0, 0.2), at(box, 0.95, 0.55), at(box, 0.5, 0.86));
    return path;
}

void drawHeart(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.09);
    painter.drawPath(heartPath(box));
}

void drawHeartFill(QPainter& painter, const QRectF& box, const QColor& color) {
    fill(painter, color);
    painter.drawPath(heartPath(box));
}

// Builds a star from 2 * points corners that alternate between the outer and the inner radius. A
// small inner radius gives the thin rays of a sparkle, a larger one a classic star. With no points
// the path stays empty.
QPainterPath starPath(QPointF centre, qreal outer, qreal inner, int points) {
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const qreal radius = i % 2 == 0 ? outer : inner;
        // Corners lie M_PI / points apart, and the quarter turn back puts the first one straight
        // up, because y grows downwards. With five points the corners fall at -90, -54, -18
        // degrees and so on.
        const qreal angle = M_PI * i / points - M_PI / 2;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

void drawStarFill(QPainter& painter, const QRectF& box, const QColor& color) {
    fill(painter, color);
    // The centre sits below the middle because a five-pointed star reaches less far down than up:
    // the top tip is at 0.54 - 0.46 = 0.08 and the lower tips at about 0.91, which leaves nearly
    // equal margins.
    painter.drawPath(starPath(at(box, 0.5, 0.54), box.width() * 0.46, box.width() * 0.2, 5));
}

// One large four-pointed sparkle and two small ones.
void drawSparkles(QPainter& painter, const QRectF& box, const QColor& color) {
    fill(painter, color);
    painter.drawPath(starPath(at(box, 0.42, 0.58), box.width() * 0.38, box.width() * 0.1, 4));
    painter.drawPath(starPath(at(box, 0.8, 0.22), box.width() * 0.18, box.width() * 0.05, 4));
    painter.drawPath(starPath(at(box, 0.82, 0.78), box.width() * 0.12, box.width() * 0.04, 4));
}

// Also the frame for the split, play and person symbols, which place their own parts by its edges:
// 0.06 to 0.94 across and 0.22 to 0.78 down. Moving an edge here means moving those parts as well.
void drawRectangle(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.08);
    painter.drawRoundedRect(part(box, 0.06, 0.22, 0.88, 0.56), box.width() * 0.08, box.width() * 0.08);
}

void drawRectanglePortrait(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.08);
    painter.drawRoundedRect(part(box, 0.24, 0.06, 0.52, 0.88), box.width() * 0.08, box.width() * 0.08);
}

void drawSplitSideways(QPainter& painter, const QRectF& box, const QColor& color) {
    drawRectangle(painter, box, color);
    // Drawn with the pen drawRectangle left set, from the frame's top edge to its bottom edge.
    painter.drawLine(at(box, 0.5, 0.22), at(box, 0.5, 0.78));
}

void drawSplitStacked(QPainter& painter, const QRectF& box, const QColor& color) {
    drawRectangle(painter, box, color);
    painter.drawLine(at(box, 0.06, 0.5), at(box, 0.94, 0.5));
}

void drawInfoCircle(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.08);
    painter.drawEllipse(part(box, 0.08, 0.08, 0.84, 0.84));
    painter.drawLine(at(box, 0.5, 0.45), at(box, 0.5, 0.72));
    // The ring and the stem need the outline settings, so the switch to fill for the dot comes
    // after them.
    fill(painter, color);
    // This overload of drawEllipse takes a centre and two radii, unlike the calls that pass a
    // rectangle.
    painter.drawEllipse(at(box, 0.5, 0.31), box.width() * 0.06, box.width() * 0.06);
}

// An arc with an arrow head at its end, turning clockwise from `startDegrees`.
void drawTurningArrow(QPainter& painter, const QRectF& box, const QColor& color, int startDegrees, int spanDegrees) {
    stroke(painter, box, color, 0.09);
    const QRectF circle = part(box, 0.16, 0.16, 0.68, 0.68);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock, so the
    // span is negated to turn clockwise.
    painter.drawArc(circle, startDegrees * 16, -spanDegrees * 16);
    // The angle where the arc stops, in radians. A start of 100 with a span of 300 gives -200
    // degrees, the same place as 160: on the left, a little above the centre.
    const qreal end = (startDegrees - spanDegrees) * M_PI / 180;
    const QPointF tip(circle.center().x() + circle.width() / 2 * std::cos(end),
                      circle.center().y() - circle.height() / 2 * std::sin(end));
    const qreal head = box.width() * 0.16;
    const qreal tangent = end - M_PI / 2;  // the direction of travel, clockwise
    for (const qreal side : {-0.6, 0.6}) {
        // Half a turn from the direction of travel points back along the arc; 0.6 radians, about
        // 34 degrees, to either side gives the two barbs of the head.
        const qreal angle = tangent + M_PI + side;
        painter.drawLine(tip, QPointF(tip.x() + head * std::cos(angle), tip.y() - head * std::sin(angle)));
    }
}

void drawArrowClockwise(QPainter& painter, const QRectF& box, const QColor& color) {
    // The arc runs from just left of the top around to 160 degrees, leaving a gap of 60 degrees
    // between its head and its tail.
    drawTurningArrow(painter, box, color, 100, 300);
}

void drawArrowsCircling(QPainter& painter, const QRectF& box, const QColor& color) {
    // The two arcs start half a turn apart, one running from 160 to 20 degrees and the other from
    // 340 to 200. That leaves a 40 degree gap at each side, where one arrow's head faces the
    // other's tail.
    drawTurningArrow(painter, box, color, 160, 140);
    drawTurningArrow(painter, box, color, 340, 140);
}

void drawShareUp(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.08);
    // The tray is left open at the top between 0.34 and 0.66 so that the arrow's shaft can pass
    // through; closing the path would draw a line across it.
    QPainterPath tray;
    tray.moveTo(at(box, 0.34, 0.4));
    tray.lineTo(at(box, 0.18, 0.4));
    tray.lineTo(at(box, 0.18, 0.92));
    tray.lineTo(at(box, 0.82, 0.92));
    tray.lineTo(at(box, 0.82, 0.4));
    tray.lineTo(at(box, 0.66, 0.4));
    painter.drawPath(tray);
    painter.drawLine(at(box, 0.5, 0.08), at(box, 0.5, 0.62));
    painter.drawLine(at(box, 0.5, 0.08), at(box, 0.34, 0.24));
    painter.drawLine(at(box, 0.5, 0.08), at(box, 0.66, 0.24));
}

void drawPhoto(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.08);
    painter.drawRoundedRect(part(box, 0.06, 0.16, 0.88, 0.68), box.width() * 0.08, box.width() * 0.08);
    QPainterPath hills;
    hills.moveTo(at(box, 0.1, 0.78));
    hills.lineTo(at(box, 0.38, 0.48));
    hills.lineTo(at(box, 0.58, 0.68));
    hills.lineTo(at(box, 0.7, 0.56));
    hills.lineTo(at(box, 0.9, 0.78));
    painter.drawPath(hills);
    painter.drawEllipse(at(box, 0.7, 0.34), box.width() * 0.06, box.width() * 0.06);
}

void drawHexagonGrid(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    painter.drawEllipse(part(box, 0.06, 0.06, 0.88, 0.88));
    fill(painter, color);
    // Only the first entry spells out std::pair, because the element type is deduced from it and
    // bare braces give nothing to deduce from. The dots are 0.2 apart in a row, and the rows above
    // and below are shifted by half of that and set 0.17 away, close to the 0.173 of an even
    // hexagonal pattern.
    for (const auto& [x, y] :
         {std::pair{0.5, 0.5}, {0.3, 0.5}, {0.7, 0.5}, {0.4, 0.33}, {0.6, 0.33}, {0.4, 0.67}, {0.6, 0.67}})
        painter.drawEllipse(at(box, x, y), box.width() * 0.06, box.width() * 0.06);
}

void drawPiPEnter(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.08);
    painter.drawRoundedRect(part(box, 0.06, 0.16, 0.88, 0.68), box.width() * 0.06, box.width() * 0.06);
    fill(painter, color);
    // The small panel ends at 0.82 across and 0.72 down, inside the outer frame's 0.94 and 0.84,
    // so a margin stays visible around it.
    painter.drawRoundedRect(part(box, 0.5, 0.5, 0.32, 0.22), box.width() * 0.03, box.width() * 0.03);
}

void drawPlayRectangle(QPainter& painter, const QRectF& box, const QColor& color) {
    drawRectangle(painter, box, color);
    QPainterPath triangle;
    // The corners average to x = 0.493, so the triangle's weight sits in the middle of the frame
    // although its extent, 0.42 to 0.64, lies to the right.
    triangle.moveTo(at(box, 0.42, 0.36));
    triangle.lineTo(at(box, 0.64, 0.5));
    triangle.lineTo(at(box, 0.42, 0.64));
    triangle.closeSubpath();
    fill(painter, color);
    painter.drawPath(triangle);
}

void drawSparklesTV(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.08);
    painter.drawRoundedRect(part(box, 0.06, 0.18, 0.88, 0.6), box.width() * 0.08, box.width() * 0.08);
    painter.drawLine(at(box, 0.34, 0.9), at(box, 0.66, 0.9));
    fill(painter, color);
    // Centred at 0.48 rather than 0.5, the middle of a screen that spans 0.18 to 0.78.
    painter.drawPath(starPath(at(box, 0.5, 0.48), box.width() * 0.2, box.width() * 0.06, 4));
}

void drawDesktopComputer(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.08);
    painter.drawRoundedRect(part(box, 0.06, 0.12, 0.88, 0.58), box.width() * 0.06, box.width() * 0.06);
    // The stand starts at 0.7, the screen's lower edge (0.12 + 0.58).
    painter.drawLine(at(box, 0.5, 0.7), at(box, 0.5, 0.86));
    painter.drawLine(at(box, 0.3, 0.88), at(box, 0.7, 0.88));
}

void drawPersonRectangle(QPainter& painter, const QRectF& box, const QColor& color) {
    drawRectangle(painter, box, color);
    fill(painter, color);
    painter.drawEllipse(at(box, 0.5, 0.42), box.width() * 0.09, box.width() * 0.09);
    QPainterPath shoulders;
    shoulders.moveTo(at(box, 0.3, 0.74));
    // With both control points at 0.56 the curve peaks at about 0.605, which leaves a gap below
    // the head, whose lower edge is at 0.51. The flat base at 0.74 stays above the frame's lower
    // edge at 0.78.
    shoulders.cubicTo(at(box, 0.32, 0.56), at(box, 0.68, 0.56), at(box, 0.7, 0.74));
    shoulders.closeSubpath();
    painter.drawPath(shoulders);
}

// ---- Effect types.

void drawCameraFilters(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    // The centres are about 0.28 to 0.3 apart and the radius is 0.24, so each circle crosses the
    // other two.
    for (const auto& [x, y] : {std::pair{0.36, 0.38}, {0.64, 0.38}, {0.5, 0.64}})
        painter.drawEllipse(at(box, x, y), box.width() * 0.24, box.width() * 0.24);
}

// Draws n rows of n dots, each at the centre of its cell: for n = 3 at 1/6, 1/2 and 5/6 of the
// box. Dots stay apart only while the radius is below 0.5 / n, about 0.167 for three; the callers
// pass 0.1 and 0.07.
void drawDots(QPainter& painter, const QRectF& box, const QColor& color, int n, qreal radius) {
    fill(painter, color);
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column)
            painter.drawEllipse(at(box, (column + 0.5) / n, (row + 0.5) / n), box.width() * radius,
                                box.width() * radius);
}

void drawAirDots(QPainter& painter, const QRectF& box, const QColor& color) {
    drawDots(painter, box, color, 3, 0.1);
}

void drawDotGrid(QPainter& painter, const QRectF& box, const QColor& color) {
    drawDots(painter, box, color, 3, 0.07);
}

void drawZigzag(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(roundPen(color, box.width() * 0.08));
    QPainterPath path;
    path.moveTo(at(box, 0.06, 0.5));
    // The two arrays are read in step, and the loop below has their length written out as 6, so
    // adding a corner means changing all three.
    const qreal xs[] = {0.2, 0.34, 0.48, 0.62, 0.76, 0.94};
    const qreal ys[] = {0.2, 0.8, 0.3, 0.7, 0.35, 0.5};
    for (int i = 0; i < 6; ++i)
        path.lineTo(at(box, xs[i], ys[i]));
    // Without this a brush left in the painter would fill the zigzag, as drawPath fills an open
    // path as if it were closed.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void drawSquareStack(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    for (int i = 0; i < 3; ++i)
        painter.drawRoundedRect(part(box, 0.1 + 0.14 * i, 0.38 - 0.14 * i, 0.5, 0.5), box.width() * 0.05,
                                box.width() * 0.05);
}

void drawGauge(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.08);
    // The arc is the upper half of a circle centred at (0.5, 0.58), which is where the needle
    // starts. The needle is about 0.34 long, so it ends short of the arc's radius of 0.42.
    painter.drawArc(part(box, 0.08, 0.16, 0.84, 0.84), 0, 180 * 16);
    painter.drawLine(at(box, 0.5, 0.58), at(box, 0.74, 0.34));
}

void drawHalfFilledCircle(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    const QRectF circle = part(box, 0.1, 0.1, 0.8, 0.8);
    painter.drawEllipse(circle);
    fill(painter, color);
    // Starting at nine o'clock and turning 180 degrees counter-clockwise passes through the
    // bottom, so the chord fills the lower half and closes along the diameter.
    painter.drawChord(circle, 180 * 16, 180 * 16);
}

void drawRainbow(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    for (int i = 0; i < 3; ++i) {
        // The inset shrinks each circle around the same centre, (0.5, 0.7), giving radii of 0.42,
        // 0.29 and 0.16. The largest circle would reach below the box, to 1.12, but only its upper
        // half is drawn.
        const qreal inset = 0.08 + 0.13 * i;
        painter.drawArc(part(box, inset, 0.2 + inset, 1 - 2 * inset, 1 - 2 * inset), 0, 180 * 16);
    }
}

void drawSun(QPainter& painter, const QRectF& box, const QColor& color) {
    fill(painter, color);
    painter.drawEllipse(at(box, 0.5, 0.5), box.width() * 0.2, box.width() * 0.2);
    // Set after the disc is drawn, since this pen would otherwise outline the disc and make it
    // larger.
    painter.setPen(roundPen(color, box.width() * 0.08));
    for (int i = 0; i < 8; ++i) {
        const qreal angle = M_PI * i / 4;
        // Rays run from 0.3 to 0.44 from the centre, every 45 degrees, leaving a gap around the
        // disc of radius 0.2.
        painter.drawLine(at(box, 0.5 + 0.3 * std::cos(angle), 0.5 + 0.3 * std::sin(angle)),
                         at(box, 0.5 + 0.44 * std::cos(angle), 0.5 + 0.44 * std::sin(angle)));
    }
}

void drawSparkle(QPainter& painter, const QRectF& box, const QColor& color) {
    fill(painter, color);
    painter.drawPath(starPath(at(box, 0.5, 0.5), box.width() * 0.46, box.width() * 0.12, 4));
}

void drawBolt(QPainter& painter, const QRectF& box, const QColor& color) {
    QPainterPath bolt;
    bolt.moveTo(at(box, 0.58, 0.04));
    bolt.lineTo(at(box, 0.2, 0.56));
    bolt.lineTo(at(box, 0.46, 0.56));
    bolt.lineTo(at(box, 0.38, 0.96));
    bolt.lineTo(at(box, 0.8, 0.42));
    bolt.lineTo(at(box, 0.54, 0.42));
    bolt.closeSubpath();
    fill(painter, color);
    painter.drawPath(bolt);
}

void drawMoon(QPainter& painter, const QRectF& box, const QColor& color) {
    fill(painter, color);
    painter.drawEllipse(part(box, 0.1, 0.1, 0.8, 0.8));
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // This circle, centred at (0.71, 0.37) with radius 0.35, erases the upper right of the disc
    // and leaves a crescent open to that side. It reaches x = 1.06, past the box, and clears there
    // too.
    painter.drawEllipse(part(box, 0.36, 0.02, 0.7, 0.7));
}

void drawPalette(QPainter& painter, const QRectF& box, const QColor& color) {
    fill(painter, color);
    painter.drawEllipse(part(box, 0.06, 0.1, 0.88, 0.8));
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // The four paint wells are holes cut through the filled oval, so whatever lies behind the
    // finished symbol shows through them.
    for (const auto& [x, y] : {std::pair{0.3, 0.38}, {0.5, 0.26}, {0.7, 0.38}, {0.62, 0.64}})
        painter.drawEllipse(at(box, x, y), box.width() * 0.07, box.width() * 0.07);
}

// ---- Transition styles.

void drawRectanglesSwap(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    painter.drawRoundedRect(part(box, 0.06, 0.1, 0.5, 0.36), box.width() * 0.05, box.width() * 0.05);
    // The second rectangle is the first turned half a turn about the box's centre, and the two
    // upright lines below are paired in the same way, each in a corner the rectangles leave free.
    painter.drawRoundedRect(part(box, 0.44, 0.54, 0.5, 0.36), box.width() * 0.05, box.width() * 0.05);
    painter.drawLine(at(box, 0.74, 0.18), at(box, 0.74, 0.42));
    painter.drawLine(at(box, 0.26, 0.58), at(box, 0.26, 0.82));
}

void drawPortraitRotate(QPainter& painter, const QRectF& box, const QColor& color) {
    // Passing a smaller box shrinks the whole portrait symbol to make room for the arc: its
    // corners end about 0.41 from the centre, inside the arc's radius of 0.48.
    drawRectanglePortrait(painter, part(box, 0.1, 0.1, 0.8, 0.8), color);
    // Set again from the full box, because the call above prepared its pen for the smaller one.
    painter.setPen(roundPen(color, box.width() * 0.07));
    // From 20 to 70 degrees, so the arc curves around the upper right corner.
    painter.drawArc(part(box, 0.02, 0.02, 0.96, 0.96), 20 * 16, 50 * 16);
}

void drawCube(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    QPainterPath cube;
    cube.moveTo(at(box, 0.5, 0.06));
    cube.lineTo(at(box, 0.9, 0.28));
    cube.lineTo(at(box, 0.9, 0.72));
    cube.lineTo(at(box, 0.5, 0.94));
    cube.lineTo(at(box, 0.1, 0.72));
    cube.lineTo(at(box, 0.1, 0.28));
    cube.closeSubpath();
    painter.drawPath(cube);
    // Three lines from the centre to every other corner of the hexagon divide it into the cube's
    // top, left and right faces.
    painter.drawLine(at(box, 0.1, 0.28), at(box, 0.5, 0.5));
    painter.drawLine(at(box, 0.9, 0.28), at(box, 0.5, 0.5));
    painter.drawLine(at(box, 0.5, 0.5), at(box, 0.5, 0.94));
}

void drawLayers(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    for (int i = 0; i < 3; ++i) {
        QPainterPath layer;
        // The diamonds' centres are 0.2 apart and each reaches 0.2 up and down, so a diamond's top
        // corner lies on the centre of the one before. Together they span 0.1 to 0.9.
        const qreal y = 0.3 + 0.2 * i;
        layer.moveTo(at(box, 0.5, y - 0.2));
        layer.lineTo(at(box, 0.92, y));
        layer.lineTo(at(box, 0.5, y + 0.2));
        layer.lineTo(at(box, 0.08, y));
        layer.closeSubpath();
        painter.drawPath(layer);
    }
}

void drawSquareArrowUp(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    painter.drawRoundedRect(part(box, 0.08, 0.08, 0.84, 0.84), box.width() * 0.12, box.width() * 0.12);
    painter.drawLine(at(box, 0.5, 0.26), at(box, 0.5, 0.74));
    // The barbs go equally far down and sideways, 0.18, so they stand at 45 degrees to the shaft.
    painter.drawLine(at(box, 0.5, 0.26), at(box, 0.32, 0.44));
    painter.drawLine(at(box, 0.5, 0.26), at(box, 0.68, 0.44));
}

void drawSquareArrowsUpDown(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    painter.drawRoundedRect(part(box, 0.08, 0.08, 0.84, 0.84), box.width() * 0.12, box.width() * 0.12);
    painter.drawLine(at(box, 0.5, 0.22), at(box, 0.5, 0.78));
    painter.drawLine(at(box, 0.5, 0.22), at(box, 0.36, 0.36));
    painter.drawLine(at(box, 0.5, 0.22), at(box, 0.64, 0.36));
    painter.drawLine(at(box, 0.5, 0.78), at(box, 0.36, 0.64));
    painter.drawLine(at(box, 0.5, 0.78), at(box, 0.64, 0.64));
}

void drawCircleSquare(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    painter.drawRoundedRect(part(box, 0.08, 0.08, 0.84, 0.84), box.width() * 0.12, box.width() * 0.12);
    painter.drawEllipse(at(box, 0.5, 0.5), box.width() * 0.22, box.width() * 0.22);
}

}  // namespace

// Answers the drawer for an exact, case-sensitive name, or null for a name not in the table, so
// the caller has to check before calling it.
SymbolDrawer panelSymbolDrawer(std::string_view name) {
    struct Entry {
        std::string_view name;
        SymbolDrawer draw;
    };
    // Every entry has the same three-parameter signature. Helpers that take more, such as drawDots
    // and drawTurningArrow, are reached through small wrappers that fix the extra arguments. To
    // add a symbol, write its drawer above and list it here.
    static constexpr Entry kSymbols[] = {
        {"plus", drawPlus},
        {"plus.circle", drawPlusCircle},
        {"xmark.circle.fill", drawXmarkCircleFill},
        {"heart", drawHeart},
        {"heart.fill", drawHeartFill},
        {"star.fill", drawStarFill},
        {"sparkles", drawSparkles},
        {"rectangle", drawRectangle},
        {"rectangle.portrait", drawRectanglePortrait},
        {"rectangle.split.2x1", drawSplitSideways},
        {"rectangle.split.1x2", drawSplitStacked},
        {"info.circle", drawInfoCircle},
        {"arrow.clockwise", drawArrowClockwise},
        {"arrow.triangle.2.circlepath", drawArrowsCircling},
        {"square.and.arrow.up", drawShareUp},
        {"photo", drawPhoto},
        {"circle.hexagongrid", drawHexagonGrid},
        {"pip.enter", drawPiPEnter},
        {"play.rectangle", drawPlayRectangle},
        {"sparkles.tv", drawSparklesTV},
        {"desktopcomputer", drawDesktopComputer},
        {"person.crop.rectangle", drawPersonRectangle},
        {"camera.filters", drawCameraFilters},
        {"aqi.medium", drawAirDots},
        {"waveform.path", drawZigzag},
        {"square.stack.3d.forward.dottedline", drawSquareStack},
        {"gauge.with.dots.needle.67percent", drawGauge},
        {"circle.bottomhalf.filled", drawHalfFilledCircle},
        {"circle.grid.3x3", drawDotGrid},
        {"rainbow", drawRainbow},
        {"sun.max.fill", drawSun},
        {"sparkle", drawSparkle},
        {"bolt.fill", drawBolt},
        {"moon.fill", drawMoon},
        {"paintpalette.fill", drawPalette},
        {"rectangle.2.swap", drawRectanglesSwap},
        {"rectangle.portrait.rotate", drawPortraitRotate},
        {"cube", drawCube},
        {"square.3.layers.3d", drawLayers},
        {"arrow.up.square", drawSquareArrowUp},
        {"arrow.up.and.down.square", drawSquareArrowsUpDown},
        {"circle.square", drawCircleSquare},
    };
    // The first match wins, so a name listed twice would never reach its second entry.
    for (const Entry& entry : kSymbols) {
        if (entry.name == name)
            return entry.draw;
    }
    return nullptr;
}

}  // namespace glimra::ui::detail
