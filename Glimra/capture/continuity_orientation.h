#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Glimra/capture/capture_connection.h"
#include "Glimra/capture/device_classification.h"
#include "Glimra/capture/rotation_coordinator.h"
#include "Glimra/model/setting_enums.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"

// How the recorder follows a phone used as its primary camera. The recording connection always
// captures at 0 degrees (the picture as the phone sends it); the rotation the take should have is
// only recorded at take start, as the requested angle together with the applied angle and the
// orientation mode, and the finished clip is turned or cropped from those values afterwards. The
// camera preview is turned by the same rules. Three sources report the phone's rotation: the
// rotation coordinator's capture and preview angles, and the orientation tag of each picture.
//
// Angles are degrees; after snapping each is 0, 90, 180 or 270.
//
// Thread: main, except handlePrimaryVideoSample, which runs on the camera's sample queue.
namespace glimra::capture {

// The nearest of 0, 90, 180 and 270 to the angle brought into [0, 360), by plain difference (so
// 350 gives 270, not 0); a tie keeps the smaller angle (45 gives 0).
double snapToQuadrant(double angle);

// The angle of a picture's orientation tag (1 to 8): 1, 2 give 0; 3, 4 give 180; 5, 6 give 90;
// 7, 8 give 270. None for a missing tag or one outside 1 to 8.
std::optional<double> angleOfOrientationTag(std::optional<int> tag);

// What a take start recorded, read when the take's primary file is finished.
struct ContinuityTakeStart {
    double requestedAngle = 0;
    double appliedAngle = 0;
    model::CameraOrientationMode mode = model::CameraOrientationMode::automatic;
    bool operator==(const ContinuityTakeStart&) const = default;
};

class ContinuityOrientation {
public:
    using ModeSource = std::function<model::CameraOrientationMode()>;

    // `orientationMode` reads the current setting on main.
    ContinuityOrientation(dispatch::Dispatcher& dispatcher, RotationCoordinatorFactory makeCoordinator,
                          ModeSource orientationMode);
    ~ContinuityOrientation();
    ContinuityOrientation(const ContinuityOrientation&) = delete;
    ContinuityOrientation& operator=(const ContinuityOrientation&) = delete;

    // The primary camera and the window's preview (held weakly). Setting them changes nothing else:
    // the caller rebuilds the coordinator with setUpContinuityRotationCoordinator.
    void setPrimaryVideoDevice(std::optional<DeviceIdentity> device);
    void setPreviewLayer(std::weak_ptr<PreviewLayer> layer) { previewLayer_ = std::move(layer); }

    // Drops the coordinator with its observations and clears every angle and the take-start values.
    void resetContinuityRotationState();
    // Resets, then for a phone used as a camera makes and observes its coordinator (when the
    // platform has one) and takes its current angle.
    void setUpContinuityRotationCoordinator(const DeviceIdentity& device);
    // A coordinator angle changed: the capture angle wins; the preview angle counts while it reads 0.
    void handleContinuityRotationChange(std::string_view source);
    // A new rotation from `source`; turns the preview unless the mode is automatic.
    void updateContinuityCaptureAngle(std::string_view source, double angle);

    // Sample queue: one picture of the primary camera arrived with this orientation tag. Only a change
    // of its angle is handed to main.
    void handlePrimaryVideoSample(std::optional<int> orientationTag);

    void applyPreviewRotation(double angle);
    // The preview connection's angle, from its orientation where it has one; none without a connection.
    std::optional<double> currentPreviewRotationAngle() const;
    // 90 when the preview shows a clearly upright part of the picture, 0 a clearly wide one, none
    // when within 5 % or without a preview.
    std::optional<double> previewDisplayAngle() const;

    // Take start, in this order, before the outputs start recording. `recordingConnection` is the
    // primary movie output's video connection, null when it has none.
    void refreshContinuityOrientation();
    void configureContinuityOrientation(CaptureConnection* recordingConnection);

    double latestContinuityCaptureAngle() const { return latestCaptureAngle_; }
    std::optional<double> latestContinuitySampleAngle() const { return latestSampleAngle_; }
    const ContinuityTakeStart& takeStart() const { return takeStart_; }
    bool hasCoordinator() const { return coordinator_ != nullptr; }
    bool primaryIsContinuityCamera() const;

private:
    struct Observation {
        double angle = 0;
        std::string source = "none";
        bool reliable = false;
    };
    Observation observe() const;
    double requestedAngle(model::CameraOrientationMode mode) const;
    std::optional<double> snappedCoordinatorCaptureAngle() const;
    void logTakeStart(model::CameraOrientationMode mode, const Observation& observation,
                      const CaptureConnection& recordingConnection) const;

    dispatch::Dispatcher& dispatcher_;
    RotationCoordinatorFactory makeCoordinator_;
    ModeSource orientationMode_;
    std::optional<DeviceIdentity> primaryVideoDevice_;
    std::atomic<bool> primaryIsContinuity_{false};
    std::weak_ptr<PreviewLayer> previewLayer_;

    std::unique_ptr<RotationCoordinator> coordinator_;
    dispatch::Subscription captureObservation_;
    dispatch::Subscription previewObservation_;
    double latestCaptureAngle_ = 0;
    std::optional<double> latestSampleAngle_;
    // The sample queue's copy of latestSampleAngle_ (NaN: none); a stale read costs one redundant hop.
    std::atomic<double> sampleAngleSeen_;
    ContinuityTakeStart takeStart_;
    // Tasks posted to main hold this weakly, so those that arrive after the object is gone do nothing.
    std::shared_ptr<ContinuityOrientation*> self_;
};

}  // namespace glimra::capture
