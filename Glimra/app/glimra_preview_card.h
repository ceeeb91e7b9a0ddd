#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Glimra/app/preview_card_surface.h"
#include "Glimra/app/video_preview_view.h"

namespace glimra::app {

// The live picture of one capture session under a header that names the source: its symbol in red
// while the source is active, the "LIVE" pill while an active source records, else a green dot
// while it has video. Without video the picture area shows the "No device" placeholder. With a
// tap action a click anywhere on the picture area calls it once; the header never does.
// Thread: GUI.
class GlimraPreviewCard final : public PreviewCardSurface {
    Q_OBJECT

public:
    struct Content {
        QString title;
        std::string icon;
        std::shared_ptr<capture::CaptureSession> session;
        bool hasVideo = false;
        bool isActive = false;
        bool isRecording = false;
        VideoPreviewView::LayerReady onPreviewLayerReady;
        std::function<void()> onTap;
    };

    GlimraPreviewCard(dispatch::Queue& mainQueue, Content content, QWidget* parent = nullptr);
    ~GlimraPreviewCard() override;

    // The owner's new values; the preview view is made, updated or removed to follow hasVideo.
    void setContent(Content content);
    const Content& content() const { return content_; }
    // The live picture's view; null while there is no video.
    VideoPreviewView* videoPreview() const { return video_.get(); }

protected:
    Header header() const override;
    CardOutline outline() const override;
    void paintPicture(QPainter& painter, const QRectF& picture, const graphics::Frame& frame) override;
    void pictureClicked(QPointF point) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Content content_;
    std::unique_ptr<VideoPreviewView> video_;
};

}  // namespace glimra::app
