#pragma once

#include <memory>

#include <QVariantAnimation>

#include "Glimra/app/core/screen_capture_preview_model.h"
#include "Glimra/app/preview_card_surface.h"

namespace glimra::app {

// The chosen display or window as one still (no live stream), under a header with a window's or
// a display's symbol and the source's name. Until the first still arrives the picture area shows
// a small spinner over "Loading preview...". Stills are taken when the card is shown and whenever
// another source is chosen, never while recording; hiding the card drops a still under way.
// Thread: GUI. The manager, the recording flag and the dispatcher must outlive it.
class ScreenCapturePreviewCard final : public PreviewCardSurface {
    Q_OBJECT

public:
    ScreenCapturePreviewCard(dispatch::Dispatcher& dispatcher, capture::ScreenCaptureManager& manager,
                             const dispatch::Published<bool>& isRecording,
                             ScreenCapturePreviewModel::StillCapturer capturer, QWidget* parent = nullptr);
    ~ScreenCapturePreviewCard() override;

    ScreenCapturePreviewModel& model() { return model_; }
    bool showsLoading() const { return !model_.previewImage().value(); }

protected:
    Header header() const override;
    CardOutline outline() const override;
    void paintPicture(QPainter& painter, const QRectF& picture, const graphics::Frame& frame) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintLoading(QPainter& painter, const QRectF& picture);

    capture::ScreenCaptureManager& manager_;
    const dispatch::Published<bool>& isRecording_;
    ScreenCapturePreviewModel model_;
    QVariantAnimation spinner_;
    std::vector<dispatch::Subscription> subscriptions_;
};

}  // namespace glimra::app
