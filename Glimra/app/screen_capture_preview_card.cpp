/*
 * Shows the chosen display or window as a still picture, with a turning ring until there is one.
 * Showing and hiding the card drive model_, which publishes each still; the subscription made in
 * the constructor then stops the ring and repaints the canvas. The header and outline are worked
 * out afresh from the manager's selected source and the recording flag.
 */
#include "Glimra/app/screen_capture_preview_card.h"

#include <QPainter>

#include "Glimra/app/qt_look.h"

namespace glimra::app {

ScreenCapturePreviewCard::ScreenCapturePreviewCard(dispatch::Dispatcher& dispatcher,
                                                   capture::ScreenCaptureManager& manager,
                                                   const dispatch::Published<bool>& isRecording,
                                                   ScreenCapturePreviewModel::StillCapturer capturer, QWidget* parent)
    : PreviewCardSurface(dispatcher.mainQueue(), parent),
      manager_(manager),
      isRecording_(isRecording),
      model_(manager, isRecording, std::move(capturer)),
      spinner_(this) {
    // One turn a second, repeated without end (-1), so something has to stop it: the arrival of a
    // still or hideEvent().
    spinner_.setStartValue(0.0);
    spinner_.setEndValue(360.0);
    spinner_.setDuration(1000);
    spinner_.setLoopCount(-1);
    connect(&spinner_, &QVariantAnimation::valueChanged, this, [this] { canvas().update(); });
    const auto changed = [this](const auto&) { headerChanged(); };
    subscriptions_.push_back(manager_.selectedSource.subscribe(changed));
    subscriptions_.push_back(isRecording_.subscribe(changed));
    subscriptions_.push_back(model_.previewImage().subscribe([this](const graphics::Frame& still) {
        // An empty frame means there is still nothing to show, so the ring is left running.
        if (still)
            spinner_.stop();
        canvas().update();
    }));
}

ScreenCapturePreviewCard::~ScreenCapturePreviewCard() = default;

PreviewCardSurface::Header ScreenCapturePreviewCard::header() const {
    const auto& source = manager_.selectedSource.value();
    return {screenCardSymbol(source), toQColor(model::palette().accent),
            QString::fromStdString(screenCardTitle(source)), std::nullopt, liveCardStatusMark(isRecording_.value())};
}

CardOutline ScreenCapturePreviewCard::outline() const {
    return liveCardOutline(isRecording_.value());
}

void ScreenCapturePreviewCard::paintPicture(QPainter& painter, const QRectF& picture, const graphics::Frame&) {
    const graphics::Frame& still = model_.previewImage().value();
    if (still)
        ui::FrameView::paintFrame(painter, still, picture, ui::FrameView::Gravity::aspectFit);
    else
        paintLoading(painter, picture);
}

// A small spinner (the platform's indicator at 0.6) over "Loading preview...", 6 apart.
void ScreenCapturePreviewCard::paintLoading(QPainter& painter, const QRectF& picture) {
    const QColor muted = toQColor(model::palette().textMuted);
    const QFont font = glimraFont(10);
    const QFontMetricsF metrics(font);
    const double size = 32 * 0.6, spacing = 6;
    // Centres ring, gap and text as one block. With text 14 high the block is 19.2 + 6 + 14 =
    // 39.2, so it starts 19.6 above the middle.
    const double top = picture.center().y() - (size + spacing + metrics.height()) / 2;
    const QRectF ring(picture.center().x() - size / 2, top, size, size);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(model::palette().textSecondary, 0.25), 2));
    // The pen is 2 wide and straddles the outline, so an inset of 1 keeps the stroke inside the
    // ring's square.
    painter.drawEllipse(ring.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(toQColor(model::palette().textSecondary), 2, Qt::SolidLine, Qt::RoundCap));
    const double angle = spinner_.currentValue().toDouble();
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock; the minus
    // sign makes the ring turn clockwise. At 90 degrees the quarter arc starts at -1440, which is
    // six o'clock.
    painter.drawArc(ring.adjusted(1, 1, -1, -1), static_cast<int>(-angle * 16), 90 * 16);
    painter.restore();
    painter.setFont(font);
    painter.setPen(muted);
    painter.drawText(QRectF(picture.left(), top + size + spacing, picture.width(), metrics.height()), Qt::AlignCenter,
                     QStringLiteral("Loading preview..."));
}

void ScreenCapturePreviewCard::showEvent(QShowEvent* event) {
    PreviewCardSurface::showEvent(event);
    // Started before appear(), so that a still arriving from that call stops the ring after its
    // start, not before.
    if (!model_.previewImage().value())
        spinner_.start();
    model_.appear();
}

void ScreenCapturePreviewCard::hideEvent(QHideEvent* event) {
    PreviewCardSurface::hideEvent(event);
    // Without this the endless animation would go on asking for repaints of a hidden card.
    spinner_.stop();
    model_.disappear();
}

}  // namespace glimra::app
