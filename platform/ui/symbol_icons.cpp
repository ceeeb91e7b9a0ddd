#include "platform/ui/symbol_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace glimra::ui {
namespace {

// The tick, in a 1 x 1 box.
QPainterPath tickPath(const QRectF& box) {
    QPainterPath path;
    path.moveTo(box.left() + 0.22 * box.width(), box.top() + 0.52 * box.height());
    path.lineTo(box.left() + 0.42 * box.width(), box.top() + 0.72 * box.height());
    path.lineTo(box.left() + 0.78 * box.width(), box.top() + 0.30 * box.height());
    return path;
}

void drawCheckmark(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(QPen(color, box.width() * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tickPath(box));
}

void drawCheckmarkCircle(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, box.width() * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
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
    painter.setPen(QPen(color, w * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(color);
    painter.drawPath(triangle);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, w * 0.11, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(box.left() + w / 2, box.top() + 0.38 * h),
                     QPointF(box.left() + w / 2, box.top() + 0.62 * h));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPointF(box.left() + w / 2, box.top() + 0.76 * h), w * 0.065, w * 0.065);
}

// A microphone: a filled capsule on a stand.
void drawMicrophone(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width(), h = box.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const QRectF capsule(box.left() + 0.34 * w, box.top() + 0.04 * h, 0.32 * w, 0.56 * h);
    painter.drawRoundedRect(capsule, capsule.width() / 2, capsule.width() / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, w * 0.08, Qt::SolidLine, Qt::RoundCap));
    const QRectF arc(box.left() + 0.22 * w, box.top() + 0.24 * h, 0.56 * w, 0.52 * h);
    painter.drawArc(arc, 180 * 16, 180 * 16);
    painter.drawLine(QPointF(box.left() + w / 2, box.top() + 0.76 * h),
                     QPointF(box.left() + w / 2, box.top() + 0.92 * h));
    painter.drawLine(QPointF(box.left() + 0.36 * w, box.top() + 0.94 * h),
                     QPointF(box.left() + 0.64 * w, box.top() + 0.94 * h));
}

using Drawer = void (*)(QPainter&, const QRectF&, const QColor&);

Drawer drawerFor(std::string_view name) {
    if (name == "checkmark")
        return drawCheckmark;
    if (name == "checkmark.circle.fill")
        return drawCheckmarkCircle;
    if (name == "exclamationmark.triangle.fill")
        return drawWarningTriangle;
    if (name == "mic.fill")
        return drawMicrophone;
    return nullptr;
}

}  // namespace

bool hasSymbol(std::string_view name) {
    return drawerFor(name) != nullptr;
}

QPixmap symbolPixmap(std::string_view name, const QColor& color, int size, qreal devicePixelRatio) {
    const Drawer draw = drawerFor(name);
    if (!draw || size <= 0)
        return {};
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(0, 0, size, size), color);
    return pixmap;
}

QIcon symbolIcon(std::string_view name, const QColor& color, int size) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap pixmap = symbolPixmap(name, color, size, ratio);
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace glimra::ui
