#pragma once

#include <string_view>

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>

// Inside platform/ui only: the drawers of the interface's symbols, split by area.
// Thread: any (they draw into the painter they are given).
namespace glimra::ui::detail {

using SymbolDrawer = void (*)(QPainter&, const QRectF&, const QColor&);

// The editor window's symbols (transport, header, toolbars, preview); null for another name.
SymbolDrawer editorSymbolDrawer(std::string_view name);
// The symbols of the editor's side panels, effect types and layout transition styles; null for
// another name.
SymbolDrawer panelSymbolDrawer(std::string_view name);
// The recorder window's symbols; null for another name.
SymbolDrawer recorderSymbolDrawer(std::string_view name);
// The symbols of the recorder's Sources card; null for another name.
SymbolDrawer sourcesSymbolDrawer(std::string_view name);

// A point of the box, and a rectangle of it, from fractions of its width and height.
inline QPointF at(const QRectF& box, qreal fx, qreal fy) {
    return {box.left() + fx * box.width(), box.top() + fy * box.height()};
}
inline QRectF part(const QRectF& box, qreal fx, qreal fy, qreal fw, qreal fh) {
    return {at(box, fx, fy), QSizeF(fw * box.width(), fh * box.height())};
}
// The drawers' shared pen set-up: a round-capped, round-joined pen `width` pixels wide.
inline QPen roundPen(const QColor& color, qreal width, Qt::PenStyle style = Qt::SolidLine) {
    return QPen(color, width, style, Qt::RoundCap, Qt::RoundJoin);
}
// Outlines only, with a round pen `width` of the box's width.
inline void stroke(QPainter& painter, const QRectF& box, const QColor& color, qreal width = 0.09,
                   Qt::PenStyle style = Qt::SolidLine) {
    painter.setPen(roundPen(color, box.width() * width, style));
    painter.setBrush(Qt::NoBrush);
}
// Fills only, in `color`.
inline void fill(QPainter& painter, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
}

}  // namespace glimra::ui::detail
