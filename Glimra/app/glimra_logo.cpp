/*
 * Draws the mark into a transparent square pixmap, with each measure a fraction of the height so
 * that it keeps its proportions at any size.
 */
#include "Glimra/app/glimra_logo.h"

#include <QPainter>

#include "Glimra/app/qt_look.h"
#include "Glimra/model/palette.h"

namespace glimra::app {

QPixmap glimraLogo(int height, qreal devicePixelRatio) {
    // Height 32 at ratio 2 allocates 64 by 64 pixels, while the painter still works in coordinates
    // 0 to 32.
    QPixmap pixmap(QSize(height, height) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const model::Palette& colors = model::palette();
    const qreal size = height;
    const QPointF centre(size / 2, size / 2);
    painter.setPen(QPen(toQColor(colors.accent), size * 0.09));
    // The stroke's outer edge lies at 0.44 + 0.045 = 0.485 of the size, just inside the pixmap.
    painter.drawEllipse(centre, size * 0.44, size * 0.44);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(colors.accent));
    painter.drawEllipse(centre, size * 0.26, size * 0.26);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.85));
    painter.drawEllipse(centre + QPointF(-size * 0.09, -size * 0.09), size * 0.06, size * 0.06);
    return pixmap;
}

}  // namespace glimra::app
