/*
 * Adapts the capture engine to the RecorderEngine interface, so that the recorder window depends
 * on that interface alone. Commands go straight through to the engine, and nearly all state is
 * read from the engine's own published values. Two flags are the exception: they are derived here
 * from services that can come and go, and followServices() reattaches them whenever the engine's
 * change count moves. Callers can therefore subscribe to these flags once and need not notice when
 * a service is replaced.
 */
#pragma once

#include "Glimra/app/core/recorder_engine.h"
#include "Glimra/capture/recording_manager.h"

namespace glimra::app {

// The recorder window's view of the application's RecordingManager. It follows the phone camera
// source and the screen service the engine makes at set-up, so that their signal and chosen
// source read as values of the engine.
// Thread: main. The engine must outlive it.
class RecordingManagerEngine final : public RecorderEngine {
public:
    // Subscribes to the engine's change count in the constructor's body, when every member the
    // callback touches already exists. The callback holds a plain pointer to this object, so the
    // object must stay at its address while subscribed.
    explicit RecordingManagerEngine(capture::RecordingManager& engine);
    ~RecordingManagerEngine() override;

    // Gives access to the concrete engine for callers that need more than the interface offers;
    // the reference stays owned by the application.
    capture::RecordingManager& engine() { return engine_; }

    // Services made during set-up are not picked up by this call itself but through the change
    // count subscription.
    void setupCapture() override { engine_.setupCapture(); }
    void refreshScreenCaptureSources(std::function<void()> done) override {
        // The callback is moved on to the engine and nothing of it is kept here, so when it runs
        // is up to the engine.
        engine_.refreshScreenCaptureSources(std::move(done));
    }
    void startRecording() override { engine_.startRecording(); }
    void stopRecording(bool finishSession) override { engine_.stopRecording(finishSession); }
    void finishRecordingSession() override { engine_.finishRecordingSession(); }
    void deleteTake() override { engine_.deleteTake(); }
    void cancelPendingSession() override { engine_.cancelPendingSession(); }
    void clearRecordingJustFinished() override { engine_.clearRecordingJustFinished(); }
    void reopenFinishedSession() override { engine_.reopenFinishedSession(); }
    void setUseRemoteCamera(bool use) override { engine_.setUseRemoteCamera(use); }
    // False when there is no phone source at the moment of the call; true means the request was
    // passed on, not that the deletion succeeded.
    bool deleteRemoteBackup(const std::string& sessionID) override;

    // These getters pass on the engine's references, so a subscriber is attached to the engine's
    // value directly and no second copy has to be kept up to date.
    const dispatch::Published<bool>& isRecording() const override { return engine_.isRecording(); }
    const dispatch::Published<bool>& isPreparing() const override { return engine_.isPreparing(); }
    const dispatch::Published<bool>& isWaitingForCurrentSegment() const override {
        return engine_.isWaitingForCurrentSegment();
    }
    const dispatch::Published<bool>& isFinalizingRecordingSession() const override {
        return engine_.isFinalizingRecordingSession();
    }
    const dispatch::Published<bool>& isRecordingSessionActive() const override {
        return engine_.isRecordingSessionActive();
    }
    const dispatch::Published<std::vector<model::RecordingSegment>>& recordingSegments() const override {
        return engine_.recordingSegments();
    }
    const dispatch::Published<std::string>& recordingDuration() const override { return engine_.recordingDuration(); }
    const dispatch::Published<bool>& hasPrimaryVideo() const override { return engine_.hasPrimaryVideo(); }
    const dispatch::Published<bool>& hasSecondaryVideo() const override { return engine_.hasSecondaryVideo(); }
    const dispatch::Published<bool>& useRemoteCamera() const override { return engine_.useRemoteCamera(); }
    const dispatch::Published<bool>& screenCaptureEnabled() const override { return engine_.screenCaptureEnabled(); }
    // Held here, since the screen service may not exist yet; false both without a service and with
    // a service that has no chosen source.
    const dispatch::Published<bool>& screenSourceSelected() const override { return screenSourceSelected_; }
    // Likewise held here, and false while there is no phone source.
    const dispatch::Published<bool>& remoteCameraHasSignal() const override { return remoteCameraHasSignal_; }
    const dispatch::Published<std::optional<Path>>& lastRecordedFile() const override {
        return engine_.lastRecordedFile();
    }
    const dispatch::Published<std::optional<Path>>& lastSecondaryRecordedFile() const override {
        return engine_.lastSecondaryRecordedFile();
    }
    const dispatch::Published<std::optional<Path>>& lastScreenRecordedFile() const override {
        return engine_.lastScreenRecordedFile();
    }
    const dispatch::Published<std::optional<Instant>>& primaryRecordingStartWallClock() const override {
        return engine_.primaryRecordingStartWallClock();
    }
    const dispatch::Published<std::optional<Instant>>& secondaryRecordingStartWallClock() const override {
        return engine_.secondaryRecordingStartWallClock();
    }
    const dispatch::Published<std::optional<Instant>>& screenRecordingStartWallClock() const override {
        return engine_.screenRecordingStartWallClock();
    }
    const dispatch::Published<std::vector<model::SwitchPoint>>& switchPoints() const override {
        return engine_.switchPoints();
    }
    const dispatch::Published<std::vector<model::CursorEvent>>& lastCursorEvents() const override {
        return engine_.lastCursorEvents();
    }
    const dispatch::Published<bool>& recordingJustFinished() const override { return engine_.recordingJustFinished(); }
    const dispatch::Published<std::optional<model::RemoteBackupReplacement>>& remoteBackupReplacement() const override {
        return engine_.remoteBackupReplacement();
    }
    // The one published value handed out without const, so the caller can also change the message,
    // for instance clear it once shown.
    dispatch::Published<std::optional<std::string>>& errorMessage() override { return engine_.errorMessage(); }

private:
    // Follows the phone source and the screen service the engine holds now.
    void followServices();

    // Not owned; every forwarded call and getter goes through it.
    capture::RecordingManager& engine_;
    // Declared before the subscriptions on purpose to keep: members are destroyed in reverse
    // order, so the subscriptions end while the flags their callbacks write still exist.
    dispatch::Published<bool> screenSourceSelected_{false};
    dispatch::Published<bool> remoteCameraHasSignal_{false};
    // Lives as long as this object and drives followServices(); the two below are replaced on each
    // of its calls.
    dispatch::Subscription changes_;
    dispatch::Subscription signal_;
    dispatch::Subscription selectedSource_;
};

}  // namespace glimra::app
