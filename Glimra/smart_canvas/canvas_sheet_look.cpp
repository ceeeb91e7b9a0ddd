/*
 * Supplies the colours, fonts, small widgets and rounded shapes the canvas sheet is drawn with.
 * Model colours become Qt colours through toQColor, and the two rounded-rectangle helpers restore
 * the painter's state before returning, so a caller's pen, brush and render hints survive.
 */
#include "Glimra/smart_canvas/canvas_sheet_look.h"

#include <QPainterPath>
#include <QPen>

#include "Glimra/model/color.h"
#include "Glimra/model/palette.h"
#include "platform/ui/plain_label.h"

namespace glimra::smart_canvas {
namespace {

QColor toQColor(const model::Color& color, double opacity) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha * opacity));
}

}  // namespace

QColor canvasAccent(double opacity) {
    // Parsed on the first call and then kept; only the opacity differs between calls.
    static const model::Color accent = model::colorFromHex("DD2B23");
    return toQColor(accent, opacity);
}

QColor canvasWhite(double opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

QColor canvasSheetBackground() {
    return toQColor(model::palette().panelBackground, 1.0);
}

QFont canvasFont(CanvasTextStyle style, QFont::Weight weight) {
    QFont font;
    switch (style) {
        case CanvasTextStyle::title2:
            font.setPixelSize(17);
            break;
        case CanvasTextStyle::headline:
            font.setPixelSize(13);
            // Raises light weights but keeps heavier ones: the default Normal becomes DemiBold,
            // while Bold stays Bold.
            weight = std::max(weight, QFont::DemiBold);
            break;
        case CanvasTextStyle::caption:
            font.setPixelSize(11);
            break;
        case CanvasTextStyle::caption2:
            font.setPixelSize(10);
            break;
        case CanvasTextStyle::symbol:
            font.setPixelSize(16);
            break;
    }
    font.setWeight(weight);
    return font;
}

QLabel* makeCanvasLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    return ui::makePlainLabel(text, font, color, parent);
}

QFrame* makeCanvasDivider(QWidget* parent) {
    auto* divider = new QFrame(parent);
    divider->setFixedHeight(1);
    // Makes Qt fill the frame with its palette's Window colour, which is set below; without it the
    // rule would not show that colour.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, canvasWhite(0.1));
    divider->setPalette(palette);
    return divider;
}

bool showsKeyboardFocus(const QWidget& widget) {
    // Qt keeps the keyboard flag on the top-level window, so it is read from window() and not from
    // the widget itself.
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void fillCanvasRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill) {
    if (fill.alpha() == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void strokeCanvasRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

}  // namespace glimra::smart_canvas
