/*
 * Paints a push button entirely by hand: background, keyboard focus ring, then label, using the
 * colours setColors stored and the enabled and pressed state of the base class. The padding that
 * sizeHint adds around the text is taken off again in paintEvent, so both must keep using the same
 * margins or the label is cut off.
 */
#include "Glimra/smart_canvas/canvas_pill_button.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>

#include "Glimra/smart_canvas/canvas_sheet_look.h"

namespace glimra::smart_canvas {

CanvasPillButton::CanvasPillButton(const QString& label, const QFont& font, QMargins padding, qreal cornerRadius,
                                   QWidget* parent)
    : QAbstractButton(parent), padding_(padding), cornerRadius_(cornerRadius) {
    setText(label);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CanvasPillButton::setColors(const QColor& background, const QColor& text) {
    if (background == background_ && text == text_)
        return;
    background_ = background;
    text_ = text;
    update();
}

QSize CanvasPillButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()), metrics.height()).grownBy(padding_);
}

void CanvasPillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillCanvasRoundedRect(painter, QRectF(rect()), cornerRadius_, background_);
    // The half-pixel inset keeps the one-pixel ring inside the widget, because the stroke is
    // centred on its edge: at 100 pixels wide it runs from 0.5 to 99.5.
    if (showsKeyboardFocus(*this))
        strokeCanvasRoundedRect(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                std::max<qreal>(cornerRadius_, 4), canvasAccent(), 1);
    QColor ink = text_;
    if (!isEnabled())
        ink.setAlphaF(ink.alphaF() * 0.5f);
    painter.setPen(isDown() ? ink.darker(130) : ink);
    painter.setFont(font());
    painter.drawText(rect().marginsRemoved(padding_), Qt::AlignCenter, text());
}

}  // namespace glimra::smart_canvas
