/*
 * Draws symbols from fractions of a box, in one colour, and finds the drawer for a name in a
 * constant table. The caller gets a function pointer and runs it on its own painter. Drawers set
 * up the pen and brush themselves but do not restore them, and the filled film and the gear also
 * leave the painter in Clear mode. A painter should therefore serve one symbol, or be reset before
 * the next.
 */
#include <cmath>

#include <QPainterPath>

#include "platform/ui/symbol_drawers.h"

namespace glimra::ui::detail {
namespace {

// A strip of film: a rounded frame with sprocket holes down both sides.
void drawFilmFrame(QPainter& painter, const QRectF& box, const QColor& color, bool filled) {
    // Shared by both film symbols: the outline version paints the holes in the colour, the filled
    // version cuts them out of the solid frame.
    const qreal w = box.width(), h = box.height();
    const QRectF frame(box.left() + 0.16 * w, box.top() + 0.1 * h, 0.68 * w, 0.8 * h);
    painter.setPen(filled ? Qt::NoPen : roundPen(color, w * 0.08));
    painter.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    painter.drawRoundedRect(frame, 0.08 * w, 0.08 * w);
    // The frame must be painted before this switch. Under Clear only the covered area matters, so
    // the black brush below merely has to be a solid one.
    if (filled)
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(filled ? QColor(Qt::black) : color);
    for (int i = 0; i < 4; ++i) {
        // The hole tops lie at 0.12, 0.34, 0.56 and 0.78 of the frame height. The last hole ends
        // at 0.78 * 0.8 + 0.1 = 0.724 of the box height below the frame's top, inside its 0.8.
        const qreal y = frame.top() + frame.height() * (0.12 + 0.22 * i);
        painter.drawRect(QRectF(frame.left() + 0.06 * w, y, 0.08 * w, 0.1 * h));
        // Mirrors the left hole: 0.14 in from the right edge less the 0.08 width leaves the same
        // 0.06 margin.
        painter.drawRect(QRectF(frame.right() - 0.14 * w, y, 0.08 * w, 0.1 * h));
    }
}

void drawFilm(QPainter& painter, const QRectF& box, const QColor& color) {
    drawFilmFrame(painter, box, color, false);
}

void drawFilmFill(QPainter& painter, const QRectF& box, const QColor& color) {
    drawFilmFrame(painter, box, color, true);
}

// An open tray with an arrow pointing down into it.
void drawTrayArrowDown(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(roundPen(color, w * 0.08));
    painter.setBrush(Qt::NoBrush);
    QPainterPath tray;
    // The path stays open at the top: its rims stop at 0.32 from either side, leaving a gap for
    // the arrow's shaft at the middle.
    tray.moveTo(box.left() + 0.32 * w, box.top() + 0.42 * h);
    tray.lineTo(box.left() + 0.14 * w, box.top() + 0.42 * h);
    tray.lineTo(box.left() + 0.14 * w, box.top() + 0.9 * h);
    tray.lineTo(box.right() - 0.14 * w, box.top() + 0.9 * h);
    tray.lineTo(box.right() - 0.14 * w, box.top() + 0.42 * h);
    tray.lineTo(box.right() - 0.32 * w, box.top() + 0.42 * h);
    painter.drawPath(tray);
    const qreal x = box.left() + w / 2;
    painter.drawLine(QPointF(x, box.top() + 0.08 * h), QPointF(x, box.top() + 0.66 * h));
    painter.drawLine(QPointF(x - 0.16 * w, box.top() + 0.5 * h), QPointF(x, box.top() + 0.66 * h));
    painter.drawLine(QPointF(x + 0.16 * w, box.top() + 0.5 * h), QPointF(x, box.top() + 0.66 * h));
}

void drawFolder(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(roundPen(color, w * 0.08));
    painter.setBrush(Qt::NoBrush);
    QPainterPath folder;
    folder.moveTo(box.left() + 0.08 * w, box.top() + 0.82 * h);
    folder.lineTo(box.left() + 0.08 * w, box.top() + 0.2 * h);
    // The tab runs to 0.38 of the width, then slopes down to the folder's top edge at 0.3 of the
    // height.
    folder.lineTo(box.left() + 0.38 * w, box.top() + 0.2 * h);
    folder.lineTo(box.left() + 0.48 * w, box.top() + 0.3 * h);
    folder.lineTo(box.right() - 0.08 * w, box.top() + 0.3 * h);
    folder.lineTo(box.right() - 0.08 * w, box.top() + 0.82 * h);
    folder.closeSubpath();
    painter.drawPath(folder);
    painter.drawLine(QPointF(box.left() + 0.08 * w, box.top() + 0.42 * h),
                     QPointF(box.right() - 0.08 * w, box.top() + 0.42 * h));
}

// A cog: a ring with eight teeth around a hole.
void drawGear(QPainter& painter, const QRectF& box, const QColor& color) {
    // Only the width is used for radii, so the cog fits as intended in a square box.
    const qreal w = box.width();
    const QPointF centre = box.center();
    QPainterPath gear;
    for (int i = 0; i < 16; ++i) {
        // Sixteen steps of 22.5 degrees alternate between tooth tip (even, 0.44) and valley (odd,
        // 0.34), which gives eight teeth.
        const qreal radius = (i % 2 == 0 ? 0.44 : 0.34) * w;
        for (const qreal step : {-0.5, 0.5}) {
            // Each tip or valley spans 0.9 of its step, and the remaining tenth forms the sloping
            // flank. Step 0 runs from -10.125 to 10.125 degrees and step 1 begins at 12.375.
            const qreal angle = (i + step * 0.9) * M_PI / 8;
            const QPointF point = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
            if (gear.elementCount() == 0)
                gear.moveTo(point);
            else
                gear.lineTo(point);
        }
    }
    gear.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(gear);
    // Cuts the hole out of the finished cog. The mode is not set back, so anything painted after
    // this would erase as well.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setBrush(Qt::black);
    painter.drawEllipse(centre, 0.14 * w, 0.14 * w);
}

void drawTimer(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    // The centre sits below the middle to make room for the button. In a square box the ring's top
    // is at 0.56 - 0.36 = 0.2, and its pen reaches up to 0.16, where the button line ends.
    const QPointF centre(box.center().x(), box.top() + 0.56 * h);
    painter.setPen(roundPen(color, w * 0.08));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 0.36 * w, 0.36 * w);
    painter.drawLine(QPointF(centre.x(), box.top() + 0.06 * h), QPointF(centre.x(), box.top() + 0.16 * h));
    painter.drawLine(centre, centre + QPointF(0.14 * w, -0.14 * w));
}

void drawPause(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(box.left() + 0.22 * w, box.top() + 0.14 * h, 0.2 * w, 0.72 * h), 0.05 * w, 0.05 * w);
    // The bars cover 0.22 to 0.42 and 0.58 to 0.78 of the width, so the pair is centred with a
    // 0.16 gap.
    painter.drawRoundedRect(QRectF(box.left() + 0.58 * w, box.top() + 0.14 * h, 0.2 * w, 0.72 * h), 0.05 * w, 0.05 * w);
}

void drawChevronRight(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(roundPen(color, w * 0.12));
    painter.setBrush(Qt::NoBrush);
    QPainterPath chevron;
    chevron.moveTo(box.left() + 0.36 * w, box.top() + 0.16 * h);
    chevron.lineTo(box.left() + 0.66 * w, box.center().y());
    chevron.lineTo(box.left() + 0.36 * w, box.bottom() - 0.16 * h);
    painter.drawPath(chevron);
}

}  // namespace

// Matches the whole name, so "film" does not pick up "film.fill". symbol_icons.cpp asks this table
// first, so an entry added here takes precedence over a drawer of the same name elsewhere.
SymbolDrawer recorderSymbolDrawer(std::string_view name) {
    struct Entry {
        std::string_view name;
        SymbolDrawer draw;
    };
    static constexpr Entry kEntries[] = {
        {"film", drawFilm},
        {"film.fill", drawFilmFill},
        {"square.and.arrow.down", drawTrayArrowDown},
        {"folder", drawFolder},
        {"gearshape", drawGear},
        {"timer", drawTimer},
        {"pause.fill", drawPause},
        {"chevron.right", drawChevronRight},
    };
    for (const Entry& entry : kEntries)
        if (entry.name == name)
            return entry.draw;
    return nullptr;
}

}  // namespace glimra::ui::detail
