/*
 * Draws one toolbar button from a ClipContextItem and fits its width to the label. New state
 * enters through setItem, which stores the item, copies the label into text and tooltip, fixes the
 * size and asks for a repaint; paintEvent then takes its colours and opacity from the stored item.
 * sizeHint and paintEvent lay out with the same font and constants, so a change to one needs the
 * other.
 */
#include "Glimra/editor_window/context_toolbar_button.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::editor_window {
namespace {

constexpr int kSymbolSize = 12;
constexpr int kSpacing = 7;
constexpr int kPaddingX = 10;
constexpr int kHeight = 32;

QFont labelFont() {
    return inspectors::rackFont(11, QFont::Medium);
}

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

ContextToolbarButton::ContextToolbarButton(ClipContextItem item, QWidget* parent)
    : QAbstractButton(parent), item_(item) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // item_ already equals the argument here, so this call sees no label change; it is needed for
    // the text, tooltip and fixed size.
    setItem(item);
}

void ContextToolbarButton::setItem(const ClipContextItem& item) {
    // Compared before the assignment below, which overwrites the old label.
    const bool resized = item.label != item_.label;
    item_ = item;
    setText(toQString(item_.label));
    setToolTip(toQString(item_.label));
    if (resized)
        updateGeometry();
    setFixedSize(sizeHint());
    update();
}

QSize ContextToolbarButton::sizeHint() const {
    const double text = QFontMetricsF(labelFont()).horizontalAdvance(toQString(item_.label));
    // Rounded up so that the label keeps its full width: text 30.2 wide gives ceil(49.2) + 20 =
    // 70, which leaves 31 for the text box in paintEvent.
    return {static_cast<int>(std::ceil(kSymbolSize + kSpacing + text)) + 2 * kPaddingX, kHeight};
}

void ContextToolbarButton::paintEvent(QPaintEvent*) {
    const model::EditorPalette& palette = model::editorPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(item_.dimmed ? 0.4 : 1.0);
    QPainterPath shape;
    // The half-pixel inset centres the 1-wide outline on pixels and keeps it inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.fillPath(shape, inspectors::toQColor(item_.isActive ? palette.accentTint : palette.raisedBackground));
    painter.setPen(QPen(inspectors::toQColor(item_.isActive ? palette.accent : palette.hairline), 1));
    painter.drawPath(shape);
    QColor foreground = inspectors::toQColor(item_.isActive ? palette.accent : palette.secondaryText);
    if (isDown())
        foreground.setAlphaF(foreground.alphaF() * 0.6f);
    const std::string icon(item_.icon);
    painter.drawPixmap(QPointF(kPaddingX, (height() - kSymbolSize) / 2.0),
                       ui::symbolPixmap(icon, foreground, kSymbolSize, devicePixelRatioF()));
    painter.setFont(labelFont());
    painter.setPen(foreground);
    const QRectF textBox(kPaddingX + kSymbolSize + kSpacing, 0, width() - kPaddingX * 2 - kSymbolSize - kSpacing,
                         height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(labelFont()).elidedText(text(), Qt::ElideRight, textBox.width()));
}

}  // namespace glimra::editor_window
