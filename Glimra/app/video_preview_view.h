#pragma once

#include <functional>
#include <memory>

#include "Glimra/capture/capture_connection.h"
#include "platform/capture/capture_session.h"
#include "platform/ui/frame_view.h"

namespace glimra::app {

// Shows a capture session's camera in a frame view: the session's preview output hands every
// picture to the view from its reading thread (the newest wins), and the view fits it whole inside
// its area on the window background. It also stands as the session's preview layer, which it
// hands to its owner at creation and again on every update, always the same layer.
// Thread: GUI. The frame view must outlive it; pictures stop reaching the view once it is gone.
class VideoPreviewView {
public:
    using LayerReady = std::function<void(const std::shared_ptr<capture::PreviewLayer>&)>;

    VideoPreviewView(ui::FrameView& view, std::shared_ptr<capture::CaptureSession> session, LayerReady onLayerReady);
    ~VideoPreviewView();
    VideoPreviewView(const VideoPreviewView&) = delete;
    VideoPreviewView& operator=(const VideoPreviewView&) = delete;

    // The owner redrew: binds the current session and reports the layer again.
    void update(std::shared_ptr<capture::CaptureSession> session, LayerReady onLayerReady);

    const std::shared_ptr<capture::PreviewLayer>& layer() const { return layer_; }
    const std::shared_ptr<capture::CaptureSession>& session() const { return session_; }

private:
    void bind(std::shared_ptr<capture::CaptureSession> session);
    void report(const LayerReady& onLayerReady) const;

    ui::FrameView& view_;
    std::shared_ptr<capture::CaptureSession> session_;
    std::shared_ptr<capture::PreviewLayer> layer_;
    // Pictures reach the view only while this lives.
    std::shared_ptr<bool> bound_;
};

}  // namespace glimra::app
