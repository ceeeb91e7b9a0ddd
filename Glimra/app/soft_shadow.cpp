/*
 * Draws a shape's shadow into an off-screen image, blurs that image and paints it at the shape's
 * offset position. The blur is a box average run three times along the rows and columns, each pass
 * working in place on the result of the one before.
 */
#include "Glimra/app/soft_shadow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QImage>

namespace glimra::app {
namespace {

// One pass of a box blur over the rows (or, transposed, the columns) of premultiplied pixels.
void boxBlur(QImage& image, int radius, bool horizontal) {
    const int width = image.width(), height = image.height();
    const int lines = horizontal ? height : width, length = horizontal ? width : height;
    // Running totals per channel, one entry longer than the line. The first entry stays zero, so
    // any range's sum is the difference of two entries and the cost does not grow with the radius.
    std::vector<int> sums(static_cast<size_t>(length + 1) * 4);
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb& {
            return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? line : i))[horizontal ? i : line];
        };
        for (int i = 0; i < length; ++i) {
            const QRgb p = pixel(i);
            const int channel[4] = {qAlpha(p), qRed(p), qGreen(p), qBlue(p)};
            for (int c = 0; c < 4; ++c)
                sums[(i + 1) * 4 + c] = sums[i * 4 + c] + channel[c];
        }
        const int span = 2 * radius + 1;
        for (int i = 0; i < length; ++i) {
            // Near an edge the range is cut short but still divided by the full span, so pixels
            // outside count as transparent. With radius 2, pixel 0 sums pixels 0 to 2 and divides
            // by 5.
            const int from = std::max(0, i - radius), to = std::min(length, i + radius + 1);
            int value[4];
            for (int c = 0; c < 4; ++c)
                value[c] = (sums[to * 4 + c] - sums[from * 4 + c]) / span;
            pixel(i) = qRgba(value[1], value[2], value[3], value[0]);
        }
    }
}

}  // namespace

void paintSoftShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal blurRadius,
                     QPointF offset) {
    if (color.alpha() == 0)
        return;
    // The margin must hold the spread of all three passes. A blur of 10 at ratio 1 gives radius 3,
    // a reach of 9 pixels, within a margin of 12.
    const int pad = static_cast<int>(std::ceil(blurRadius)) + 2;
    const QRectF bounds = shape.boundingRect().translated(offset).adjusted(-pad, -pad, pad, pad);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage image((bounds.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter shapePainter(&image);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.scale(ratio, ratio);
        shapePainter.translate(-bounds.topLeft() + offset);
        shapePainter.fillPath(shape, color);
    }
    // Three box passes come close to a Gaussian of about the same radius.
    const int radius = std::max(1, static_cast<int>(std::lround(blurRadius * ratio / 3)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(image, radius, true);
        boxBlur(image, radius, false);
    }
    // Set only now because the shape painter scaled by the ratio itself; set earlier, the scale
    // would apply twice.
    image.setDevicePixelRatio(ratio);
    painter.drawImage(bounds.topLeft(), image);
}

}  // namespace glimra::app
