/*
 * Paints a countdown number over a window and animates it from the steps of a countdown model.
 * attach begins or ends a run, apply turns a step into a change of scale and opacity, and
 * fadeCover moves the backdrop on its own. The animations only write members and ask for a
 * repaint, and paintEvent draws from those members. The view hides itself once the cover has faded
 * to zero.
 */
#include "Glimra/app/countdown_overlay_view.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "Glimra/app/qt_look.h"
#include "Glimra/capture/recording_countdown.h"

namespace glimra::app {
namespace {

constexpr int kFadeMs = 200;

// A duration of 0 tells apply to set the values at once, without the animation.
struct Motion {
    int durationMs;
    QEasingCurve curve;
};

// The animations of the countdown's steps; the spring (response 0.3 s, damping 0.6) as an
// overshooting ease-out.
Motion motionFor(capture::CountdownStep::Animation animation) {
    switch (animation) {
        case capture::CountdownStep::Animation::none:
            return {0, QEasingCurve::Linear};
        case capture::CountdownStep::Animation::spring: {
            QEasingCurve curve(QEasingCurve::OutBack);
            // The overshoot carries the scale past its target before it settles. Opacity runs on
            // the same curve and may pass 1 for a moment, which QPainter clamps.
            curve.setOvershoot(1.4);
            return {450, curve};
        }
        case capture::CountdownStep::Animation::easeIn:
            return {200, QEasingCurve::InQuad};
        case capture::CountdownStep::Animation::easeOut:
            return {200, QEasingCurve::OutQuad};
    }
    // Reached only by a value outside the enumerators.
    return {0, QEasingCurve::Linear};
}

}  // namespace

CountdownOverlayView::CountdownOverlayView(capture::CountdownOverlay& overlay, QWidget* window)
    : QWidget(window),
      overlay_(overlay),
      numberAnimation_(new QVariantAnimation(this)),
      coverAnimation_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setGeometry(window->rect());
    window->installEventFilter(this);
    hide();
    connect(numberAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The point is a pair of values, not a position: x is the scale and y the opacity, so one
        // animation keeps both in step.
        const QPointF point = value.toPointF();
        scale_ = point.x();
        opacity_ = point.y();
        update();
    });
    connect(coverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        cover_ = value.toDouble();
        update();
    });
    // The fade in finishes here too, but with cover_ at 1, so only a completed fade out hides the
    // view.
    connect(coverAnimation_, &QVariantAnimation::finished, this, [this] {
        if (cover_ <= 0)
            hide();
    });
    overlay_.setCountdownChangeHandler([this](capture::RecordingCountdown* countdown) { attach(countdown); });
    // Picks up a countdown that began before the view was made.
    attach(overlay_.countdown());
}

CountdownOverlayView::~CountdownOverlayView() {
    // The handler captures this view, and the overlay outlives it.
    overlay_.setCountdownChangeHandler({});
}

void CountdownOverlayView::attach(capture::RecordingCountdown* countdown) {
    // Ends the previous countdown's steps first, so they cannot move the number any more.
    stepSubscription_.reset();
    if (countdown == nullptr) {
        fadeCover(0);
        return;
    }
    numberAnimation_->stop();
    scale_ = 0.5;
    opacity_ = 0;
    setGeometry(parentWidget()->rect());
    raise();
    show();
    fadeCover(1);
    // Subscribed after the reset above, which would otherwise overwrite a step that had already
    // arrived.
    stepSubscription_ = countdown->step().subscribe([this](const capture::CountdownStep& step) { apply(step); });
}

void CountdownOverlayView::apply(const capture::CountdownStep& step) {
    number_ = step.number;
    numberAnimation_->stop();
    const Motion motion = motionFor(step.animation);
    if (motion.durationMs == 0) {
        scale_ = step.scale;
        opacity_ = step.opacity;
        update();
        return;
    }
    // Starts from what is on screen, so a step that interrupts another at scale 0.8 goes on from
    // 0.8 without a jump.
    numberAnimation_->setStartValue(QPointF(scale_, opacity_));
    numberAnimation_->setEndValue(QPointF(step.scale, step.opacity));
    numberAnimation_->setDuration(motion.durationMs);
    numberAnimation_->setEasingCurve(motion.curve);
    numberAnimation_->start();
}

void CountdownOverlayView::fadeCover(double to) {
    coverAnimation_->stop();
    coverAnimation_->setStartValue(cover_);
    coverAnimation_->setEndValue(to);
    coverAnimation_->setDuration(kFadeMs);
    coverAnimation_->start();
}

bool CountdownOverlayView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void CountdownOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(cover_);
    painter.fillRect(rect(), QColor(0, 0, 0, 179));

    QFont font = glimraFont(200, QFont::Bold);
    QPainterPath text;
    text.addText(0, 0, font, QString::number(number_));
    const QRectF bounds = text.boundingRect();
    painter.translate(QPointF(width() / 2.0, height() / 2.0));
    painter.scale(scale_, scale_);
    // The transforms act on the path in reverse order: its centre moves to the origin, is scaled
    // there, then goes to the middle of the widget. The number therefore grows and shrinks about
    // its own centre.
    painter.translate(-bounds.center());
    painter.setOpacity(cover_ * opacity_);

    // A soft shadow of black at half opacity around the figures, no offset.
    painter.setBrush(Qt::NoBrush);
    // A stroke reaches half its width outwards, here 20, 13 and 7 units before scaling. Close to
    // the figures all three overlap, so the black gets denser towards them.
    for (const int spread : {40, 26, 14}) {
        painter.setPen(QPen(QColor(0, 0, 0, 30), spread, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(text);
    }
    QLinearGradient fill(bounds.topLeft(), bounds.bottomLeft());
    const bool last = number_ <= 1;
    fill.setColorAt(0, last ? QColor(255, 59, 48) : QColor(Qt::white));
    fill.setColorAt(1, last ? QColor(255, 149, 0) : QColor(142, 142, 147));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(text);
}

}  // namespace glimra::app
