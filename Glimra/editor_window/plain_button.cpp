/*
 * Draws a button from its Look alone: optional background and outline, then symbol and text side
 * by side, centred as one block. sizeHint() measures that block and paintEvent() takes the content
 * size from it, so measuring and drawing have to change together.
 */
#include "Glimra/editor_window/plain_button.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/symbol_icons.h"

namespace glimra::editor_window {

PlainButton::PlainButton(Look look, QWidget* parent) : QAbstractButton(parent), look_(std::move(look)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setText(look_.text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PlainButton::Look PlainButton::closeLook() {
    Look look;
    look.symbol = "xmark.circle.fill";
    look.symbolSize = 16;
    look.color = QColor::fromRgbF(1, 1, 1, 0.45f);
    return look;
}

void PlainButton::setLook(Look look) {
    look_ = std::move(look);
    setText(look_.text);
    // A new look can change the size hint, and a layout asks for it again only after this call.
    updateGeometry();
    update();
}

// Swapping one symbol for another needs just a repaint, because the hint depends on symbolSize and
// not on which symbol is shown.
void PlainButton::setSymbol(std::string symbol) {
    if (symbol == look_.symbol)
        return;
    look_.symbol = std::move(symbol);
    update();
}

QSize PlainButton::sizeHint() const {
    const QFontMetricsF metrics(look_.font);
    double width = 0, height = 0;
    if (!look_.symbol.empty()) {
        width += look_.symbolSize;
        height = look_.symbolSize;
    }
    if (!look_.text.isEmpty()) {
        // Spacing counts only between a symbol and a text. A 12 wide symbol, spacing 6 and a text
        // of 30.4 make 48.4, rounded up to 49; a paddingX of 8 brings the width to 65.
        width += (width > 0 ? look_.spacing : 0) + metrics.horizontalAdvance(look_.text);
        height = std::max(height, metrics.height());
    }
    return QSize(static_cast<int>(std::ceil(width)) + 2 * look_.paddingX,
                 static_cast<int>(std::ceil(height)) + 2 * look_.paddingY);
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (look_.fill.isValid() || look_.outline.isValid()) {
        QPainterPath shape;
        shape.addRoundedRect(box, look_.cornerRadius, look_.cornerRadius);
        if (look_.fill.isValid())
            painter.fillPath(shape, look_.fill);
        if (look_.outline.isValid()) {
            painter.setPen(QPen(look_.outline, 1));
            painter.drawPath(shape);
        }
    }
    const QSize content = sizeHint() - QSize(2 * look_.paddingX, 2 * look_.paddingY);
    double x = (width() - content.width()) / 2.0;
    QColor color = look_.color;
    // While pressed, symbol and text fade to 0.6 of their own opacity, so 0.45 becomes 0.27. Fill
    // and outline stay as they are.
    if (isDown())
        color.setAlphaF(color.alphaF() * 0.6f);
    if (!look_.symbol.empty()) {
        const QPixmap pixmap = ui::symbolPixmap(look_.symbol, color, look_.symbolSize, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, (height() - look_.symbolSize) / 2.0), pixmap);
        x += look_.symbolSize + look_.spacing;
    }
    if (!look_.text.isEmpty()) {
        painter.setFont(look_.font);
        painter.setPen(color);
        // The text box runs to the widget's right edge rather than ending at the measured width,
        // so rounding does not cut the last letter.
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, look_.text);
    }
}

}  // namespace glimra::editor_window
