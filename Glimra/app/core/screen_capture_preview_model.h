#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Glimra/capture/recording_manager.h"
#include "Glimra/capture/screen_capture_manager.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"

namespace glimra::app {

// The screen card's picture: one still of the chosen display or window, taken when the card
// appears and again whenever another source is chosen; never while a take records. The last still
// stays until the next one arrives; a failed still changes nothing. Only the newest request counts:
// a still that comes back after a newer request, or after the card went, is dropped.
// Thread: main. The manager and the recording flag must outlive it.
class ScreenCapturePreviewModel {
public:
    using StillDone = std::function<void(Result<graphics::Frame>)>;
    // Takes one still of `source` (drawing the pointer when asked) and calls `done` on main.
    using StillCapturer =
        std::function<void(const capture::ScreenCaptureSource& source, bool showsCursor, StillDone done)>;

    static constexpr int kStillWidth = 480;
    static constexpr int kStillHeight = 270;

    ScreenCapturePreviewModel(capture::ScreenCaptureManager& manager, const dispatch::Published<bool>& isRecording,
                              StillCapturer capturer);
    ~ScreenCapturePreviewModel();
    ScreenCapturePreviewModel(const ScreenCapturePreviewModel&) = delete;
    ScreenCapturePreviewModel& operator=(const ScreenCapturePreviewModel&) = delete;

    // The card appeared: a still now, and one for every later change of the chosen source.
    void appear();
    // The card went: the still under way is dropped and source changes are no longer followed.
    void disappear();
    void refreshScreenPreview();

    // The last still; null before the first.
    const dispatch::Published<graphics::Frame>& previewImage() const { return previewImage_; }
    // A still has been asked for and has not come back.
    bool isCapturing() const { return pending_.has_value(); }

private:
    void handleStill(uint64_t request, Result<graphics::Frame> still);

    capture::ScreenCaptureManager& manager_;
    const dispatch::Published<bool>& isRecording_;
    StillCapturer capturer_;
    dispatch::Published<graphics::Frame> previewImage_;
    std::optional<uint64_t> pending_;
    uint64_t requests_ = 0;
    dispatch::Subscription selection_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Takes the still on a worker queue of its own from the X display, fitted into 480 x 270.
ScreenCapturePreviewModel::StillCapturer makeScreenStillCapturer(dispatch::Dispatcher& dispatcher);
// The same, except where the system's picker chooses the screen (a Wayland session): there the
// still comes from a short stream of the engine's screen service.
ScreenCapturePreviewModel::StillCapturer makeScreenStillCapturer(dispatch::Dispatcher& dispatcher,
                                                                 capture::RecordingManager& engine);

}  // namespace glimra::app
