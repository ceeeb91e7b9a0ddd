/*
 * Connects a capture session's preview output to a frame view and offers that view as a preview
 * layer. Binding a session installs a callback guarded by a token, and dropping or replacing the
 * token is what cuts the callback off.
 */
#include "Glimra/app/video_preview_view.h"

namespace glimra::app {
namespace {

// The frame view as the session's preview layer. Linux cameras offer no rotation through the
// preview, so it has no connection; its rect of interest is the view's size in picture units.
class FramePreviewLayer final : public capture::PreviewLayer {
public:
    explicit FramePreviewLayer(ui::FrameView& view) : view_(view) {}

    capture::CaptureConnection* connection() override { return nullptr; }

    model::Size rectOfInterestSize() const override {
        const graphics::Frame frame = view_.currentFrame();
        const QRectF bounds(view_.rect());
        const QRectF picture = ui::FrameView::fittedRect(QSizeF(frame.width(), frame.height()), bounds);
        // Without a picture there is no size to divide by, so the plain unit size stands in.
        // Otherwise, a 1600x900 picture in an 800x600 view is fitted to 800x450, which gives 1 by
        // 1.33.
        if (picture.isEmpty())
            return {1, 1};
        return {bounds.width() / picture.width(), bounds.height() / picture.height()};
    }

private:
    ui::FrameView& view_;
};

}  // namespace

VideoPreviewView::VideoPreviewView(ui::FrameView& view, std::shared_ptr<capture::CaptureSession> session,
                                   LayerReady onLayerReady)
    : view_(view), layer_(std::make_shared<FramePreviewLayer>(view)) {
    bind(std::move(session));
    report(onLayerReady);
}

VideoPreviewView::~VideoPreviewView() {
    // The token goes before the view is cleared, so a callback that starts later finds it expired
    // and delivers nothing.
    bound_.reset();
    view_.clear();
}

void VideoPreviewView::update(std::shared_ptr<capture::CaptureSession> session, LayerReady onLayerReady) {
    if (session != session_)
        bind(std::move(session));
    report(onLayerReady);
}

void VideoPreviewView::bind(std::shared_ptr<capture::CaptureSession> session) {
    // A fresh token expires the one the previous session's callback holds, which silences that
    // session even when the new one is null.
    bound_ = std::make_shared<bool>(true);
    session_ = std::move(session);
    if (!session_)
        return;
    session_->setPreviewOutput(
        [bound = std::weak_ptr(bound_), receive = view_.frameReceiver()](const graphics::Frame& frame) {
            if (bound.lock())
                receive(frame);
        });
}

void VideoPreviewView::report(const LayerReady& onLayerReady) const {
    if (onLayerReady)
        onLayerReady(layer_);
}

}  // namespace glimra::app
