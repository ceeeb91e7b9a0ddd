/*
 * Draws a few symbols as shapes placed by fractions of the box, so they scale with it. A lookup by
 * name yields a plain function pointer, which the caller runs with its own painter, box and
 * colour. The drawers set the pen and brush they need and leave them changed, so code that draws
 * afterwards must set its own.
 */
#include <QPainterPath>

#include "platform/ui/symbol_drawers.h"

namespace glimra::ui::detail {
namespace {

// Inside this unnamed namespace, this function is found first and hides the shared roundPen of
// symbol_drawers.h.
QPen roundPen(const QColor& color, qreal width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A plug on its cable: a rounded body with two prongs, the cable trailing down.
void drawCableConnector(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(box.left() + 0.3 * w, box.top() + 0.28 * h, 0.4 * w, 0.34 * h), 0.07 * w, 0.07 * w);
    painter.drawRect(QRectF(box.left() + 0.36 * w, box.top() + 0.08 * h, 0.08 * w, 0.2 * h));
    painter.drawRect(QRectF(box.left() + 0.56 * w, box.top() + 0.08 * h, 0.08 * w, 0.2 * h));
    painter.setPen(roundPen(color, 0.08 * w));
    painter.setBrush(Qt::NoBrush);
    QPainterPath cable;
    // The cable starts on the body's lower edge, 0.28 + 0.34 = 0.62 of the height, so the two
    // join.
    cable.moveTo(box.left() + 0.5 * w, box.top() + 0.62 * h);
    cable.cubicTo(box.left() + 0.5 * w, box.top() + 0.82 * h, box.left() + 0.3 * w, box.top() + 0.76 * h,
                  box.left() + 0.3 * w, box.top() + 0.92 * h);
    painter.drawPath(cable);
}

// A rounded outline of `frame`, leaving the painter ready to fill in the colour.
void outlineFrame(QPainter& painter, const QRectF& frame, const QColor& color, qreal w) {
    painter.setPen(roundPen(color, 0.07 * w));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 0.08 * w, 0.08 * w);
    // Without a pen, the shapes that follow keep their exact size instead of growing by half a pen
    // width.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
}

// A window: an outlined frame with a filled title bar and its three dots.
void drawWindow(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    const QRectF frame(box.left() + 0.1 * w, box.top() + 0.18 * h, 0.8 * w, 0.64 * h);
    outlineFrame(painter, frame, color, w);
    painter.drawRect(QRectF(frame.left(), frame.top(), frame.width(), 0.16 * h));
    // Clear erases to transparent whatever the brush colour, so the dots become holes in the bar.
    // They sit at 0.08, half of the bar's 0.16 height. The mode is set back afterwards so that
    // later drawing is visible.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    for (int i = 0; i < 3; ++i)
        painter.drawEllipse(QPointF(frame.left() + (0.09 + 0.08 * i) * w, frame.top() + 0.08 * h), 0.025 * w,
                            0.025 * w);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// An outlined rectangle with a filled rectangle inset in it.
void drawRectangleInsetFilled(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    const QRectF frame(box.left() + 0.08 * w, box.top() + 0.2 * h, 0.84 * w, 0.6 * h);
    outlineFrame(painter, frame, color, w);
    painter.drawRoundedRect(frame.adjusted(0.12 * w, 0.12 * h, -0.12 * w, -0.12 * h), 0.04 * w, 0.04 * w);
}

}  // namespace

// Compares whole names, case included, and ends in null when no entry matches.
SymbolDrawer previewSymbolDrawer(std::string_view name) {
    struct Entry {
        std::string_view name;
        SymbolDrawer draw;
    };
    static constexpr Entry kEntries[] = {
        {"cable.connector", drawCableConnector},
        {"macwindow", drawWindow},
        {"rectangle.inset.filled", drawRectangleInsetFilled},
    };
    for (const Entry& entry : kEntries)
        if (entry.name == name)
            return entry.draw;
    return nullptr;
}

}  // namespace glimra::ui::detail
