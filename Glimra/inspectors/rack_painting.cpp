/*
 * Converts model colours to Qt colours and supplies the fonts, labels and shapes that the rack's
 * widgets draw with. Every shape ends in paintRoundedRect, which leaves the painter as it found
 * it. The gradient bar is two such rectangles, the track and then the fill on top.
 */
#include "Glimra/inspectors/rack_painting.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainterPath>

#include "Glimra/model/editor_palette.h"
#include "platform/ui/plain_label.h"

namespace glimra::inspectors {

QColor toQColor(const model::Color& color) {
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

QColor hexColor(std::string_view hex) {
    return toQColor(model::colorFromHex(hex));
}

QColor whiteAt(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QFont rackFont(int pixelSize, QFont::Weight weight, bool monospaced) {
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel* makeRackLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    return ui::makePlainLabel(text, font, color, parent);
}

QLabel* makeRowLabel(const QString& text, QWidget* parent) {
    return makeRackLabel(text, rackFont(11, QFont::Normal), whiteAt(0.5), parent);
}

void paintRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& fill, const QColor& outline) {
    // Saved and restored, so a caller can draw several shapes and text in a row without losing its
    // own pen, brush or hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The default outline is an invalid colour and means no stroke; NoPen is needed because a
    // plain QPen would draw a black line.
    painter.setPen(outline.isValid() ? QPen(outline, 1) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void paintGradientBar(QPainter& painter, const QRectF& rect, qreal radius, double fraction,
                      std::initializer_list<std::string_view> gradientHex) {
    paintRoundedRect(painter, rect, radius, toQColor(model::editorPalette().wellBackground));
    const qreal width = rect.width() * fraction;
    // At a fraction of zero or less, only the empty track is shown.
    if (width <= 0)
        return;
    const QRectF fill(rect.left(), rect.top(), width, rect.height());
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    const int count = int(gradientHex.size());
    int i = 0;
    // Spreads the colours evenly: three land at 0, 0.5 and 1. A single colour goes to 0, which
    // also avoids dividing by zero.
    for (const std::string_view hex : gradientHex)
        gradient.setColorAt(count > 1 ? double(i++) / (count - 1) : 0, hexColor(hex));
    // A short fill gets a smaller radius: 4 px wide with radius 3, it is rounded by 2.
    paintRoundedRect(painter, fill, std::min(radius, width / 2), gradient);
}

}  // namespace glimra::inspectors
