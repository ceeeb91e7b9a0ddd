/*
 * Follows the rotation of a phone used as the primary camera and records at take start the angle
 * its clip should have. Coordinator observations and picture tags both end in
 * updateContinuityCaptureAngle, which stores the angle and may turn the preview; tags arrive on
 * the sample queue and hop to main first. At take start refreshContinuityOrientation rebuilds the
 * coordinator in automatic mode, then configureContinuityOrientation sets the recording connection
 * to 0 and fills takeStart_.
 */
#include "Glimra/capture/continuity_orientation.h"

#include <cmath>
#include <limits>

#include "platform/foundation/enum_strings.h"
#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

using model::CameraOrientationMode;

// NaN equals nothing, so after a reset the first tagged picture counts as a change even when its
// angle is 0.
constexpr double kNoAngle = std::numeric_limits<double>::quiet_NaN();

// Angles in log lines: whole degrees, the fraction dropped.
std::string whole(double angle) {
    return std::to_string(static_cast<long long>(angle));
}

std::string orientationText(const CaptureConnection& connection) {
    if (!connection.isVideoOrientationSupported())
        return "unsupported";
    const auto orientation = connection.videoOrientation();
    if (!orientation)
        return "unknown";
    switch (*orientation) {
        case VideoOrientation::portrait:
            return "portrait";
        case VideoOrientation::portraitUpsideDown:
            return "portraitUpsideDown";
        case VideoOrientation::landscapeRight:
            return "landscapeRight";
        case VideoOrientation::landscapeLeft:
            return "landscapeLeft";
    }
    return "unknown";
}

// Compares exactly, so the angle must be snapped first.
bool isUpright(double angle) {
    return angle == 90 || angle == 270;
}

}  // namespace

double snapToQuadrant(double angle) {
    // fmod keeps the sign of its input, so 360 is added before the second pass: -90 becomes 270
    // and 450 becomes 90.
    const double n = std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0);
    double pick = 0;
    for (const double candidate : {90.0, 180.0, 270.0}) {
        // The strict comparison leaves a tie with the smaller candidate: 135 is 45 away from both
        // 90 and 180 and stays at 90.
        if (std::abs(candidate - n) < std::abs(pick - n))
            pick = candidate;
    }
    return pick;
}

std::optional<double> angleOfOrientationTag(std::optional<int> tag) {
    if (!tag)
        return std::nullopt;
    switch (*tag) {
        case 1:
        case 2:
            return 0.0;
        case 3:
        case 4:
            return 180.0;
        case 5:
        case 6:
            return 90.0;
        case 7:
        case 8:
            return 270.0;
        default:
            return std::nullopt;
    }
}

// The dispatcher is held by reference and must outlive this object. Nothing is observed until
// setUpContinuityRotationCoordinator runs.
ContinuityOrientation::ContinuityOrientation(dispatch::Dispatcher& dispatcher,
                                             RotationCoordinatorFactory makeCoordinator, ModeSource orientationMode)
    : dispatcher_(dispatcher),
      makeCoordinator_(std::move(makeCoordinator)),
      orientationMode_(std::move(orientationMode)),
      sampleAngleSeen_(kNoAngle),
      self_(std::make_shared<ContinuityOrientation*>(this)) {}

// Members go in reverse order of declaration: self_ first, so waiting main tasks find nothing to
// lock, and the subscriptions before the coordinator they observe.
ContinuityOrientation::~ContinuityOrientation() = default;

void ContinuityOrientation::setPrimaryVideoDevice(std::optional<DeviceIdentity> device) {
    // Worked out before the device is moved from. A true flag implies that primaryVideoDevice_
    // holds a value, which refreshContinuityOrientation relies on.
    primaryIsContinuity_ = device && isContinuityCamera(*device);
    primaryVideoDevice_ = std::move(device);
}

bool ContinuityOrientation::primaryIsContinuityCamera() const {
    return primaryIsContinuity_;
}

void ContinuityOrientation::resetContinuityRotationState() {
    captureObservation_.reset();
    previewObservation_.reset();
    coordinator_.reset();
    latestCaptureAngle_ = 0;
    latestSampleAngle_.reset();
    // Must be cleared together with latestSampleAngle_; otherwise a phone held still would keep
    // sending an angle already seen, and latestSampleAngle_ would stay empty until it was turned.
    sampleAngleSeen_ = kNoAngle;
    takeStart_ = {};
}

void ContinuityOrientation::setUpContinuityRotationCoordinator(const DeviceIdentity& device) {
    // Comes before the device check, so changing to another kind of camera also drops the phone's
    // coordinator.
    resetContinuityRotationState();
    if (!isContinuityCamera(device))
        return;
    const auto layer = previewLayer_.lock();
    coordinator_ = makeCoordinator_ ? makeCoordinator_(device, layer.get()) : nullptr;
    if (!coordinator_)
        return;
    const double capture = snapToQuadrant(coordinator_->videoRotationAngleForHorizonLevelCapture());
    const double preview = snapToQuadrant(coordinator_->videoRotationAngleForHorizonLevelPreview());
    // Capture 0 with preview 90 resolves to 90; capture 180 with preview 90 stays 180. The angle
    // is stored directly, without turning the preview.
    latestCaptureAngle_ = capture == 0 && preview != 0 ? preview : capture;

    // The subscriptions end with this object, so the callbacks never outlive it.
    captureObservation_ = coordinator_->observeCaptureAngle([this] { handleContinuityRotationChange("capture"); });
    previewObservation_ = coordinator_->observePreviewAngle([this] { handleContinuityRotationChange("preview"); });
    logPlainLine("📹 Continuity rotation coordinator ready for \"" + logSafe(device.localizedName) +
                 "\" (capture: " + whole(capture) + "°, preview: " + whole(preview) +
                 "°, resolved: " + whole(latestCaptureAngle_) + "°)");
}

// Both angles are read again whichever one changed; `source` only labels the log line. With
// capture at 90, a preview change to 180 still resolves to 90.
void ContinuityOrientation::handleContinuityRotationChange(std::string_view source) {
    if (!coordinator_)
        return;
    const double capture = snapToQuadrant(coordinator_->videoRotationAngleForHorizonLevelCapture());
    const double preview = snapToQuadrant(coordinator_->videoRotationAngleForHorizonLevelPreview());
    updateContinuityCaptureAngle(source, capture == 0 && preview != 0 ? preview : capture);
}

void ContinuityOrientation::updateContinuityCaptureAngle(std::string_view source, double angle) {
    const double snapped = snapToQuadrant(angle);
    // Both sides are snapped, so exact equality is enough to drop repeats.
    if (snapped == latestCaptureAngle_)
        return;
    latestCaptureAngle_ = snapped;
    logPlainLine("📹 Continuity rotation update (" + std::string(source) + "): " + whole(snapped) + "°");
    // In automatic mode the angle is only stored here; the preview is turned at take start.
    if (orientationMode_() != CameraOrientationMode::automatic)
        applyPreviewRotation(snapped);
}

void ContinuityOrientation::handlePrimaryVideoSample(std::optional<int> orientationTag) {
    if (!primaryIsContinuity_)
        return;
    const auto angle = angleOfOrientationTag(orientationTag);
    if (!angle)
        return;
    const double snapped = snapToQuadrant(*angle);
    // Stores and compares in one atomic step. After a reset, tags 6, 6, 5, 8 give 90, 90, 90, 270
    // and post just two tasks.
    if (sampleAngleSeen_.exchange(snapped) == snapped)
        return;
    dispatcher_.mainQueue().async([weak = std::weak_ptr(self_), snapped] {
        const auto self = weak.lock();
        if (!self)
            return;
        ContinuityOrientation& orientation = **self;
        // Stored before the update, which returns early if the coordinator already reported this
        // angle; observe() must still find the sample.
        orientation.latestSampleAngle_ = snapped;
        orientation.updateContinuityCaptureAngle("sample", snapped);
    });
}

void ContinuityOrientation::applyPreviewRotation(double angle) {
    if (!primaryIsContinuity_)
        return;
    const auto layer = previewLayer_.lock();
    if (!layer || !layer->connection())
        return;
    applyRotationAngle(*layer->connection(), angle);
}

std::optional<double> ContinuityOrientation::currentPreviewRotationAngle() const {
    const auto layer = previewLayer_.lock();
    CaptureConnection* connection = layer ? layer->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    const double angle = snapToQuadrant(connection->videoRotationAngle());
    const bool orientations = connection->isVideoOrientationSupported();
    if (orientations) {
        // A supported orientation outranks the angle, except landscapeRight, which also stands in
        // for a missing one and leaves the decision to the checks below.
        switch (connection->videoOrientation().value_or(VideoOrientation::landscapeRight)) {
            case VideoOrientation::portrait:
                return 90.0;
            case VideoOrientation::landscapeLeft:
                return 180.0;
            case VideoOrientation::portraitUpsideDown:
                return 270.0;
            case VideoOrientation::landscapeRight:
                break;
        }
    }
    // A supported non-zero angle wins. Otherwise a connection with orientations gives 0, and one
    // without gives 0 only if it supports that angle, else none.
    const bool angleSupported = connection->isVideoRotationAngleSupported(angle);
    if (angle != 0 && angleSupported)
        return angle;
    if (orientations)
        return 0.0;
    if (angleSupported)
        return angle;
    return std::nullopt;
}

std::optional<double> ContinuityOrientation::previewDisplayAngle() const {
    const auto layer = previewLayer_.lock();
    if (!layer)
        return std::nullopt;
    const model::Size size = layer->rectOfInterestSize();
    // Written as a negated > so that NaN sizes are rejected too.
    if (!(size.width > 0.001) || !(size.height > 0.001))
        return std::nullopt;
    // For a width of 100, a height of 106 gives 90 since 105 < 106; a height of 104 passes neither
    // test and gives none.
    if (size.width * 1.05 < size.height)
        return 90.0;
    if (size.height * 1.05 < size.width)
        return 0.0;
    return std::nullopt;
}

std::optional<double> ContinuityOrientation::snappedCoordinatorCaptureAngle() const {
    if (!coordinator_)
        return std::nullopt;
    // Read live, because latestCaptureAngle_ may hold a preview, sample or requested angle
    // instead.
    return snapToQuadrant(coordinator_->videoRotationAngleForHorizonLevelCapture());
}

ContinuityOrientation::Observation ContinuityOrientation::observe() const {
    // A sample counts even at 0, whereas a coordinator capture angle of 0 is treated as no
    // observation. The coordinator's preview angle is not consulted.
    if (latestSampleAngle_)
        return {*latestSampleAngle_, "sample", true};
    if (const auto capture = snappedCoordinatorCaptureAngle(); capture && *capture != 0)
        return {*capture, "coordinator.capture", true};
    return {};
}

void ContinuityOrientation::refreshContinuityOrientation() {
    if (!primaryIsContinuity_ || orientationMode_() != CameraOrientationMode::automatic)
        return;
    // The set-up clears the sample angle, so the observe() below can report only the coordinator
    // or "none".
    setUpContinuityRotationCoordinator(*primaryVideoDevice_);
    const Observation observation = observe();
    logPlainLine("📹 Continuity orientation refreshed: observed=" + whole(observation.angle) +
                 "°, source=" + observation.source + ", reliable=" + (observation.reliable ? "true" : "false"));
}

double ContinuityOrientation::requestedAngle(CameraOrientationMode mode) const {
    switch (mode) {
        case CameraOrientationMode::landscape:
            return 0;
        case CameraOrientationMode::portrait:
            // The first upright angle wins, sample before coordinator: sample 180 with coordinator
            // 90 gives 90; with neither upright the result is 270.
            if (latestSampleAngle_ && isUpright(snapToQuadrant(*latestSampleAngle_)))
                return snapToQuadrant(*latestSampleAngle_);
            if (const auto capture = snappedCoordinatorCaptureAngle(); capture && isUpright(*capture))
                return *capture;
            return 270;
        case CameraOrientationMode::automatic:
            break;
    }
    const Observation observation = observe();
    return observation.reliable ? observation.angle : 0;
}

void ContinuityOrientation::configureContinuityOrientation(CaptureConnection* recordingConnection) {
    if (!recordingConnection) {
        logMessage(LogCategory::warning, "No video connection for rotation configuration");
        return;
    }
    recordingConnection->setAutomaticallyAdjustsVideoMirroring(false);
    // Cleared for every camera, so a take from another camera does not inherit the angles and mode
    // of an earlier phone take.
    takeStart_ = {};
    if (!primaryIsContinuity_) {
        latestCaptureAngle_ = 0;
        logPlainLine("📹 Source-native capture enabled (non-Continuity source).");
        return;
    }
    const CameraOrientationMode mode = orientationMode_();
    takeStart_.mode = mode;
    const Observation observation = observe();
    const double requested = requestedAngle(mode);
    // The value returned is kept, not the 0 asked for: planContinuityNormalization falls back on
    // it when the requested angle is 0.
    takeStart_.appliedAngle = applyRotationAngle(*recordingConnection, 0);
    takeStart_.requestedAngle = requested;
    // Later reports are compared with this value: after 270, another 270 is dropped and a 90 goes
    // through.
    latestCaptureAngle_ = requested;
    // Without a reliable observation the automatic request of 0 is only a default, so the preview
    // is left as it is.
    if (mode != CameraOrientationMode::automatic || observation.reliable)
        applyPreviewRotation(requested);
    // Comes last because it reads takeStart_ and the preview's angle after the turn.
    logTakeStart(mode, observation, *recordingConnection);
}

void ContinuityOrientation::logTakeStart(CameraOrientationMode mode, const Observation& observation,
                                         const CaptureConnection& recordingConnection) const {
    const std::string preview = whole(currentPreviewRotationAngle().value_or(0));
    // -1 marks a missing value here and for the sample, as 0 is a real angle; a missing preview
    // connection is logged as 0.
    const std::string display = whole(previewDisplayAngle().value_or(-1));
    const std::string sample = whole(latestSampleAngle_.value_or(-1));
    const std::string orientation = orientationText(recordingConnection);
    if (mode != CameraOrientationMode::automatic) {
        logPlainLine("📹 Continuity camera forced mode=" + std::string(enumToString(mode)) +
                     ": requested=" + whole(takeStart_.requestedAngle) + "°, recordingConnectionApplied=" +
                     whole(takeStart_.appliedAngle) + "°, previewLayer=" + preview + "°, previewDisplay=" + display +
                     "°, sample=" + sample + "°, connectionOrientation=" + orientation);
        return;
    }
    logPlainLine("📹 Continuity camera source-native mode (auto): observed=" + whole(observation.angle) +
                 "°, source=" + observation.source + ", reliable=" + (observation.reliable ? "true" : "false") +
                 ", previewLayer=" + preview + "°, previewDisplay=" + display + "°, sample=" + sample +
                 "°, connectionOrientation=" + orientation);
}

}  // namespace glimra::capture
