/*
 * Draws a push button in two looks, with room for its shadow inside the widget and a slight shrink
 * while pressed. sizeHint adds the padding and shadow margins around the text and icon, and
 * paintEvent takes the same amounts off again, so both must keep using the same helpers. The press
 * animation changes only scale_, which affects the painting and not the layout.
 */
#include "Glimra/app/glimra_button.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

#include "Glimra/app/qt_look.h"
#include "Glimra/app/soft_shadow.h"
#include "Glimra/model/palette.h"

namespace glimra::app {
namespace {

constexpr int kIconTextSpacing = 6;

}  // namespace

GlimraButton::GlimraButton(Style style, const QString& text, QWidget* parent)
    : QPushButton(text, parent), style_(style), press_(this) {
    setFont(style == Style::primary ? glimraFont(13, QFont::DemiBold) : glimraFont(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    press_.setDuration(150);
    press_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&press_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        scale_ = value.toDouble();
        update();
    });
    // Starts from the current scale, so a release halfway through the press, at 0.98, returns from
    // 0.98 without a jump.
    auto animateTo = [this](double target) {
        press_.stop();
        press_.setStartValue(scale_);
        press_.setEndValue(target);
        press_.start();
    };
    connect(this, &QPushButton::pressed, this, [animateTo] { animateTo(0.97); });
    connect(this, &QPushButton::released, this, [animateTo] { animateTo(1.0); });
}

QSize GlimraButton::padding() const {
    return style_ == Style::primary ? QSize(20, 10) : QSize(14, 8);
}

// The primary margins follow the shadow painted below, radius 12 and offset 4 down: 12 at the
// sides, 12 - 4 = 8 above and 12 + 4 = 16 below. Change them together, or the shadow is cut off at
// the widget's edge.
QMargins GlimraButton::shadowMargins() const {
    return style_ == Style::primary ? QMargins(12, 8, 12, 16) : QMargins(1, 1, 1, 1);
}

QSize GlimraButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    int height = metrics.height();
    if (!icon().isNull()) {
        width += iconSize().width() + (text().isEmpty() ? 0 : kIconTextSpacing);
        height = std::max(height, iconSize().height());
    }
    const QMargins shadow = shadowMargins();
    // A primary button with a text of 50 by 16 and no icon gets 50 + 40 + 24 = 114 by 16 + 20 + 24
    // = 60.
    return QSize(width + 2 * padding().width() + shadow.left() + shadow.right(),
                 height + 2 * padding().height() + shadow.top() + shadow.bottom());
}

void GlimraButton::paintEvent(QPaintEvent*) {
    const model::Palette& colors = model::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).marginsRemoved(shadowMargins());
    // Scales about the centre of the visible shape, which lies above the widget's centre where the
    // bottom margin is larger.
    painter.translate(shape.center());
    painter.scale(scale_, scale_);
    painter.translate(-shape.center());

    const qreal radius = style_ == Style::primary ? 20 : 8;
    QPainterPath outline;
    // The half-pixel inset puts the 1-pixel border on pixel centres, which keeps its straight
    // edges sharp.
    outline.addRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QColor textColor;
    if (style_ == Style::primary) {
        if (!isDown())
            paintSoftShadow(painter, outline, withOpacity(colors.accent, 0.3), 12, QPointF(0, 4));
        painter.fillPath(outline, toQColor(colors.accent));
        textColor = Qt::white;
    } else {
        painter.fillPath(outline, QColor::fromRgbF(1, 1, 1, 0.04));
        painter.setPen(QPen(toQColor(colors.border), 1));
        painter.drawPath(outline);
        textColor = toQColor(colors.textSecondary);
    }
    if (!isEnabled())
        textColor.setAlphaF(textColor.alphaF() * 0.5);

    const QRectF content =
        shape.adjusted(padding().width(), padding().height(), -padding().width(), -padding().height());
    qreal x = content.left();
    if (!icon().isNull()) {
        const QSize size = iconSize();
        painter.drawPixmap(QPointF(x, content.center().y() - size.height() / 2.0), icon().pixmap(size));
        x += size.width() + kIconTextSpacing;
    }
    painter.setPen(textColor);
    painter.setFont(font());
    painter.drawText(QRectF(x, content.top(), content.right() - x, content.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

}  // namespace glimra::app
