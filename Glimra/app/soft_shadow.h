#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>

namespace glimra::app {

// Paints the blurred shadow a shape casts: the shape filled with the colour, blurred by about
// `blurRadius`, moved by `offset`. Used for the glows and drop shadows of the kit.
void paintSoftShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal blurRadius,
                     QPointF offset = {});

}  // namespace glimra::app
