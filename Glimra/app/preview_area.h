#pragma once

#include <memory>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Glimra/app/core/content_view.h"
#include "Glimra/app/core/preview_area_plan.h"
#include "Glimra/app/core/screen_capture_preview_model.h"
#include "Glimra/capture/recording_manager.h"

class QHBoxLayout;

namespace glimra::app {

class GlimraPreviewCard;
class RecorderScreen;
class RemoteCameraPreviewCard;
class ScreenCapturePreviewCard;

// The recorder screen's row of live previews: the main camera's card (or the phone's while the
// phone camera is used and connected) and, beside it 12 apart, the second source's card (the
// chosen display or window, or the second camera) when there is one. The row keeps the height the
// cards need: 140 for a wide phone picture, 200 otherwise. It follows the engine, its phone source
// and screen service (replaced ones included) and the window's second source mode, and keeps a
// card as long as it shows the same thing.
// Thread: GUI. The engine, the mode and the dispatcher must outlive it.
class PreviewArea final : public QWidget {
    Q_OBJECT

public:
    struct Services {
        dispatch::Dispatcher& dispatcher;
        capture::RecordingManager& engine;
        const dispatch::Published<ContentView::SecondSourceMode>& secondSourceMode;
        ScreenCapturePreviewModel::StillCapturer stillCapturer;
    };

    explicit PreviewArea(Services services, QWidget* parent = nullptr);
    ~PreviewArea() override;

    PreviewAreaInputs inputs() const;
    const PreviewAreaPlan& plan() const { return plan_; }
    QWidget* mainCard() const { return main_; }
    QWidget* secondCard() const { return second_; }

private:
    void followServices();
    void rebuild();
    void placeMainCard();
    void placeSecondCard();
    GlimraPreviewCard* cameraCard(QWidget* existing, const CameraCardContent& content,
                                  std::shared_ptr<capture::CaptureSession> session, bool primary);

    Services services_;
    QHBoxLayout* row_;
    PreviewAreaPlan plan_;
    QPointer<QWidget> main_;
    QPointer<QWidget> second_;
    // What the phone and screen cards were made for.
    std::shared_ptr<remote_camera::RemoteCameraSource> remoteSource_;
    capture::ScreenCaptureManager* screenManager_ = nullptr;
    std::vector<dispatch::Subscription> subscriptions_;
    std::vector<dispatch::Subscription> serviceSubscriptions_;
};

// Puts the preview row into the recorder screen when the window runs on the application's
// recording engine (a stand-in engine keeps the empty slot).
void installPreviewArea(RecorderScreen& screen, ContentView& view);

}  // namespace glimra::app
