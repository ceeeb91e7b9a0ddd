/*
 * Paints a round knob and turns vertical mouse travel into values. A left press inside the circle
 * stores the pointer's height and calls dragTo(0), which records the start value; moves pass their
 * travel to the same method, and a release clears the start value. dragTo() updates the dial
 * through setValue() before it calls the change handler, so the handler already finds the new
 * value in value().
 */
#include "Glimra/inspectors/audio_dial.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Glimra/inspectors/core/audio_dial_rule.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"

namespace glimra::inspectors {

AudioDial::AudioDial(double lower, double upper, QColor accent, QWidget* parent)
    : QWidget(parent), lower_(lower), upper_(upper), accent_(accent) {
    setCursor(Qt::SizeVerCursor);
}

void AudioDial::setValue(double value) {
    if (value == value_)
        return;
    value_ = value;
    update();
}

void AudioDial::paintEvent(QPaintEvent*) {
    const auto& palette = model::editorPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    const double n = dialPosition(value_, lower_, upper_);

    // Body.
    painter.setPen(QPen(toQColor(palette.strongHairline), 1));
    painter.setBrush(toQColor(palette.raisedBackground));
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));

    // Value arc: from the lower left (half past seven) clockwise; a full ring at the top of the range.
    if (n > 0) {
        // The 2 px inset keeps the 3 px pen, which spreads 1.5 px to either side of the path,
        // inside the body's edge. The sweep is negative to run clockwise: n = 0.5 gives -2880
        // sixteenths, half a turn.
        const QRectF arc = circle.adjusted(2, 2, -2, -2);
        painter.setPen(QPen(accent_, 3, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        // Qt's angles run counter-clockwise from three o'clock, in sixteenths of a degree.
        painter.drawArc(arc, int(std::lround(-135.0 * 16)), int(std::lround(-360.0 * n * 16)));
    }

    // Pointer: 2 x 14, from 3 to 17 px above the centre, turned about the centre.
    painter.save();
    // From here the origin is the centre, so negative y points up; the cap below needs widget
    // coordinates again, hence the save and restore.
    painter.translate(circle.center());
    painter.rotate(dialPointerAngle(n));
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(palette.primaryText));
    painter.drawRoundedRect(QRectF(-1, -17, 2, 14), 1, 1);
    painter.restore();

    // Centre cap.
    painter.setPen(QPen(toQColor(palette.hairline), 1));
    painter.setBrush(toQColor(palette.wellBackground));
    painter.drawEllipse(circle.center(), 4.5, 4.5);
}

void AudioDial::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const qreal side = std::min(width(), height());
    const QPointF offset = event->position() - QPointF(width() / 2.0, height() / 2.0);
    if (std::hypot(offset.x(), offset.y()) > side / 2)
        return QWidget::mousePressEvent(event);  // outside the circle
    pressY_ = event->position().y();
    dragTo(0);
}

void AudioDial::mouseMoveEvent(QMouseEvent* event) {
    if (dragStartValue_)
        dragTo(event->position().y() - pressY_);
}

void AudioDial::mouseReleaseEvent(QMouseEvent*) {
    dragStartValue_.reset();
}

void AudioDial::dragTo(double translationY) {
    // Taken once per drag. Measuring from value_ instead would add the whole travel again at every
    // move.
    if (!dragStartValue_)
        dragStartValue_ = value_;
    const double next = dialDragValue(*dragStartValue_, translationY, lower_, upper_);
    setValue(next);
    if (onChange_)
        onChange_(next);
}

}  // namespace glimra::inspectors
