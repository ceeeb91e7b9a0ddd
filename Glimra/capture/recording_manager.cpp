/*
 * Starts a take and looks after its state: `startRecording` checks that a take may begin, names
 * its files, clears what the last take left, and then starts the screen and the cameras through
 * `tracks_`. Answers from the tracks come back through callbacks that hold a weak reference to
 * `self_` and the `takeGeneration_` they were made under, so a late one cannot touch a destroyed
 * engine or a newer take. The steps of a start depend on their order, since later ones read paths
 * and flags set by earlier ones. Losing the second camera leaves the take running, while a failed
 * primary camera ends it.
 */
#include "Glimra/capture/recording_manager.h"

#include <cstdio>

#include "Glimra/capture/capture_device_tests.h"
#include "Glimra/capture/capture_recording_tracks.h"
#include "Glimra/capture/log_numbers.h"
#include "Glimra/capture/recorded_take_tidying.h"
#include "Glimra/capture/recording_take_rules.h"
#include "Glimra/capture/screen_capture_error.h"
#include "Glimra/model/app_settings.h"
#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;

// `%g` drops trailing zeros, so 1920 by 1080 reads "(1920, 1080)", and it keeps six significant
// digits.
std::string sizeText(const remote_camera::FrameSize& size) {
    char text[96];
    std::snprintf(text, sizeof(text), "(%g, %g)", size.width, size.height);
    return text;
}

// No device gives no identity, which the subscription in the constructor takes as the sign to
// reset the rotation state.
std::optional<DeviceIdentity> identityOf(const std::optional<CaptureDevice>& device) {
    if (!device)
        return std::nullopt;
    return DeviceIdentity{device->localizedName, device->uniqueID};
}

}  // namespace

// The primary movie output's link to its camera as the orientation logic sees it. Takes are always
// written as the camera delivers them; the angle recorded here is what the take start asked for.
class RecordingConnection final : public CaptureConnection {
public:
    // Every angle is accepted while orientations are reported as unsupported, so the angle is the
    // one thing this connection stores.
    bool isVideoRotationAngleSupported(double) const override { return true; }
    double videoRotationAngle() const override { return angle_; }
    void setVideoRotationAngle(double angle) override { angle_ = angle; }
    bool isVideoOrientationSupported() const override { return false; }
    std::optional<VideoOrientation> videoOrientation() const override { return std::nullopt; }
    void setVideoOrientation(VideoOrientation) override {}
    void setAutomaticallyAdjustsVideoMirroring(bool) override {}

private:
    double angle_ = 0;
};

// `self_` is a shared holder of a plain pointer to the engine and does not own the engine. Posted
// work and callbacks keep weak references to it, which turn empty when the destructor resets it.
RecordingManager::RecordingManager(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      audioMonitor_(deps_.dispatcher),
      self_(std::make_shared<RecordingManager*>(this)) {
    // Filled in here so that `now()` can call it without a check.
    if (!deps_.wallClock)
        deps_.wallClock = [] { return Instant::now(); };
    // The callbacks capture `this` directly, which holds because the destructor destroys `setup_`
    // while the members they read are still there.
    setup_ = std::make_unique<CaptureDeviceSetup>(CaptureDeviceSetup::Dependencies{
        deps_.dispatcher,
        deps_.devices,
        deps_.settings,
        [this] { return isRecording_.value(); },
        deps_.makeRemoteCameraSource,
        [this](const std::string& file, const std::optional<std::string>& sessionID) {
            handleRemoteBackupFile(file, sessionID);
        },
        deps_.screenPlatform,
    });
    // The orientation mode is read from the settings at each call, so a change there applies
    // without making this object again.
    orientation_ = std::make_unique<ContinuityOrientation>(
        deps_.dispatcher,
        deps_.rotationCoordinators ? deps_.rotationCoordinators : platformRotationCoordinatorFactory(),
        [this] { return deps_.settings.cameraOrientationMode().value(); });
    recordingConnection_ = std::make_unique<RecordingConnection>();
    // Keeps the rotation logic on the camera in use: a new device gets its own coordinator, and
    // losing the device clears the state so that no angle of the old camera lingers.
    subscriptions_.push_back(setup_->primaryVideoDevice.subscribe([this](const std::optional<CaptureDevice>& device) {
        const std::optional<DeviceIdentity> identity = identityOf(device);
        orientation_->setPrimaryVideoDevice(identity);
        if (identity)
            orientation_->setUpContinuityRotationCoordinator(*identity);
        else
            orientation_->resetContinuityRotationState();
    }));
    worker_ = deps_.dispatcher.makeSerialQueue("Glimra.RecordingFiles");
    // What takes of the last run left when they were cut off, off the main thread: takes of this
    // run are in the record as running ones, which it leaves alone.
    worker_->async([] { tidyRecordedTakes(media::TakeRecord::shared()); });
    backupWorker_ = deps_.dispatcher.makeSerialQueue("Glimra.RemoteBackupCopy");
    // Made last, as the default tracks are given the finished `setup_` and the engine itself.
    tracks_ = deps_.makeTracks ? deps_.makeTracks(*this) : makeCaptureRecordingTracks(deps_.dispatcher, *setup_, *this);
}

RecordingManager::~RecordingManager() {
    self_.reset();  // work posted to main from now on finds the engine gone
    durationTimer_.cancel();
    secondaryStartCheck_.cancel();
    tracks_.reset();  // before the capture set-up it draws on
    // Goes before `orientation_`, which the camera subscription uses through a plain `this`.
    subscriptions_.clear();
    orientation_.reset();
    setup_.reset();
}

// ---- devices

void RecordingManager::setupCapture() {
    setup_->setupCapture();
}

void RecordingManager::setPrimaryVideoDevice(std::optional<CaptureDevice> device) {
    setup_->setPrimaryVideoDevice(std::move(device));
}

void RecordingManager::setSecondaryVideoDevice(std::optional<CaptureDevice> device) {
    setup_->setSecondaryVideoDevice(std::move(device));
}

void RecordingManager::setAudioDevice(std::optional<CaptureDevice> device) {
    setup_->setAudioDevice(std::move(device));
}

void RecordingManager::refreshScreenCaptureSources(std::function<void()> done) {
    setup_->refreshScreenCaptureSources(std::move(done));
}

void RecordingManager::requestScreenCapturePermission(std::function<void()> done) {
    setup_->requestScreenCapturePermission(std::move(done));
}

// ---- helpers

model::RecordingMode RecordingManager::recordingMode() const {
    return deps_.settings.recordingMode().value();
}

// The mode alone is not enough: a cameraPlusScreen take with `screenCaptureEnabled` false records
// the cameras only, and no cursor events are started for it.
bool RecordingManager::shouldRecordScreen() const {
    const model::RecordingMode mode = recordingMode();
    return (mode == model::RecordingMode::screenOnly || mode == model::RecordingMode::cameraPlusScreen) &&
           setup_->screenCaptureEnabled.value();
}

Instant RecordingManager::now() const {
    return deps_.wallClock();
}

void RecordingManager::attachPrimaryPreviewLayer(const std::shared_ptr<PreviewLayer>& layer) {
    onMain([weakLayer = std::weak_ptr<PreviewLayer>(layer)](RecordingManager& self) {
        // Neither pointer ordering before the other means that both share one owner. This compares
        // without locking, so it also works when the stored layer has expired, and two empty
        // pointers count as the same.
        const bool same =
            !weakLayer.owner_before(self.primaryPreviewLayer_) && !self.primaryPreviewLayer_.owner_before(weakLayer);
        if (same)
            return;
        self.primaryPreviewLayer_ = weakLayer;
        self.orientation_->setPreviewLayer(weakLayer);
        // The coordinator is set up again for the current camera because the layer has changed.
        // With no camera yet, the subscription made in the constructor does it once a device
        // appears.
        if (const std::optional<DeviceIdentity> identity = identityOf(self.setup_->primaryVideoDevice.value()))
            self.orientation_->setUpContinuityRotationCoordinator(*identity);
    });
}

// Queues the work even when called on main, so the caller's own steps finish first. The lock keeps
// the holder alive and not the engine, so the engine has to be destroyed on the main thread.
void RecordingManager::onMain(std::function<void(RecordingManager&)> work) {
    deps_.dispatcher.mainQueue().async([weak = std::weak_ptr(self_), work = std::move(work)] {
        if (const auto self = weak.lock())
            work(**self);
    });
}

// The job carries its own copy of `tracks_` and does not read the engine, which may be gone by the
// time the queue reaches it.
void RecordingManager::logInBackground(const fs::path& file, const std::string& label) {
    worker_->async([tracks = tracks_, file, label] { tracks->logTrackDuration(file, label); });
}

// The paths and the take's number change under one lock, so a reader holding the mutex cannot pair
// the files of one take with the number of another. Call it after `takeGeneration_` has gone up
// for the take.
void RecordingManager::setOutputFiles(std::optional<fs::path> primary, std::optional<fs::path> secondary,
                                      bool secondaryIsPhoneScreen) {
    const std::lock_guard lock(outputFiles_->mutex);
    outputFiles_->take = takeGeneration_;
    outputFiles_->primary = std::move(primary);
    outputFiles_->secondary = std::move(secondary);
    outputFiles_->secondaryIsPhoneScreen = secondaryIsPhoneScreen;
}

void RecordingManager::setPendingRemoteBackupSessionID(std::string sessionID) {
    pendingRemoteBackupSessionID_ = std::move(sessionID);
}

void RecordingManager::addRemoteBackupProxy(const std::string& sessionID, const fs::path& file) {
    // A second file for the same session replaces the first. The entries last until `beginSession`
    // clears them.
    remoteBackupProxyURLsBySessionID_[sessionID] = file;
}

// ---- take start

void RecordingManager::startRecording() {
    // A request that comes while a take runs, is being prepared or is still being finished is
    // dropped without a message.
    if (isRecording_.value() || isPreparing_.value() || isWaitingForCurrentSegment_.value())
        return;
    const model::RecordingMode mode = recordingMode();
    // A take needs a local camera or the remote one, unless it records the screen only. Nothing
    // has been changed yet at this point, so returning needs no clean-up.
    if (!setup_->hasPrimaryVideo.value() && !useRemoteCamera_.value() && mode != model::RecordingMode::screenOnly) {
        errorMessage().set("No video source connected");
        return;
    }
    if (const auto& device = setup_->primaryVideoDevice.value()) {
        logPlainLine("🎥 Primary source: \"" + logSafe(device->localizedName) + "\" (" + logSafe(device->uniqueID) +
                     ")");
        logPlainLine(std::string("🎥 Primary source continuityCamera=") +
                     (isContinuityCamera(*device) ? "true" : "false"));
    }
    TakeStart take;
    take.folder = deps_.settings.recordingDirectory();
    std::error_code ignored;  // a folder that cannot be made shows when the outputs write
    fs::create_directories(take.folder, ignored);
    // Takes of one session share a base name, and a new name is made when no session is active.
    // `resetTakeState` marks the session active further down, so this check and the next one still
    // see the state from before the take.
    if (!isRecordingSessionActive_.value() || !recordingSessionBaseName_)
        recordingSessionBaseName_ = deps_.settings.generateFileName();
    // A new session drops the takes of the last one before the take is numbered.
    if (!isRecordingSessionActive_.value())
        beginSession();
    // Counts from the takes already in the session: after two segments this one is number 3, and
    // after `beginSession` emptied the list it is number 1.
    take.takeName = takeName(*recordingSessionBaseName_, static_cast<int>(recordingSegments_.value().size()) + 1);
    take.format = deps_.settings.exportFormat().value();
    take.screenOnly = mode == model::RecordingMode::screenOnly;
    take.primaryFile = takeFile(take.folder, take.takeName, "", take.format);
    primaryOutputURL_ = take.primaryFile;
    // Has to come after `primaryOutputURL_` is set, which it passes on to `setOutputFiles`, and
    // before `screenOutputURL_` is set, which it clears.
    resetTakeState();
    orientation_->refreshContinuityOrientation();
    orientation_->configureContinuityOrientation(recordingConnection_.get());

    // Set before any track starts, because `startPrimaryOutputs` and `startSecondaryRecording` do
    // nothing while it is false, and the screen's handlers check it too.
    isRecording_.set(true);
    // Two clocks are read: the wall time also stamps the start of the cursor recording, while the
    // duration display is measured on the dispatcher's clock.
    recordingStartTime_ = now();
    recordingStartClock_ = deps_.dispatcher.clock().now();
    startDurationTimer();
    if (shouldRecordScreen()) {
        tracks_->startCursorEvents(tracks_->screenCaptureRect());
        cursorRecording_ = true;
        cursorRecorderStart_ = *recordingStartTime_;
        screenOutputURL_ = takeFile(take.folder, take.takeName, "_screen", take.format);
        // Remembered because the screen's answer may arrive inside the next call. The flag and the
        // number are both compared afterwards, so a take that ended there starts no cameras, even
        // if another one has begun since.
        const uint64_t generation = takeGeneration_;
        launchScreenStart(take.screenOnly);
        if (!isRecording_.value() || takeGeneration_ != generation)
            return;  // the screen could not start, and the take ended with it
    }
    // The cameras start with the screen, not after its first picture: each track starts at its own
    // first sample, and the trims line the tracks up by those.
    startCaptureOutputs(take);
}

// Clears what adds up over the takes of a session. It is kept apart from `clearTakeState`, which
// runs for each take and must leave the earlier segments and backup files in place.
void RecordingManager::beginSession() {
    recordingSegments_.set({});
    lastCursorEvents_.set({});
    remoteBackupReplacement_.set(std::nullopt);
    remoteBackupProxyURLsBySessionID_.clear();
}

// The number goes up first: callbacks of the previous take then no longer match, and
// `setOutputFiles` at the end stamps the paths with the new number.
void RecordingManager::resetTakeState() {
    ++takeGeneration_;
    isRecordingSessionActive_.set(true);
    clearTakeState();
    setOutputFiles(primaryOutputURL_, std::nullopt, false);
}

// Puts the fields of a single take back to their start values. The session's segments, its base
// name, `takeGeneration_` and `primaryOutputURL_` are left as they are, and `resetTakeState`
// relies on the last of these right after the call.
void RecordingManager::clearTakeState() {
    isWaitingForCurrentSegment_.set(false);
    isFinalizingRecordingSession_.set(false);
    finalizeRecordingSessionAfterCurrentSegment_ = false;
    didCommitCurrentRecordingSegment_ = false;
    screenRecordingFailedForCurrentSession_ = false;
    takeStoppedBy_.reset();
    takeSentences_.clear();
    didTriggerEditorOpenForCurrentSession_ = false;
    didEmitSyncReportForCurrentSession_ = false;
    recordingJustFinished_.set(false);
    setup_->clearSecondaryDisconnectedDuringRecording();
    currentSegmentCursorEvents_.clear();
    switchPoints_.set({});
    currentActiveTrack_.set(0);
    lastRecordedFile_.set(std::nullopt);
    lastSecondaryRecordedFile_.set(std::nullopt);
    lastScreenRecordedFile_.set(std::nullopt);
    pendingRemoteBackupSessionID_.reset();
    primaryRecordingStartWallClock_.set(std::nullopt);
    secondaryRecordingStartWallClock_.set(std::nullopt);
    screenRecordingStartWallClock_.set(std::nullopt);
    screenStartPending_ = false;
    primaryTrackStarted_ = false;
    primaryTrackIsRemote_ = false;
    secondaryTrackStarted_ = false;
    secondaryOutputURL_.reset();
    screenOutputURL_.reset();
    takeProducedFiles_.clear();
}

// ---- the screen's start

void RecordingManager::launchScreenStart(bool screenOnly) {
    // Returning here leaves `screenStartPending_` false, so a later stop does not report a screen
    // start that never began.
    if (!tracks_->hasScreenService()) {
        logMessage(LogCategory::warning, "SYNC: No screen capture service; the take is recorded without the screen");
        return;
    }
    // Set before the capture is asked to start, since the completion takes this mark back and may
    // run within that call.
    screenStartPending_ = true;
    // Shows the message only while this same take is recording, so a stream that ends after the
    // stop stays silent.
    tracks_->setScreenStreamEndHandler(
        [weak = std::weak_ptr(self_), generation = takeGeneration_](const std::string& message) {
            const auto self = weak.lock();
            if (self && (*self)->takeGeneration_ == generation && (*self)->isRecording_.value())
                (*self)->errorMessage().set(message);
        });
    // A screen file that cannot be written ends the take at once; its stop keeps what was written.
    tracks_->setScreenFileFailureHandler(
        [weak = std::weak_ptr(self_), generation = takeGeneration_](const std::string& message) {
            const auto self = weak.lock();
            if (!self || (*self)->takeGeneration_ != generation || !(*self)->isRecording_.value())
                return;
            logMessage(LogCategory::error, logSafe(message));
            (*self)->stopRecording();
            (*self)->errorMessage().set(message);
            (*self)->takeStoppedBy_ = message;
        });
    // This handler and the next one check the take's number but not `isRecording_`, so what they
    // report still counts after the recording has stopped, until the next take begins.
    tracks_->setScreenSamplesLeftOutHandler(
        [weak = std::weak_ptr(self_), generation = takeGeneration_](const std::string& sentence) {
            const auto self = weak.lock();
            if (self && (*self)->takeGeneration_ == generation)
                (*self)->noteSamplesLeftOut(sentence);
        });
    tracks_->setScreenFragmentsKeptHandler(
        [weak = std::weak_ptr(self_), generation = takeGeneration_](const fs::path& file, std::error_code reason) {
            const auto self = weak.lock();
            if (self && (*self)->takeGeneration_ == generation)
                (*self)->noteFragmentsKept(file, reason);
        });
    // The completion may come at once, before the cameras are started.
    tracks_->startScreenCapture(
        *screenOutputURL_, deps_.settings.quality().value(), firstScreenFrameCallback(),
        [weak = std::weak_ptr(self_), generation = takeGeneration_, screenOnly](Status started) {
            const auto self = weak.lock();
            if (!self)
                return;
            RecordingManager& engine = **self;
            // A failure is logged even when its take is over. The check that follows compares the
            // number first and takes the pending mark only if it matches, so an outdated answer
            // cannot use up the mark of a newer take. A mark already cleared by
            // `cancelScreenStart` ends it there as well.
            if (!started)
                logMessage(LogCategory::error, "Screen capture failed to start: " + logSafe(started.error().message));
            // A take stopped or thrown away meanwhile has stopped the screen already.
            if (engine.takeGeneration_ != generation || !std::exchange(engine.screenStartPending_, false))
                return;
            if (!started)
                engine.screenStartFailed(screenOnly, started.error());
        });
}

void RecordingManager::screenStartFailed(bool screenOnly, const Error& error) {
    // A screen take would record nothing, and a folder that cannot take the screen's file cannot
    // take the cameras' either: the take ends, the cameras that started with it stop and their
    // files go, and the user reads why.
    if (screenOnly || error.code == ScreenCaptureError::cannotWriteFile) {
        resetFailedTake("Screen recording failed: " + error.message, true, true);
        return;
    }
    // The take goes on without the screen; the user reads why.
    errorMessage().set("Screen capture failed to start: " + error.message);
}

std::function<void(Instant)> RecordingManager::firstScreenFrameCallback() {
    // Runs on the capture thread and posts the rest to main. The screen track starts when its first
    // picture was taken.
    return [&dispatcher = deps_.dispatcher, weak = std::weak_ptr(self_), generation = takeGeneration_](Instant at) {
        // The engine is looked up inside the posted task and not on the capture thread, because
        // `takeGeneration_` and the published start time belong to main.
        dispatcher.mainQueue().async([weak, generation, at] {
            const auto self = weak.lock();
            if (self && (*self)->takeGeneration_ == generation)
                (*self)->screenRecordingStartWallClock_.set(at);
        });
        logMessage(LogCategory::timer,
                   "SYNC: Screen first frame arrived at wallClock=" + plainDouble(at.unixSeconds()));
    };
}

// Takes the mark away, so the completion that may still come finds it false and does not treat the
// result as a failed take. A second call does nothing.
void RecordingManager::cancelScreenStart() {
    if (std::exchange(screenStartPending_, false))
        logMessage(LogCategory::warning, "SYNC: Recording stopped while the screen capture was starting");
}

// ---- the tracks

void RecordingManager::startCaptureOutputs(const TakeStart& take) {
    // A second camera whose session already runs starts ahead of the primary outputs. One whose
    // session is down is checked later by a timer, so that the primary outputs start without
    // waiting.
    if (setup_->hasSecondaryVideo.value()) {
        if (tracks_->isSecondarySessionRunning())
            startSecondaryRecording(take);
        else
            startSecondaryWhenItRuns(take);
    }
    startPrimaryOutputs(take);
}

void RecordingManager::startSecondaryWhenItRuns(const TakeStart& take) {
    logMessage(LogCategory::warning, "Secondary session not running, starting it...");
    const auto& device = setup_->secondaryVideoDevice.value();
    // Worked out now and carried along, since the device may no longer be set when the check runs.
    const bool phoneScreen = device && isIPhoneDevice(*device);
    tracks_->startSecondarySession();
    // The session gets a moment to come up before it is checked; the other tracks do not wait.
    secondaryStartCheck_ = deps_.dispatcher.scheduleOnce(
        kSecondaryStartSettle, deps_.dispatcher.mainQueue(),
        [weak = std::weak_ptr(self_), take, phoneScreen, generation = takeGeneration_] {
            const auto self = weak.lock();
            // Turns away the check of an earlier take. A take that has merely stopped keeps its
            // number, and `startSecondaryRecording` catches it by looking at `isRecording_`.
            if (!self || (*self)->takeGeneration_ != generation)
                return;
            RecordingManager& engine = **self;
            if (engine.tracks_->isSecondarySessionRunning()) {
                engine.startSecondaryRecording(take);
                return;
            }
            logMessage(LogCategory::error, "Secondary session failed to start");
            // With this false, `startCaptureOutputs` skips the second camera in later takes until
            // something sets it again. Only a phone's failure reaches the user as a message here;
            // that of another camera goes to the log.
            engine.setup_->hasSecondaryVideo.set(false);
            if (phoneScreen)
                engine.errorMessage().set(
                    "iPhone capture session failed to start. Try disconnecting and reconnecting the device.");
        });
}

void RecordingManager::startPrimaryOutputs(const TakeStart& take) {
    // The take may have ended while the other tracks were starting, and then neither a camera nor
    // the audio monitor may be started.
    if (!isRecording_.value())
        return;
    if (!take.screenOnly) {
        const auto source = remoteCameraSource();
        // Both the choice of the remote camera and an actual source are needed. Without a source
        // the take falls back to the movie output of the local camera.
        if (useRemoteCamera_.value() && source) {
            const remote_camera::FrameSize resolution = source->resolution().value();
            const media::PixelSize size = remoteTakeSize(resolution);
            logPlainLine("📹 Remote camera recording dimensions: " + std::to_string(size.width) + "x" +
                         std::to_string(size.height) + " (resolution=" + sizeText(resolution) + ")");
            // The marks are set ahead of the call because the take may end inside it, which is why
            // `isRecording_` is read again right after.
            primaryTrackStarted_ = true;
            primaryTrackIsRemote_ = true;
            tracks_->startRemoteCameraRecording(take.primaryFile, source, resolution, take.format);
            if (!isRecording_.value())
                return;
        } else {
            primaryTrackStarted_ = true;
            const Status started = tracks_->startMovieRecording(RecordingTracks::Camera::primary, take.primaryFile,
                                                                movieDelegate(RecordingTracks::Camera::primary));
            if (!started) {
                // A primary camera that cannot start ends the whole take, and the return keeps the
                // audio monitor from starting for it.
                resetFailedTake("Primary recording failed: " + started.error().message, true, true);
                return;
            }
        }
    }
    // Reached by screen-only takes too. The monitor gets a weak pointer, so it does not keep the
    // capture session alive.
    audioMonitor_.startMonitoring(std::weak_ptr<const CaptureSession>(setup_->primarySession()));
}

// Starts the second camera's file if its connection can deliver. Each refusal turns
// `hasSecondaryVideo` off and tells the user why, but leaves the screen and the primary camera
// recording.
void RecordingManager::startSecondaryRecording(const TakeStart& take) {
    if (!isRecording_.value())
        return;
    const auto& device = setup_->secondaryVideoDevice.value();
    const bool phoneScreen = device && isIPhoneDevice(*device);
    const std::string name = device ? device->localizedName : "Unknown device";
    if (phoneScreen)
        logMessage(LogCategory::phone, "Starting iOS screen capture recording from " + logSafe(name));
    // Posted to main and not done in place: when called from `startCaptureOutputs`, the primary
    // outputs are started first, and the flag and the message change after that.
    const auto refuse = [this](std::string message) {
        onMain([message = std::move(message)](RecordingManager& engine) {
            engine.setup_->hasSecondaryVideo.set(false);
            engine.errorMessage().set(message);
        });
    };
    RecordingTracks::VideoConnection connection = tracks_->secondaryConnection();
    if (!connection.exists) {
        logMessage(LogCategory::warning, "No secondary video connection available for " + logSafe(name));
        refuse(phoneScreen ? "iPhone connection lost. Please reconnect the device and try again."
                           : "Secondary camera connection failed.");
        return;
    }
    if (!connection.active) {
        logMessage(LogCategory::warning, "Secondary video connection not active for " + logSafe(name));
        tracks_->enableSecondaryConnection();
        // Read again because `connection` is a copy of the state from before the enabling. An
        // enabled connection that is still inactive is allowed to go on; only one that is still
        // not enabled is refused further down.
        connection = tracks_->secondaryConnection();
        if (!connection.active && !connection.enabled && phoneScreen)
            onMain([](RecordingManager& engine) {
                engine.errorMessage().set(
                    "iPhone not ready for recording. Try unlocking the device or reconnecting the cable.");
            });
    }
    // The device is also matched by name, so an iPhone or iPad that `isIPhoneDevice` does not
    // recognise still gets the passthrough, as does a desk view under its English or Polish name.
    // With no device set it is left out.
    if (device && (phoneScreen || nameContainsEither(*device, "iphone", "ipad") ||
                   nameContainsEither(*device, "desk view", "widok blatu")))
        tracks_->enableSecondaryPassthrough();
    // The suffix depends on whether the take has a screen file, so `screenOutputURL_` has to be
    // settled before this runs, as `startRecording` does by handling the screen first.
    const fs::path file = takeFile(take.folder, take.takeName,
                                   secondaryTrackSuffix(phoneScreen, screenOutputURL_.has_value()), take.format);
    secondaryOutputURL_ = file;
    const auto yesNo = [](bool value) { return std::string(value ? "true" : "false"); };
    logPlainLine("🔴 Starting secondary recording to: " + logSafe(file.filename().string()));
    logPlainLine("   Session running: " + yesNo(tracks_->isSecondarySessionRunning()));
    logPlainLine("   Connection active: " + yesNo(connection.active));
    logPlainLine("   Connection enabled: " + yesNo(connection.enabled));
    if (phoneScreen)
        logPlainLine("   iOS Screen Capture: true");
    if (!connection.enabled) {
        logMessage(LogCategory::warning,
                   "Connection still not enabled, skipping secondary recording for " + logSafe(name));
        refuse(phoneScreen ? "iPhone recording failed to start. Make sure the device is unlocked and 'Trust This "
                             "Computer' was accepted."
                           : "Secondary camera failed to start recording.");
        return;
    }
    // Set before the movie output starts, so the shared paths already name the second file when
    // its delegate can first be called. Until here they held the primary file alone.
    setOutputFiles(primaryOutputURL_, secondaryOutputURL_, phoneScreen);
    const Status started = tracks_->startMovieRecording(RecordingTracks::Camera::secondary, file,
                                                        movieDelegate(RecordingTracks::Camera::secondary));
    if (!started) {
        logMessage(LogCategory::error, "Secondary recording could not start: " + logSafe(started.error().message));
        refuse(phoneScreen ? "iPhone recording failed to start. Make sure the device is unlocked and 'Trust This "
                             "Computer' was accepted."
                           : "Secondary camera failed to start recording.");
        return;
    }
    // Unlike the primary track's mark, this one is set only after a successful start; every
    // refusal above leaves it at the false that `clearTakeState` gave it.
    secondaryTrackStarted_ = true;
}

// ---- the duration display

void RecordingManager::startDurationTimer() {
    // The timer holds a weak reference, so a tick that comes after the engine is gone does
    // nothing.
    durationTimer_ = deps_.dispatcher.scheduleRepeating(kDurationInterval, deps_.dispatcher.mainQueue(),
                                                        [weak = std::weak_ptr(self_)] {
                                                            if (const auto self = weak.lock())
                                                                (*self)->updateRecordingDuration();
                                                        });
}

void RecordingManager::updateRecordingDuration() {
    if (!recordingStartTime_)
        return;
    // Measured from the start each time instead of counting ticks, so late or missed ticks do not
    // add up to an error: a start at 10 s on the clock and a tick at 12.5 s give 2.5 s.
    const double elapsed = std::chrono::duration<double>(deps_.dispatcher.clock().now() - recordingStartClock_).count();
    recordingDuration_.set(recordingDurationText(elapsed));
}

}  // namespace glimra::capture
