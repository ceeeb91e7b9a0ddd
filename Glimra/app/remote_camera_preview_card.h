#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Glimra/app/core/remote_camera_focus.h"
#include "Glimra/app/preview_card_surface.h"
#include "Glimra/remote_camera/remote_camera_source.h"

namespace glimra::app {

// What the phone card reads of the phone camera source and what it calls.
struct RemoteCameraPreviewSource {
    const dispatch::Published<std::string>& sourceName;
    const dispatch::Published<double>& fps;
    const dispatch::Published<remote_camera::FrameSize>& resolution;
    // Sends the phone a focus point (0 ... 1 from the picture's top-left corner).
    std::function<void(double x, double y)> focusAt;
    // Replaces the source's preview callback; it runs on the decoding thread.
    std::function<void(remote_camera::RemoteCameraSource::FrameCallback)> setOnFrameForPreview;
    // Keeps whatever the references above live in.
    std::shared_ptr<void> owner;

    static RemoteCameraPreviewSource of(const std::shared_ptr<remote_camera::RemoteCameraSource>& source);
};

// Routes the phone's decoded pictures to a frame view: the callback it stores in the source does
// nothing on the decoding thread but swap the view's newest picture and post one repaint, so the
// preview never lags behind the phone. It holds the view weakly; once the view is gone the source
// keeps a callback that does nothing.
// Thread: GUI.
class RemoteCameraPreviewView {
public:
    static void attach(const RemoteCameraPreviewSource& source, ui::FrameView& view);
};

// The phone camera's live picture under a header with the phone symbol, the source's name, its
// frame rate ("29 fps") while it reports one, and the "LIVE" pill while recording (else a green
// dot). A click on the picture (not on the bars beside it) asks the phone to focus there and
// shows a 28-point ring at the click for 0.5 s.
// Thread: GUI. The dispatcher and the recording flag must outlive it.
class RemoteCameraPreviewCard final : public PreviewCardSurface {
    Q_OBJECT

public:
    RemoteCameraPreviewCard(dispatch::Dispatcher& dispatcher, RemoteCameraPreviewSource source,
                            const dispatch::Published<bool>& isRecording, QWidget* parent = nullptr);
    ~RemoteCameraPreviewCard() override;

    const RemoteCameraFocus& focus() const { return focus_; }
    // The ring's centre in the card's rest coordinates; none while no ring shows.
    std::optional<QPointF> focusRingCenter() const;
    std::optional<QString> frameRateLabel() const;

protected:
    Header header() const override;
    CardOutline outline() const override;
    void paintPicture(QPainter& painter, const QRectF& picture, const graphics::Frame& frame) override;
    void pictureClicked(QPointF point) override;

private:
    model::Size resolution() const;

    RemoteCameraPreviewSource source_;
    const dispatch::Published<bool>& isRecording_;
    RemoteCameraFocus focus_;
    std::vector<dispatch::Subscription> subscriptions_;
};

}  // namespace glimra::app
