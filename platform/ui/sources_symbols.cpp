/*
 * Draws symbols with the shared helpers of symbol_drawers.h, which turn fractions of the box into
 * points, rectangles and pen widths. A drawer first calls stroke for its outlines and, where it
 * has solid parts, fill afterwards. Each of the two calls replaces both pen and brush, so their
 * order decides how the following shapes look. The lookup at the end maps a name to its drawer.
 */
#include <QPainterPath>

#include "platform/ui/symbol_drawers.h"

namespace glimra::ui::detail {
namespace {

// A landscape frame with a turning arc over its corner.
void drawLandscapeRotate(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    painter.drawRoundedRect(part(box, 0.1, 0.3, 0.8, 0.5), 0.08 * box.width(), 0.08 * box.width());
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock, so this
    // one runs from 20 to 70 degrees, over the upper right corner.
    painter.drawArc(part(box, 0.02, 0.02, 0.96, 0.96), 20 * 16, 50 * 16);
}

void drawMagnifier(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.1);
    painter.drawEllipse(part(box, 0.1, 0.1, 0.55, 0.55));
    // The lens has its centre at 0.375 and a radius of 0.275, so its edge crosses the diagonal
    // near 0.57; the handle starts just there, at 0.58.
    painter.drawLine(at(box, 0.58, 0.58), at(box, 0.88, 0.88));
}

// A ring with four ticks and a centre dot.
void drawScope(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.08);
    painter.drawEllipse(part(box, 0.16, 0.16, 0.68, 0.68));
    // Each tick crosses the ring: this one runs from 0.04 to 0.26, and the ring's top is at 0.16.
    painter.drawLine(at(box, 0.5, 0.04), at(box, 0.5, 0.26));
    painter.drawLine(at(box, 0.5, 0.74), at(box, 0.5, 0.96));
    painter.drawLine(at(box, 0.04, 0.5), at(box, 0.26, 0.5));
    painter.drawLine(at(box, 0.74, 0.5), at(box, 0.96, 0.5));
    // Switches from outline to solid, so the dot is filled and has no pen around it.
    fill(painter, color);
    painter.drawEllipse(part(box, 0.44, 0.44, 0.12, 0.12));
}

void drawLock(QPainter& painter, const QRectF& box, const QColor& color, bool locked) {
    stroke(painter, box, color, 0.09);
    // The open shackle is shifted right and slightly up, so that only its left leg stands in the
    // body and the right end hangs free.
    const QRectF shackle = locked ? part(box, 0.3, 0.08, 0.4, 0.5) : part(box, 0.46, 0.04, 0.4, 0.5);
    painter.drawArc(shackle, 0, 180 * 16);
    // Turns the shackle's left edge back into a box fraction, 0.3 when locked and 0.46 when open,
    // so the leg continues the arc in both cases. It ends at 0.46, just inside the body's top at
    // 0.44, which leaves no gap.
    painter.drawLine(at(box, (shackle.left() - box.left()) / box.width(), 0.33),
                     at(box, (shackle.left() - box.left()) / box.width(), 0.46));
    if (locked)
        painter.drawLine(at(box, 0.7, 0.33), at(box, 0.7, 0.46));
    const QRectF body = part(box, 0.18, 0.44, 0.64, 0.48);
    // Only the closed lock gets a solid body; the open one keeps the outline pen set at the start.
    if (locked) {
        fill(painter, color);
    }
    painter.drawRoundedRect(body, 0.08 * box.width(), 0.08 * box.width());
}

void drawLockFill(QPainter& painter, const QRectF& box, const QColor& color) {
    drawLock(painter, box, color, true);
}

void drawLockOpen(QPainter& painter, const QRectF& box, const QColor& color) {
    drawLock(painter, box, color, false);
}

// A video camera with three dots on its body.
void drawVideoEllipsis(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    painter.drawRoundedRect(part(box, 0.06, 0.28, 0.6, 0.46), 0.08 * box.width(), 0.08 * box.width());
    QPainterPath lens;
    lens.moveTo(at(box, 0.7, 0.44));
    lens.lineTo(at(box, 0.94, 0.32));
    lens.lineTo(at(box, 0.94, 0.7));
    lens.lineTo(at(box, 0.7, 0.58));
    lens.closeSubpath();
    painter.drawPath(lens);
    fill(painter, color);
    // The values are dot centres, and half the 0.1 diameter is taken off for the left edge.
    // Vertically the dots centre on 0.51, the middle of the body (0.28 + 0.46 / 2).
    for (const qreal x : {0.2, 0.36, 0.52})
        painter.drawEllipse(part(box, x - 0.05, 0.46, 0.1, 0.1));
}

// A plug: a head with two pins and a cable.
void drawCableConnector(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.08);
    painter.drawRoundedRect(part(box, 0.28, 0.3, 0.44, 0.36), 0.06 * box.width(), 0.06 * box.width());
    // The pins end at 0.3, the top of the head, and the cable leaves from its bottom, 0.3 + 0.36 =
    // 0.66.
    painter.drawLine(at(box, 0.4, 0.08), at(box, 0.4, 0.3));
    painter.drawLine(at(box, 0.6, 0.08), at(box, 0.6, 0.3));
    painter.drawLine(at(box, 0.5, 0.66), at(box, 0.5, 0.94));
}

void drawDashedRectangle(QPainter& painter, const QRectF& box, const QColor& color) {
    // Qt counts dash lengths in pen widths, so the dashes scale with the box as the pen does.
    stroke(painter, box, color, 0.07, Qt::DashLine);
    painter.drawRoundedRect(part(box, 0.08, 0.2, 0.84, 0.6), 0.06 * box.width(), 0.06 * box.width());
}

void drawInsetFilledRectangle(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    painter.drawRoundedRect(part(box, 0.08, 0.2, 0.84, 0.6), 0.06 * box.width(), 0.06 * box.width());
    fill(painter, color);
    // Keeps a 0.12 margin to the frame on all sides: 0.08 + 0.12 = 0.2 across and 0.2 + 0.12 =
    // 0.32 down.
    painter.drawRoundedRect(part(box, 0.2, 0.32, 0.6, 0.36), 0.03 * box.width(), 0.03 * box.width());
}

// A window with its title bar and three buttons.
void drawWindow(QPainter& painter, const QRectF& box, const QColor& color) {
    stroke(painter, box, color, 0.07);
    painter.drawRoundedRect(part(box, 0.08, 0.16, 0.84, 0.68), 0.08 * box.width(), 0.08 * box.width());
    painter.drawLine(at(box, 0.08, 0.34), at(box, 0.92, 0.34));
    fill(painter, color);
    // The buttons centre on 0.215 + 0.035 = 0.25, halfway between the frame's top at 0.16 and the
    // title line at 0.34.
    for (const qreal x : {0.18, 0.28, 0.38})
        painter.drawEllipse(part(box, x - 0.035, 0.215, 0.07, 0.07));
}

}  // namespace

// A linear search by exact name. The unnamed namespace keeps drawWindow and drawCableConnector
// here apart from the functions of the same names in preview_symbols.cpp.
SymbolDrawer sourcesSymbolDrawer(std::string_view name) {
    struct Entry {
        std::string_view name;
        SymbolDrawer draw;
    };
    static constexpr Entry kEntries[] = {
        {"rectangle.landscape.rotate", drawLandscapeRotate},
        {"magnifyingglass", drawMagnifier},
        {"scope", drawScope},
        {"lock.fill", drawLockFill},
        {"lock.open", drawLockOpen},
        {"video.badge.ellipsis", drawVideoEllipsis},
        {"cable.connector", drawCableConnector},
        {"rectangle.dashed", drawDashedRectangle},
        {"rectangle.inset.filled", drawInsetFilledRectangle},
        {"macwindow", drawWindow},
    };
    for (const Entry& entry : kEntries)
        if (entry.name == name)
            return entry.draw;
    return nullptr;
}

}  // namespace glimra::ui::detail
