/*
 * Paints a clickable card from top to bottom as padding, preview tile, gap and name. The size
 * hint, the tile rectangle and the painting all compute from the same constants, so a change to
 * the arrangement has to be made in all three. Selection is state the owner sets through
 * setSelected(); a click by itself does not change it here.
 */
#include "Glimra/smart_canvas/canvas_format_card.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include "Glimra/smart_canvas/canvas_sheet_look.h"
#include "Glimra/smart_canvas/core/canvas_picker_rules.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::smart_canvas {
namespace {

constexpr int kPadding = 6;
constexpr int kSpacing = 6;
constexpr int kSymbolSize = 16;

QString nameOf(CanvasFormat format) {
    return QString::fromUtf8(model::displayName(format).data(), static_cast<int>(model::displayName(format).size()));
}

}  // namespace

CanvasFormatCard::CanvasFormatCard(CanvasFormat format, QWidget* parent) : QAbstractButton(parent), format_(format) {
    // The button's text is where the name is kept: the accessible name and paintEvent both read it
    // back.
    setText(nameOf(format));
    setAccessibleName(text());
    setFont(canvasFont(CanvasTextStyle::caption2));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Both colourings are made once, at the pixel ratio of this moment, so painting only picks one
    // of them.
    const qreal ratio = devicePixelRatioF();
    selectedSymbol_ = ui::symbolPixmap(iconName(format), canvasAccent(), kSymbolSize, ratio);
    plainSymbol_ = ui::symbolPixmap(iconName(format), canvasWhite(0.4), kSymbolSize, ratio);
}

void CanvasFormatCard::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

QRectF CanvasFormatCard::tileRect() const {
    // The fitted size is centred in the padded area. In a card 120 wide the area is 108 by 60 at
    // (6, 6), so a 60 by 60 tile starts at x 30 and y 6.
    const model::Size fitted = aspectFitSize(format_, {static_cast<double>(width() - 2 * kPadding), kPreviewHeight});
    const QRectF area(kPadding, kPadding, width() - 2 * kPadding, kPreviewHeight);
    QRectF tile(0, 0, fitted.width, fitted.height);
    tile.moveCenter(area.center());
    return tile;
}

QSize CanvasFormatCard::sizeHint() const {
    const QFontMetrics metrics(font());
    // With a text height of 14 this gives 72 by 92.
    return {kPreviewHeight + 2 * kPadding, 2 * kPadding + kPreviewHeight + kSpacing + metrics.height()};
}

QSize CanvasFormatCard::minimumSizeHint() const {
    // The small width lets a layout squeeze the card far below its hint; the tile and the name
    // then adapt to the width, while the height stays whole.
    return {10, sizeHint().height()};
}

const QPixmap& CanvasFormatCard::symbol() const {
    return selected_ ? selectedSymbol_ : plainSymbol_;
}

void CanvasFormatCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (selected_)
        fillCanvasRoundedRect(painter, QRectF(rect()), 10, canvasAccent(0.08));
    // The half-pixel inset keeps a line of width 1, centred on its path, inside the widget instead
    // of cut off at the edge.
    if (showsKeyboardFocus(*this))
        strokeCanvasRoundedRect(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, canvasAccent(0.6), 1);

    const QRectF tile = tileRect();
    fillCanvasRoundedRect(painter, tile, 8, canvasWhite(0.05));
    const QPixmap& pixmap = symbol();
    // Size in layout units, not device pixels: 32 pixels at ratio 2 count as 16, which keeps the
    // symbol centred on dense screens.
    const QSizeF symbolSize = pixmap.deviceIndependentSize();
    painter.drawPixmap(QPointF(tile.center().x() - symbolSize.width() / 2, tile.center().y() - symbolSize.height() / 2),
                       pixmap);
    const qreal outline = selected_ ? 1.5 : 0.5;
    strokeCanvasRoundedRect(painter, tile, 8, selected_ ? canvasAccent() : canvasWhite(0.15), outline);

    // Takes what is left under the tile: at a height of 92 it starts at y 72 and is 14 high, one
    // line of text.
    const QRect nameRect(kPadding, kPadding + kPreviewHeight + kSpacing, width() - 2 * kPadding,
                         height() - kPadding - kPreviewHeight - kSpacing - kPadding);
    painter.setFont(font());
    painter.setPen(selected_ ? canvasWhite(1) : canvasWhite(0.6));
    painter.drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, nameRect.width()));
}

}  // namespace glimra::smart_canvas
