/*
 * Shows a phone camera's live picture as a card and turns clicks on it into focus requests.
 * Decoded frames go from the source straight to the card's canvas through the callback that
 * attach() installs, while the name, frame rate, size and recording flag arrive as published
 * values that refresh the header. A click is converted to picture coordinates and handed to
 * focus_, whose ping comes back as the ring drawn over the picture.
 */
#include "Glimra/app/remote_camera_preview_card.h"

#include <QPainter>

#include "Glimra/app/qt_look.h"

namespace glimra::app {

// The source must not be null, since its published values are bound by reference here. The shared
// owner in the last field keeps those references valid. The two callbacks hold the source weakly,
// so a copy of one kept elsewhere does not prolong its life and does nothing once it is gone.
RemoteCameraPreviewSource RemoteCameraPreviewSource::of(
    const std::shared_ptr<remote_camera::RemoteCameraSource>& source) {
    std::weak_ptr<remote_camera::RemoteCameraSource> weak = source;
    return {source->sourceName(),
            source->fps(),
            source->resolution(),
            [weak](double x, double y) {
                if (const auto strong = weak.lock())
                    strong->focusAt(x, y);
            },
            [weak](remote_camera::RemoteCameraSource::FrameCallback callback) {
                if (const auto strong = weak.lock())
                    strong->setOnFrameForPreview(std::move(callback));
            },
            source};
}

void RemoteCameraPreviewView::attach(const RemoteCameraPreviewSource& source, ui::FrameView& view) {
    // Calling an empty std::function throws, so a source without this hook is skipped.
    if (source.setOnFrameForPreview)
        source.setOnFrameForPreview(view.frameReceiver());
}

RemoteCameraPreviewCard::RemoteCameraPreviewCard(dispatch::Dispatcher& dispatcher, RemoteCameraPreviewSource source,
                                                 const dispatch::Published<bool>& isRecording, QWidget* parent)
    : PreviewCardSurface(dispatcher.mainQueue(), parent),
      source_(std::move(source)),
      isRecording_(isRecording),
      focus_(dispatcher, source_.focusAt) {
    canvas().setGravity(ui::FrameView::Gravity::aspectFit);
    setCursor(Qt::CrossCursor);
    RemoteCameraPreviewView::attach(source_, canvas());
    const auto changed = [this](const auto&) { headerChanged(); };
    // subscriptions_ is the last member declared and so the first destroyed, before the focus_ and
    // source_ whose values it follows.
    subscriptions_.push_back(source_.sourceName.subscribe(changed));
    subscriptions_.push_back(source_.fps.subscribe(changed));
    subscriptions_.push_back(source_.resolution.subscribe(changed));
    subscriptions_.push_back(isRecording_.subscribe(changed));
    subscriptions_.push_back(focus_.ping().subscribe(changed));
}

RemoteCameraPreviewCard::~RemoteCameraPreviewCard() = default;

model::Size RemoteCameraPreviewCard::resolution() const {
    const remote_camera::FrameSize size = source_.resolution.value();
    return {size.width, size.height};
}

std::optional<QString> RemoteCameraPreviewCard::frameRateLabel() const {
    const std::optional<std::string> text = frameRateText(source_.fps.value());
    if (!text)
        return std::nullopt;
    return QString::fromStdString(*text);
}

PreviewCardSurface::Header RemoteCameraPreviewCard::header() const {
    return {"iphone", toQColor(model::palette().accent), QString::fromStdString(source_.sourceName.value()),
            frameRateLabel(), liveCardStatusMark(isRecording_.value())};
}

CardOutline RemoteCameraPreviewCard::outline() const {
    return liveCardOutline(isRecording_.value());
}

std::optional<QPointF> RemoteCameraPreviewCard::focusRingCenter() const {
    if (!focus_.ping().value().shown)
        return std::nullopt;
    // The ping position is relative to the picture, so the picture's corner is added: a ping at
    // (50, 30) in a picture at (10, 40) is drawn at (60, 70).
    const QRectF picture = pictureRect();
    const model::Point centre = focus_.focusPingPosition({picture.width(), picture.height()}, resolution());
    return picture.topLeft() + QPointF(centre.x, centre.y);
}

void RemoteCameraPreviewCard::paintPicture(QPainter& painter, const QRectF& picture, const graphics::Frame& frame) {
    ui::FrameView::paintFrame(painter, frame, picture, ui::FrameView::Gravity::aspectFit);
    if (const std::optional<QPointF> centre = focusRingCenter()) {
        const double radius = RemoteCameraFocus::kPingDiameter / 2;
        painter.setPen(QPen(toQColor(model::palette().accent), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(*centre, radius, radius);
    }
}

// Undoes the offset that focusRingCenter() adds: a click at (60, 70) on a picture at (10, 40)
// becomes (50, 30). No focus is requested when the conversion yields no point.
void RemoteCameraPreviewCard::pictureClicked(QPointF point) {
    const QRectF picture = pictureRect();
    const std::optional<model::Point> tap =
        normalizedTapPoint({point.x() - picture.left(), point.y() - picture.top()},
                           {{0, 0}, {picture.width(), picture.height()}}, resolution());
    if (tap)
        focus_.focusRemoteCameraAt(*tap);
}

}  // namespace glimra::app
