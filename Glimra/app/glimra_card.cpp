/*
 * Paints a rounded surface behind one content widget and keeps the border colour in step with two
 * flags, highlight and hover. targetBorderColor() turns the flags into a colour. A hover change
 * fades border_ towards it, while setHighlight() jumps there at once. Each step of the fade stores
 * its colour and asks for a repaint, so paintEvent() only has to read border_.
 */
#include "Glimra/app/glimra_card.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Glimra/app/core/kit_looks.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/model/palette.h"

namespace glimra::app {

GlimraCard::GlimraCard(QWidget* content, bool highlight, QWidget* parent)
    : QWidget(parent), highlight_(highlight), fade_(this) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    setAttribute(Qt::WA_Hover);
    border_ = targetBorderColor();
    fade_.setDuration(150);
    fade_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        border_ = value.value<QColor>();
        update();
    });
    if (content)
        setContent(content);
}

void GlimraCard::setContent(QWidget* content) {
    auto* box = static_cast<QVBoxLayout*>(layout());
    // Deleting a layout item does not delete its widget, so both go; pointers to the former
    // content are invalid afterwards.
    while (QLayoutItem* item = box->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    box->addWidget(content);
}

void GlimraCard::setHighlight(bool highlight) {
    if (highlight_ == highlight)
        return;
    highlight_ = highlight;
    // A fade still running would overwrite border_ with its next step.
    fade_.stop();
    border_ = targetBorderColor();
    update();
}

QColor GlimraCard::targetBorderColor() const {
    return toQColor(cardBorderColor(highlight_, hovering_));
}

void GlimraCard::fadeBorder() {
    fade_.stop();
    // Starting from the colour shown now lets a pointer that leaves mid-fade turn the border back
    // without a jump.
    fade_.setStartValue(border_);
    fade_.setEndValue(targetBorderColor());
    fade_.start();
}

void GlimraCard::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    fadeBorder();
    QWidget::enterEvent(event);
}

void GlimraCard::leaveEvent(QEvent* event) {
    hovering_ = false;
    fadeBorder();
    QWidget::leaveEvent(event);
}

void GlimraCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 12, 12);
    painter.fillPath(shape, toQColor(model::palette().surface));
    painter.setPen(QPen(border_, 1));
    painter.drawPath(shape);
}

}  // namespace glimra::app
