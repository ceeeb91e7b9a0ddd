/*
 * Paints a capsule whose size, dot and text position all come from the same three constants and
 * the text's own measure. The swing starts when the pill is shown and repaints it at each step;
 * dotOpacity() turns its value into the dot's strength.
 */
#include "Glimra/app/glimra_status_pill.h"

#include <QPainter>
#include <QPainterPath>

#include "Glimra/app/qt_look.h"
#include "Glimra/app/swing_animation.h"

namespace glimra::app {
namespace {

constexpr int kDot = 6;
constexpr int kSpacing = 5;
constexpr QSize kPadding(8, 4);

}  // namespace

GlimraStatusPill::GlimraStatusPill(const QString& text, const QColor& color, bool pulse, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), pulse_(pulse), swing_(new SwingAnimation(800, this)) {
    setFont(glimraFont(11, QFont::Bold, 0.5));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(swing_, &SwingAnimation::changed, this, qOverload<>(&QWidget::update));
}

double GlimraStatusPill::dotOpacity() const {
    // A swing value of 0 gives 1.0, 0.5 gives 0.7 and 1 gives 0.4.
    return 1.0 - 0.6 * swing_->value();
}

bool GlimraStatusPill::isPulsing() const {
    return swing_->isRunning();
}

QSize GlimraStatusPill::sizeHint() const {
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text_);
    // Text 30 wide and 14 high gives 16 + 6 + 5 + 30 = 57 by 8 + 14 = 22.
    return QSize(2 * kPadding.width() + kDot + kSpacing + textWidth,
                 2 * kPadding.height() + std::max(kDot, metrics.height()));
}

void GlimraStatusPill::showEvent(QShowEvent* event) {
    if (pulse_)
        swing_->start();
    QWidget::showEvent(event);
}

void GlimraStatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Uses the ideal size, not rect(), so the capsule keeps its shape even if the widget is given
    // another size.
    const QRectF capsule = QRectF(QPointF(0, 0), QSizeF(sizeHint()));
    QPainterPath background;
    background.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    QColor fill = color_;
    // Scales the colour's own alpha, so a half-transparent colour gets a fill of 0.05.
    fill.setAlphaF(color_.alphaF() * 0.1);
    painter.fillPath(background, fill);

    QColor dot = color_;
    dot.setAlphaF(color_.alphaF() * dotOpacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    const qreal centreY = capsule.center().y();
    painter.drawEllipse(QRectF(kPadding.width(), centreY - kDot / 2.0, kDot, kDot));

    painter.setPen(color_);
    painter.setFont(font());
    // The text starts at 8 + 6 + 5 = 19.
    const qreal textX = kPadding.width() + kDot + kSpacing;
    painter.drawText(QRectF(textX, 0, capsule.width() - textX, capsule.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text_);
}

}  // namespace glimra::app
