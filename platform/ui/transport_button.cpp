/*
 * Paints a fixed-size square button in layers: background, outline for the plain look, pressed
 * shade, then the symbol. The size and accent are set at construction; only the icon name changes
 * later, and it doubles as the accessible name. Clicks and the pressed state come from
 * QAbstractButton.
 */
#include "platform/ui/transport_button.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/symbol_icons.h"

namespace glimra::ui {
namespace {

int sideOf(TransportButton::ButtonSize size) {
    return size == TransportButton::ButtonSize::large ? 50 : 30;
}
int symbolSizeOf(TransportButton::ButtonSize size) {
    return size == TransportButton::ButtonSize::large ? 22 : 14;
}

}  // namespace

TransportButton::TransportButton(std::string icon, ButtonSize size, bool isAccent, QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(icon)), size_(size), isAccent_(isAccent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Reads size_ through sizeHint, so it relies on the initialiser list having set it.
    setFixedSize(sizeHint());
    setAccessibleName(QString::fromStdString(icon_));
}

void TransportButton::setIcon(std::string icon) {
    if (icon == icon_)
        return;
    icon_ = std::move(icon);
    setAccessibleName(QString::fromStdString(icon_));
    update();
}

QSize TransportButton::sizeHint() const {
    return {sideOf(size_), sideOf(size_)};
}

void TransportButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline, which straddles its path, inside the
    // widget and on whole pixels at scale 1.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    QColor symbol;
    if (isAccent_) {
        painter.fillPath(shape, QColor(0xDD, 0x2B, 0x23));
        symbol = QColor::fromRgbF(0, 0, 0, 0.85f);
    } else {
        painter.fillPath(shape, QColor(0x23, 0x26, 0x2B));
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
        painter.drawPath(shape);
        symbol = QColor::fromRgbF(1, 1, 1, 0.78f);
    }
    // Comes before the symbol, so pressing darkens the background but not the symbol.
    if (isDown())
        painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.15f));
    const int side = symbolSizeOf(size_);
    const QPixmap pixmap = symbolPixmap(icon_, symbol, side, devicePixelRatioF());
    // Centred in device-independent pixels: a large button leaves (50 - 22) / 2 = 14 on each side,
    // a small one 8.
    painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), pixmap);
}

}  // namespace glimra::ui
