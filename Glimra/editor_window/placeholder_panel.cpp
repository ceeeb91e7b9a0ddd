/*
 * Draws a titled, rounded card that fills the widget and, when a close callback is given, puts a
 * close button in its top-right corner. The constructor creates the button under a fixed object
 * name, and resizeEvent() finds it by that name, so no pointer to it is kept.
 */
#include "Glimra/editor_window/placeholder_panel.h"

#include <QPainter>
#include <QPainterPath>

#include "Glimra/editor_window/plain_button.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"

namespace glimra::editor_window {

PlaceholderPanel::PlaceholderPanel(const QString& title, int height, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), title_(title) {
    setObjectName(title);
    setMinimumHeight(48);
    if (height > 0)
        setFixedHeight(height);
    // An empty callback means no button at all. The lambda holds its own copy of the callback, so
    // it stays valid after the constructor returns.
    if (onClose) {
        auto* close = new PlainButton(PlainButton::closeLook(), this);
        close->setObjectName(QStringLiteral("close"));
        close->move(0, 8);
        connect(close, &QAbstractButton::clicked, this, [onClose] { onClose(); });
        close->raise();
    }
}

void PlaceholderPanel::resizeEvent(QResizeEvent*) {
    // The name must match the one set in the constructor. A 16 wide button in a 300 wide panel
    // goes to x = 266, leaving 18 on its right.
    if (auto* close = findChild<PlainButton*>(QStringLiteral("close"), Qt::FindDirectChildrenOnly))
        close->move(width() - close->width() - 18, 12);
}

void PlaceholderPanel::paintEvent(QPaintEvent*) {
    const model::EditorPalette& palette = model::editorPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), inspectors::toQColor(palette.wellBackground));
    // The half-pixel inset centres the 1 wide outline on pixel centres, which keeps it sharp at a
    // device ratio of 1.
    const QRectF card = QRectF(rect()).adjusted(10.5, 6.5, -10.5, -6.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 8, 8);
    painter.fillPath(shape, inspectors::toQColor(palette.raisedBackground));
    painter.setPen(QPen(inspectors::toQColor(palette.hairline), 1));
    painter.drawPath(shape);
    painter.setFont(inspectors::rackFont(12, QFont::DemiBold));
    painter.setPen(inspectors::toQColor(palette.secondaryText));
    painter.drawText(card.adjusted(14, 10, -14, -10), Qt::AlignLeft | Qt::AlignTop, title_);
}

}  // namespace glimra::editor_window
