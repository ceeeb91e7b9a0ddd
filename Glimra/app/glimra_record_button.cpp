/*
 * Draws the record button from a RecordButtonLook, which setState() derives from the two state
 * flags. The look decides the diameter, whether the glow ring is drawn and which centre is
 * painted. Three animations drive the repaints: two glows that start when the button is shown, and
 * a spinner that runs only while it is the centre. paintEvent() and paintCentre() read the current
 * animation values and change nothing.
 */
#include "Glimra/app/glimra_record_button.h"

#include <QPainter>
#include <QPainterPath>

#include "Glimra/app/qt_look.h"
#include "Glimra/app/soft_shadow.h"
#include "Glimra/app/swing_animation.h"
#include "Glimra/model/palette.h"

namespace glimra::app {

GlimraRecordButton::GlimraRecordButton(QWidget* parent)
    : QAbstractButton(parent),
      look_(recordButtonLook(false, false)),
      ringGlow_(new SwingAnimation(1000, this)),
      dotGlow_(new SwingAnimation(1500, this)),
      spin_(this) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    connect(ringGlow_, &SwingAnimation::changed, this, [this] {
        // Changing the state does not stop either glow, so steps that the current look would not
        // show are dropped here instead of causing repaints.
        if (look_.glowRing)
            update();
    });
    connect(dotGlow_, &SwingAnimation::changed, this, [this] {
        if (look_.centre == RecordButtonLook::Centre::recordDot)
            update();
    });
    spin_.setStartValue(0.0);
    // 0 and 360 degrees are the same position, so the endless loop shows no jump where it
    // restarts.
    spin_.setEndValue(360.0);
    spin_.setDuration(1000);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void GlimraRecordButton::setState(bool isRecording, bool isPreparing) {
    const RecordButtonLook look = recordButtonLook(isRecording, isPreparing);
    // Callers may repeat a state freely: an equal look leaves the spinner, size and painting
    // untouched.
    if (look == look_)
        return;
    look_ = look;
    if (look_.centre == RecordButtonLook::Centre::spinner)
        spin_.start();
    else
        spin_.stop();
    // sizeHint() reads the diameter from look_, so the new look must be stored before this. The
    // glow ring needs 80 where the plain ring needs 68.
    setFixedSize(sizeHint());
    updateGeometry();
    update();
}

bool GlimraRecordButton::isGlowing() const {
    return ringGlow_->isRunning() && dotGlow_->isRunning();
}

QSize GlimraRecordButton::sizeHint() const {
    return QSize(look_.diameter, look_.diameter);
}

void GlimraRecordButton::showEvent(QShowEvent* event) {
    ringGlow_->start();
    dotGlow_->start();
    QAbstractButton::showEvent(event);
}

bool GlimraRecordButton::hitButton(const QPoint& position) const {
    const QPointF offset = QPointF(position) - QRectF(rect()).center();
    // Compares squared distances, so no root is needed. At diameter 80 the limit is 40 * 40 =
    // 1600; a corner of the square, about 3200 away in the same measure, takes no click.
    return offset.x() * offset.x() + offset.y() * offset.y() <= (look_.diameter / 2.0) * (look_.diameter / 2.0);
}

void GlimraRecordButton::paintEvent(QPaintEvent*) {
    const model::Palette& colors = model::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    if (look_.glowRing) {
        const double opacity = 0.1 + 0.3 * ringGlow_->value();
        painter.setPen(QPen(withOpacity(colors.accent, opacity), 3));
        // The pen is 3 wide and centred on the path, so taking off 1.5 puts the outer edge at
        // exactly 40 and keeps the stroke inside the widget.
        painter.drawEllipse(centre, 40 - 1.5, 40 - 1.5);
    }
    painter.setPen(QPen(toQColor(colors.border), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 34 - 1.5, 34 - 1.5);
    paintCentre(painter, centre);
}

void GlimraRecordButton::paintCentre(QPainter& painter, QPointF centre) {
    const model::Palette& colors = model::palette();
    switch (look_.centre) {
        case RecordButtonLook::Centre::stopSquare: {
            QPainterPath square;
            square.addRoundedRect(QRectF(centre - QPointF(12, 12), QSizeF(24, 24)), 6, 6);
            painter.fillPath(square, toQColor(colors.accent));
            break;
        }
        case RecordButtonLook::Centre::spinner: {
            // The indeterminate spinner, scaled by 1.2: an arc that turns.
            const qreal radius = 8 * 1.2;
            painter.setPen(QPen(toQColor(colors.accent), 2.4, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The minus sign
            // makes the arc turn clockwise: 90 degrees becomes -1440.
            const int start = static_cast<int>(-spin_.currentValue().toDouble() * 16);
            painter.drawArc(QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)), start, 270 * 16);
            break;
        }
        case RecordButtonLook::Centre::recordDot: {
            QPainterPath dot;
            dot.addEllipse(centre, 26, 26);
            const double glow = dotGlow_->value();
            // Opacity and blur grow together: a glow of 0.5 gives 0.35 and 12. The shadow is
            // painted before the dot so that it shows only around it.
            paintSoftShadow(painter, dot, withOpacity(colors.accent, 0.2 + 0.3 * glow), 8 + 8 * glow);
            painter.fillPath(dot, toQColor(colors.accent));
            break;
        }
    }
}

}  // namespace glimra::app
