/*
 * Tests how a camera's rotation is worked out and applied: the angle helpers by themselves, then
 * ContinuityOrientation against a hand-drained dispatcher and a fake coordinator, preview and
 * recording connection. The fixture owns the angles and the mode, and the object under test reads
 * them through the coordinator and a callback, so a test changes a field and then fires the stored
 * observer, sends a sample or starts a take. A take start is a refresh followed by a configure
 * step; its result is read back from takeStart() and from the two fake connections.
 */
#include <gtest/gtest.h>

#include "Glimra/capture/continuity_orientation.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/capture/captured_log.h"

namespace glimra::capture {
namespace {

using model::CameraOrientationMode;

// The name of the first device makes it a Continuity camera and the second is an ordinary camera,
// so choosing one or the other selects between the two paths tested below.
const DeviceIdentity kPhoneCamera{"Anna's iPhone Camera", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"};
const DeviceIdentity kWebcam{"Integrated Webcam", "usb-0000:00:14.0-5"};

class FakeConnection : public CaptureConnection {
public:
    // The two support flags pick the branch in applyRotationAngle: angle first, then orientation,
    // else nothing is set. The defaults support angles only, hence
    // "connectionOrientation=unsupported" in the expected log lines.
    bool anglesSupported = true;
    bool orientationsSupported = false;
    double angle = 0;
    std::optional<VideoOrientation> orientation;
    // Starts true so that a take start switching it off can be seen.
    bool adjustsMirroring = true;

    bool isVideoRotationAngleSupported(double) const override { return anglesSupported; }
    double videoRotationAngle() const override { return angle; }
    void setVideoRotationAngle(double value) override { angle = value; }
    bool isVideoOrientationSupported() const override { return orientationsSupported; }
    std::optional<VideoOrientation> videoOrientation() const override { return orientation; }
    void setVideoOrientation(VideoOrientation value) override { orientation = value; }
    void setAutomaticallyAdjustsVideoMirroring(bool value) override { adjustsMirroring = value; }
};

class FakePreview : public PreviewLayer {
public:
    FakeConnection fakeConnection;
    bool connected = true;
    // Taller than wide, which previewDisplayAngle() reads as 90; the "previewDisplay=90°" in the
    // expected log lines comes from this size.
    model::Size size{1080, 1920};
    // The pointer leads into this object, so it is valid only while the preview lives.
    CaptureConnection* connection() override { return connected ? &fakeConnection : nullptr; }
    model::Size rectOfInterestSize() const override { return size; }
};

// The angles a test sets; the coordinator made from them reports them and their changes.
struct CoordinatorAngles {
    double capture = 0;
    double preview = 0;
    // Empty while nothing observes the angle. Setting an angle notifies nobody: a test has to call
    // this itself, and only while a subscription is active.
    std::function<void()> captureChanged;
    std::function<void()> previewChanged;
    int made = 0;
};

// Holds the angles by reference, so they must outlive it. There is one callback slot per angle,
// shared by all coordinators made from the same angles: an older subscription that ended after a
// newer one began would clear the newer callback.
class FakeCoordinator : public RotationCoordinator {
public:
    explicit FakeCoordinator(CoordinatorAngles& angles) : angles_(angles) {}
    double videoRotationAngleForHorizonLevelCapture() const override { return angles_.capture; }
    double videoRotationAngleForHorizonLevelPreview() const override { return angles_.preview; }
    dispatch::Subscription observeCaptureAngle(std::function<void()> changed) override {
        angles_.captureChanged = std::move(changed);
        // The cancel function reaches the slot through this coordinator, so the subscription has
        // to end before the coordinator is destroyed.
        return dispatch::Subscription([this] { angles_.captureChanged = nullptr; });
    }
    dispatch::Subscription observePreviewAngle(std::function<void()> changed) override {
        angles_.previewChanged = std::move(changed);
        return dispatch::Subscription([this] { angles_.previewChanged = nullptr; });
    }

private:
    CoordinatorAngles& angles_;
};

class ContinuityOrientationTest : public ::testing::Test {
protected:
    // `withCoordinator` false: the platform has no angle source.
    void makeOrientation(bool withCoordinator = true) {
        RotationCoordinatorFactory factory = platformRotationCoordinatorFactory();
        if (withCoordinator) {
            // Counts each call, so a test can tell a kept coordinator from a rebuilt one.
            factory = [this](const DeviceIdentity&, PreviewLayer*) {
                ++angles_.made;
                return std::make_unique<FakeCoordinator>(angles_);
            };
        }
        // The mode is read through a callback, so a test may change mode_ after this line. On a
        // repeated call the previous object is destroyed here, before choose() subscribes again,
        // and its ending subscriptions cannot clear the new callbacks.
        orientation_ = std::make_unique<ContinuityOrientation>(dispatcher_, factory, [this] { return mode_; });
        orientation_->setPreviewLayer(preview_);
    }

    // Switching cameras takes both calls with the same device. Together they leave a phone camera
    // with a coordinator and any other camera without one.
    void choose(const DeviceIdentity& device) {
        orientation_->setPrimaryVideoDevice(device);
        orientation_->setUpContinuityRotationCoordinator(device);
    }

    // The handler only queues its work for the main side; draining runs it here, so the new angle
    // is in place on return. A test that counts queued work calls the handler directly instead.
    void sample(int tag) {
        orientation_->handlePrimaryVideoSample(tag);
        dispatcher_.drain();
    }

    // The refresh has to come first: in automatic mode it drops earlier samples and builds a new
    // coordinator, and the configure step then picks an angle from what is left.
    void startTake() {
        orientation_->refreshContinuityOrientation();
        orientation_->configureContinuityOrientation(&recording_);
    }

    // Members are destroyed in reverse order, so orientation_ goes first, while the dispatcher,
    // angles and mode it refers to still exist.
    dispatch::ManualDispatcher dispatcher_;
    CoordinatorAngles angles_;
    CameraOrientationMode mode_ = CameraOrientationMode::automatic;
    std::shared_ptr<FakePreview> preview_ = std::make_shared<FakePreview>();
    FakeConnection recording_;
    std::unique_ptr<ContinuityOrientation> orientation_;
};

// The input is first brought into 0 to 359, then compared without wrapping round. So 350 gives
// 270, which is 80 away, and not 0, which is 350 away by plain difference; -10 becomes 350 and
// ends the same way. A tie goes to the lower angle: 45 gives 0 and 135 gives 90.
TEST(ContinuityAngleTest, SnapsToTheNearestRightAngleByPlainDifference) {
    const std::pair<double, double> cases[] = {
        {44, 0},   {45, 0},    {46, 90},   {135, 90}, {136, 180}, {225, 180}, {-90, 270},
        {450, 90}, {350, 270}, {-10, 270}, {360, 0},  {719, 270}, {90.4, 90},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(snapToQuadrant(in), out);
    }
}

// Tags 1 to 8 share four angles in neighbouring pairs. A missing tag or one outside that range
// gives no angle instead of 0, so it cannot be mistaken for a picture that needs no turning.
TEST(ContinuityAngleTest, OrientationTagsMapToAngles) {
    const std::pair<std::optional<int>, std::optional<double>> cases[] = {
        {1, 0.0},
        {2, 0.0},
        {3, 180.0},
        {4, 180.0},
        {5, 90.0},
        {6, 90.0},
        {7, 270.0},
        {8, 270.0},
        {0, std::nullopt},
        {9, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [tag, angle] : cases) {
        SCOPED_TRACE(tag.value_or(-1));
        EXPECT_EQ(angleOfOrientationTag(tag), angle);
    }
}

TEST(ContinuityAngleTest, AppliesByAngleElseByOrientationElseKeepsTheConnection) {
    FakeConnection byAngle;
    // The angle is snapped before it is set, and the return value is the angle now in force: 265
    // becomes 270.
    EXPECT_EQ(applyRotationAngle(byAngle, 265), 270);
    EXPECT_EQ(byAngle.angle, 270);

    const std::pair<double, VideoOrientation> orientations[] = {
        {90, VideoOrientation::portrait},
        {180, VideoOrientation::landscapeLeft},
        {270, VideoOrientation::portraitUpsideDown},
        {0, VideoOrientation::landscapeRight},
    };
    for (const auto& [angle, expected] : orientations) {
        SCOPED_TRACE(angle);
        FakeConnection byOrientation;
        byOrientation.anglesSupported = false;
        byOrientation.orientationsSupported = true;
        EXPECT_EQ(applyRotationAngle(byOrientation, angle), angle);
        EXPECT_EQ(byOrientation.orientation, expected);
    }

    // With neither way to rotate, the result is the 90 the connection already had and not the 0
    // asked for.
    FakeConnection neither;
    neither.anglesSupported = false;
    neither.angle = 90;
    EXPECT_EQ(applyRotationAngle(neither, 0), 90);
}

TEST_F(ContinuityOrientationTest, CoordinatorResolvesToItsCaptureAngleAndToThePreviewAngleWhileThatReadsZero) {
    makeOrientation();
    CapturedLog log;
    angles_.capture = 0;
    angles_.preview = 90;
    choose(kPhoneCamera);
    EXPECT_EQ(orientation_->latestContinuityCaptureAngle(), 90);
    EXPECT_EQ(log.lines().back(),
              "📹 Continuity rotation coordinator ready for \"Anna's iPhone Camera\" (capture: 0°, preview: 90°, "
              "resolved: 90°)");

    // A change of the capture angle wins over the preview angle.
    angles_.capture = 270;
    // The preview still reads 90, but it counts only while the capture angle is 0, so the result
    // moves to 270.
    angles_.captureChanged();
    EXPECT_EQ(orientation_->latestContinuityCaptureAngle(), 270);
    EXPECT_EQ(log.lines().back(), "📹 Continuity rotation update (capture): 270°");

    // The same angle again: nothing logged, the preview left alone.
    mode_ = CameraOrientationMode::portrait;
    // Portrait is a forced mode, in which a new angle would turn the preview. That 180 stays in
    // place shows that the repeated 270 ended the update early.
    preview_->fakeConnection.angle = 180;
    const size_t lines = log.lines().size();
    angles_.previewChanged();
    EXPECT_EQ(log.lines().size(), lines);
    EXPECT_EQ(preview_->fakeConnection.angle, 180);

    // A webcam gets no coordinator, and choosing it ends the phone's observations.
    choose(kWebcam);
    EXPECT_FALSE(orientation_->hasCoordinator());
    EXPECT_FALSE(angles_.captureChanged);
    // Still 1: the factory is not even asked for a coordinator when the webcam is chosen.
    EXPECT_EQ(angles_.made, 1);
}

TEST_F(ContinuityOrientationTest, LaterRotationsTurnThePreviewOnlyInForcedModes) {
    makeOrientation();
    choose(kPhoneCamera);
    orientation_->updateContinuityCaptureAngle("capture", 90);
    EXPECT_EQ(preview_->fakeConnection.angle, 0);

    mode_ = CameraOrientationMode::landscape;
    // Uses 180 because a second 90 would be dropped as unchanged before the mode mattered.
    orientation_->updateContinuityCaptureAngle("capture", 180);
    EXPECT_EQ(preview_->fakeConnection.angle, 180);
}

TEST_F(ContinuityOrientationTest, RequestedAngleAtTakeStartFollowsTheModeAndTheSources) {
    struct Case {
        const char* what;
        CameraOrientationMode mode;
        std::optional<int> sampleTag;  // sent after the take start's refresh would have run
        double coordinatorCapture;
        double requested;
        bool previewTurned;
        const char* logLine;
    };
    // Portrait takes the sample if it is 90 or 270, then the coordinator, then falls back to 270:
    // tag 8 (270) beats the coordinator's 90, while tag 3 (180) is passed over for it. Landscape
    // is 0 whatever the sources say. Automatic takes the observed angle, and a coordinator reading
    // 0 for both angles counts as no source.
    const Case cases[] = {
        {"portrait prefers an upright sample", CameraOrientationMode::portrait, 8, 90, 270, true,
         "📹 Continuity camera forced mode=Portrait: requested=270°, recordingConnectionApplied=0°, "
         "previewLayer=270°, previewDisplay=90°, sample=270°, connectionOrientation=unsupported"},
        {"portrait skips a sample on its side", CameraOrientationMode::portrait, 3, 90, 90, true, nullptr},
        {"portrait without an upright source", CameraOrientationMode::portrait, std::nullopt, 0, 270, true, nullptr},
        {"landscape whatever the sources", CameraOrientationMode::landscape, 6, 90, 0, true, nullptr},
        {"auto with nothing reliable", CameraOrientationMode::automatic, std::nullopt, 0, 0, false,
         "📹 Continuity camera source-native mode (auto): observed=0°, source=none, reliable=false, "
         "previewLayer=0°, previewDisplay=90°, sample=-1°, connectionOrientation=unsupported"},
        {"auto with the coordinator", CameraOrientationMode::automatic, std::nullopt, 90, 90, true,
         "📹 Continuity camera source-native mode (auto): observed=90°, source=coordinator.capture, "
         "reliable=true, previewLayer=90°, previewDisplay=90°, sample=-1°, connectionOrientation=unsupported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeOrientation();
        mode_ = c.mode;
        // Set before choose(), because setting up the coordinator already reads the angle.
        angles_.capture = c.coordinatorCapture;
        preview_->fakeConnection.angle = 0;
        // Any value but 0 would do, so that the 0 found afterwards must have been set by the take
        // start.
        recording_.angle = 90;
        choose(kPhoneCamera);
        if (c.sampleTag)
            sample(*c.sampleTag);
        // Reset again because a sample in a forced mode can turn the preview; a turn seen below
        // then belongs to the take start.
        preview_->fakeConnection.angle = 0;
        CapturedLog log;
        startTake();
        // The recording connection goes to 0 in each case. The wanted angle is only kept in the
        // take start, next to the 0 that was applied.
        EXPECT_EQ(orientation_->takeStart(), (ContinuityTakeStart{c.requested, 0, c.mode}));
        EXPECT_EQ(orientation_->latestContinuityCaptureAngle(), c.requested);
        EXPECT_EQ(recording_.angle, 0);
        EXPECT_FALSE(recording_.adjustsMirroring);
        EXPECT_EQ(preview_->fakeConnection.angle, c.previewTurned ? c.requested : 0);
        if (c.logLine) {
            EXPECT_EQ(log.lines().back(), c.logLine);
        }
    }
}

TEST_F(ContinuityOrientationTest, AutoModeRebuildsTheCoordinatorAtTakeStartAndForgetsEarlierSamples) {
    makeOrientation();
    choose(kPhoneCamera);
    sample(6);
    EXPECT_EQ(orientation_->latestContinuitySampleAngle(), 90);
    CapturedLog log;
    startTake();
    // One coordinator from choose() and one from the refresh.
    EXPECT_EQ(angles_.made, 2);
    EXPECT_EQ(orientation_->latestContinuitySampleAngle(), std::nullopt);
    EXPECT_EQ(log.count("📹 Continuity orientation refreshed: observed=0°, source=none, reliable=false"), 1u);
    EXPECT_EQ(orientation_->takeStart().requestedAngle, 0);

    // A sample after the refresh is the most reliable source.
    sample(6);
    // Configures without another startTake(), whose refresh would drop the sample just sent.
    orientation_->configureContinuityOrientation(&recording_);
    EXPECT_EQ(orientation_->takeStart().requestedAngle, 90);
}

TEST_F(ContinuityOrientationTest, WithoutAnAngleSourceOnlyThePicturesTagsCount) {
    makeOrientation(/*withCoordinator=*/false);
    mode_ = CameraOrientationMode::portrait;
    choose(kPhoneCamera);
    EXPECT_FALSE(orientation_->hasCoordinator());
    startTake();
    EXPECT_EQ(orientation_->takeStart().requestedAngle, 270);
    sample(6);
    startTake();
    // In portrait mode the sample survives the refresh, unlike in automatic mode, and replaces the
    // fallback of 270.
    EXPECT_EQ(orientation_->takeStart().requestedAngle, 90);
}

TEST_F(ContinuityOrientationTest, ARepeatedTagCrossesToMainOnceAndOtherCamerasAreIgnored) {
    makeOrientation();
    choose(kPhoneCamera);
    CapturedLog log;
    for (int i = 0; i < 5; ++i)
        orientation_->handlePrimaryVideoSample(6);
    orientation_->handlePrimaryVideoSample(std::nullopt);
    orientation_->handlePrimaryVideoSample(11);
    // Five equal tags queue one task. The missing tag and tag 11 have no angle and queue nothing.
    EXPECT_EQ(dispatcher_.drain(), 1u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"📹 Continuity rotation update (sample): 90°"});

    choose(kWebcam);
    orientation_->handlePrimaryVideoSample(8);
    EXPECT_EQ(dispatcher_.drain(), 0u);
    // The phone's 90 was forgotten with the change of camera, and tag 8 from the webcam was
    // dropped before reaching the queue.
    EXPECT_EQ(orientation_->latestContinuitySampleAngle(), std::nullopt);
}

TEST_F(ContinuityOrientationTest, NonPhoneCameraRecordsSourceNativeValues) {
    makeOrientation();
    choose(kPhoneCamera);
    mode_ = CameraOrientationMode::portrait;
    startTake();
    // Makes sure the phone left a non-zero angle behind; otherwise the zeros checked below would
    // prove nothing.
    ASSERT_EQ(orientation_->takeStart().requestedAngle, 270);

    choose(kWebcam);
    CapturedLog log;
    startTake();
    EXPECT_EQ(orientation_->takeStart(), ContinuityTakeStart{});
    EXPECT_EQ(orientation_->latestContinuityCaptureAngle(), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"📹 Source-native capture enabled (non-Continuity source)."});
}

TEST_F(ContinuityOrientationTest, WithoutARecordingConnectionOnlyALineIsLogged) {
    makeOrientation();
    mode_ = CameraOrientationMode::portrait;
    choose(kPhoneCamera);
    startTake();
    CapturedLog log;
    orientation_->configureContinuityOrientation(nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"⚠️ No video connection for rotation configuration"});
    // The take start still holds the 270 of the earlier take: a null connection returns before
    // anything is changed.
    EXPECT_EQ(orientation_->takeStart().requestedAngle, 270);
}

TEST_F(ContinuityOrientationTest, PreviewAnglesFromTheConnectionAndTheLayerShape) {
    makeOrientation();
    choose(kPhoneCamera);
    FakeConnection& connection = preview_->fakeConnection;

    connection.orientationsSupported = true;
    connection.orientation = VideoOrientation::landscapeLeft;
    connection.angle = 90;
    // An orientation that maps to a non-zero angle beats the connection's own angle of 90.
    EXPECT_EQ(orientation_->currentPreviewRotationAngle(), 180);
    connection.orientation = VideoOrientation::landscapeRight;
    // landscapeRight maps to 0, which gives way to the connection's angle; the 0 is used only once
    // angles are unsupported, as in the next step.
    EXPECT_EQ(orientation_->currentPreviewRotationAngle(), 90);
    connection.anglesSupported = false;
    EXPECT_EQ(orientation_->currentPreviewRotationAngle(), 0);
    connection.orientationsSupported = false;
    EXPECT_EQ(orientation_->currentPreviewRotationAngle(), std::nullopt);
    preview_->connected = false;
    EXPECT_EQ(orientation_->currentPreviewRotationAngle(), std::nullopt);

    // The sides must differ clearly before the shape says anything: a ratio of 1.06 is enough,
    // 1.05 is not. A side of 0 gives no angle.
    const std::pair<model::Size, std::optional<double>> shapes[] = {
        {{100, 106}, 90.0}, {{100, 105}, std::nullopt}, {{106, 100}, 0.0}, {{0, 100}, std::nullopt}};
    for (const auto& [size, angle] : shapes) {
        preview_->size = size;
        EXPECT_EQ(orientation_->previewDisplayAngle(), angle);
    }
    // The connection reference above points into the preview, so it must not be used from here on.
    preview_.reset();
    EXPECT_EQ(orientation_->previewDisplayAngle(), std::nullopt);
}

}  // namespace
}  // namespace glimra::capture
