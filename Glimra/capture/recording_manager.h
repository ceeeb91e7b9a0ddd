#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Glimra/capture/audio_level_monitor.h"
#include "Glimra/capture/capture_device_setup.h"
#include "Glimra/capture/continuity_orientation.h"
#include "Glimra/capture/recording_tracks.h"
#include "Glimra/capture/remote_camera_take_writer.h"
#include "Glimra/model/recording_segment.h"
#include "Glimra/model/switch_point.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/instant.h"

namespace glimra::model {
class AppSettings;
}

namespace glimra::capture {

class RecordingConnection;

// The recording engine of the recorder window: it owns the devices and capture sessions, the
// screen service, the phone camera's take writer, the pointer event recorder and the microphone
// meter, and keeps the bookkeeping of a recording session, the run of takes from the first record
// press to the opening of the editor. A take is started (every track at once: each starts at its
// own first sample, and the trims line them up), stopped, completed once every track file has been
// reported, and committed as a RecordingSegment; a failed take is thrown away with its files (also
// those its producers finish afterwards), and a phone's backup file takes the place of the
// streamed file of its take when it arrives.
//
// Thread: main. The window calls every operation and reads every published value on main. Camera
// file events arrive on the outputs' delegate queue, the screen's first frame on the capture thread
// and the file checks on worker queues; each of them changes state only in a task on main.
class RecordingManager final : public RemoteCameraTakeEngine {
public:
    using RecordingSegment = model::RecordingSegment;
    using RemoteBackupReplacement = model::RemoteBackupReplacement;

    struct Dependencies {
        dispatch::Dispatcher& dispatcher;
        CaptureDeviceProvider& devices;
        model::AppSettings& settings;
        // Makes the phone camera source at set-up (null where there is none).
        std::function<std::shared_ptr<remote_camera::RemoteCameraSource>()> makeRemoteCameraSource;
        // The screen service's platform; the X display when null.
        std::shared_ptr<ScreenCapturePlatform> screenPlatform;
        // The phone camera's rotation sources; the platform's (none) when empty.
        RotationCoordinatorFactory rotationCoordinators;
        // The track producers; the capture set-up's own when empty (tests give stand-ins).
        std::function<std::unique_ptr<RecordingTracks>(RecordingManager&)> makeTracks;
        // Wall-clock time, read on any thread; Instant::now when empty.
        std::function<Instant()> wallClock;
    };

    explicit RecordingManager(Dependencies dependencies);
    ~RecordingManager() override;
    RecordingManager(const RecordingManager&) = delete;
    RecordingManager& operator=(const RecordingManager&) = delete;

    // ---- devices and screen (the capture set-up)
    void setupCapture();
    void setPrimaryVideoDevice(std::optional<CaptureDevice> device);
    void setSecondaryVideoDevice(std::optional<CaptureDevice> device);
    void setAudioDevice(std::optional<CaptureDevice> device);
    void setScreenCaptureEnabled(bool enabled) { setup_->screenCaptureEnabled.set(enabled); }
    void setUseRemoteCamera(bool use) { useRemoteCamera_.set(use); }
    // The window holds starts back while it prepares one (a discard clears it).
    void setPreparing(bool preparing) { isPreparing_.set(preparing); }
    void refreshScreenCaptureSources(std::function<void()> done = {});
    void requestScreenCapturePermission(std::function<void()> done = {});
    // The window's preview of the primary camera, kept weakly for turning a phone camera's picture;
    // on the main queue, later. Handing the same layer again changes nothing.
    void attachPrimaryPreviewLayer(const std::shared_ptr<PreviewLayer>& layer);

    // ---- takes
    // Starts a take; refused silently while a take records, is prepared or waits for its files.
    // Without a video source (and not in screen mode) sets errorMessage instead.
    void startRecording();
    // Stops the running take; with `finalize` the editor opens once the take is committed.
    void stopRecording(bool finalize = false);
    // Ends the session: stops the running take first, or opens the editor once the last take is
    // committed; without any take says so in errorMessage.
    void finishRecordingSession();
    // Removes the last committed take and its files; refused while a take records or waits.
    void deleteTake();
    // The window dismissed errorMessage: clears it and throws away an uncommitted take that neither
    // records nor waits.
    void cancelPendingSession();
    // Throws the current (uncommitted) take away with its files and returns to idle; committed
    // takes stay.
    void discardRecordingSession(bool stopRemoteBackup, bool stopScreenCapture);
    // Logs, discards and shows `message`.
    void resetFailedTake(const std::string& message, bool stopRemoteBackup, bool stopScreenCapture) override;

    // The completion check: commits the take once all its track files are there.
    void finishCurrentTake();
    void openEditorWhenTakesReady();
    // The window could not take the ended session's takes into an editor (its user kept the project
    // that was open, or the session's project could not be read): the session goes on with its
    // takes, as before "Done", and "Done" ends it again. Nothing once a new take has started.
    void reopenFinishedSession();
    // The window has acted on recordingJustFinished: back to false.
    void clearRecordingJustFinished() { recordingJustFinished_.set(false); }
    void refreshLastRecordedFiles();

    // A phone backup file arrived (from the phone link, on main). The checks and the copy run on a
    // worker; the replacement is made on main.
    void handleRemoteBackupFile(const std::filesystem::path& file, const std::optional<std::string>& sessionID);
    void applyBackupToRecordingSegments(const std::filesystem::path& proxy, const std::filesystem::path& backup,
                                        const std::string& sessionID);

    // ---- the take writer's view of the engine (RemoteCameraTakeEngine)
    void remoteCameraRecordingDidFinish(const std::filesystem::path& file) override;
    // Also for the cameras' and the screen's files: the window says so once the take is kept.
    void noteFragmentsKept(const std::filesystem::path& file, std::error_code reason) override;
    // Also for the cameras' and the screen's files: the window says so once the take is kept.
    void noteSamplesLeftOut(const std::string& sentence) override;
    void setPrimaryRecordingStartWallClock(Instant when) override { primaryRecordingStartWallClock_.set(when); }
    std::optional<std::filesystem::path> primaryOutputURL() const override { return primaryOutputURL_; }
    std::optional<std::string> pendingRemoteBackupSessionID() const override { return pendingRemoteBackupSessionID_; }
    void setPendingRemoteBackupSessionID(std::string sessionID) override;
    void addRemoteBackupProxy(const std::string& sessionID, const std::filesystem::path& file) override;

    // ---- published state
    const dispatch::Published<std::vector<CaptureDevice>>& videoDevices() const { return setup_->videoDevices; }
    const dispatch::Published<std::vector<CaptureDevice>>& audioDevices() const { return setup_->audioDevices; }
    const dispatch::Published<std::optional<CaptureDevice>>& primaryVideoDevice() const {
        return setup_->primaryVideoDevice;
    }
    const dispatch::Published<std::optional<CaptureDevice>>& secondaryVideoDevice() const {
        return setup_->secondaryVideoDevice;
    }
    const dispatch::Published<std::optional<CaptureDevice>>& audioDevice() const { return setup_->audioDevice; }
    const dispatch::Published<bool>& screenCaptureEnabled() const { return setup_->screenCaptureEnabled; }
    ScreenCaptureManager* screenCaptureManager() const { return setup_->screenCaptureManager(); }
    const dispatch::Published<bool>& isRecording() const { return isRecording_; }
    const dispatch::Published<bool>& isPreparing() const { return isPreparing_; }
    const dispatch::Published<std::string>& recordingDuration() const { return recordingDuration_; }
    const dispatch::Published<std::optional<std::filesystem::path>>& lastRecordedFile() const {
        return lastRecordedFile_;
    }
    const dispatch::Published<std::optional<std::filesystem::path>>& lastSecondaryRecordedFile() const {
        return lastSecondaryRecordedFile_;
    }
    const dispatch::Published<std::optional<std::filesystem::path>>& lastScreenRecordedFile() const {
        return lastScreenRecordedFile_;
    }
    const dispatch::Published<std::optional<RemoteBackupReplacement>>& remoteBackupReplacement() const {
        return remoteBackupReplacement_;
    }
    const dispatch::Published<bool>& recordingJustFinished() const { return recordingJustFinished_; }
    const dispatch::Published<std::vector<RecordingSegment>>& recordingSegments() const { return recordingSegments_; }
    const dispatch::Published<bool>& isRecordingSessionActive() const { return isRecordingSessionActive_; }
    const dispatch::Published<bool>& isWaitingForCurrentSegment() const { return isWaitingForCurrentSegment_; }
    const dispatch::Published<bool>& isFinalizingRecordingSession() const { return isFinalizingRecordingSession_; }
    const dispatch::Published<std::optional<Instant>>& primaryRecordingStartWallClock() const {
        return primaryRecordingStartWallClock_;
    }
    const dispatch::Published<std::optional<Instant>>& secondaryRecordingStartWallClock() const {
        return secondaryRecordingStartWallClock_;
    }
    const dispatch::Published<std::optional<Instant>>& screenRecordingStartWallClock() const {
        return screenRecordingStartWallClock_;
    }
    const dispatch::Published<bool>& hasPrimaryVideo() const { return setup_->hasPrimaryVideo; }
    const dispatch::Published<bool>& hasSecondaryVideo() const { return setup_->hasSecondaryVideo; }
    const dispatch::Published<bool>& hasAudio() const { return setup_->hasAudio; }
    AudioLevelMonitor& audioMonitor() { return audioMonitor_; }
    dispatch::Published<std::optional<std::string>>& errorMessage() { return setup_->errorMessage; }
    const dispatch::Published<std::vector<model::SwitchPoint>>& switchPoints() const { return switchPoints_; }
    const dispatch::Published<int>& currentActiveTrack() const { return currentActiveTrack_; }
    std::shared_ptr<remote_camera::RemoteCameraSource> remoteCameraSource() const {
        return setup_->remoteCameraSource();
    }
    const dispatch::Published<bool>& useRemoteCamera() const { return useRemoteCamera_; }
    const dispatch::Published<std::vector<model::CursorEvent>>& lastCursorEvents() const { return lastCursorEvents_; }
    // Bumped when the phone source or the screen service changed.
    const dispatch::Published<uint64_t>& changeCount() const { return setup_->changeCount; }

    // The take records the screen: screen or both mode, with screen capture on.
    bool shouldRecordScreen() const;

    // ---- state the window does not bind to, for diagnostics and tests
    std::optional<std::filesystem::path> secondaryOutputURL() const { return secondaryOutputURL_; }
    std::optional<std::filesystem::path> screenOutputURL() const { return screenOutputURL_; }
    std::optional<std::string> recordingSessionBaseName() const { return recordingSessionBaseName_; }
    const std::map<std::string, std::filesystem::path>& remoteBackupProxyURLsBySessionID() const {
        return remoteBackupProxyURLsBySessionID_;
    }
    double syncWarningThresholdMs() const { return syncWarningThresholdMs_; }
    // The screen's start of the running take has not returned yet.
    bool isWaitingForScreenStart() const { return screenStartPending_; }
    CaptureDeviceSetup& captureSetup() { return *setup_; }
    ContinuityOrientation& continuityOrientation() { return *orientation_; }

    static constexpr auto kDurationInterval = std::chrono::milliseconds(500);
    static constexpr auto kSecondaryStartSettle = std::chrono::milliseconds(100);

private:
    // What a take start hands to the camera start, now or once the second camera's session runs.
    struct TakeStart {
        std::filesystem::path primaryFile;
        bool screenOnly = false;
        std::filesystem::path folder;
        std::string takeName;
        model::ExportFormat format = model::ExportFormat::mov;
    };
    // The files the camera outputs write for the current take, shared with their callbacks, which
    // read them on the delegate queue under the lock.
    struct OutputFiles {
        std::mutex mutex;
        uint64_t take = 0;  // the take generation they belong to
        std::optional<std::filesystem::path> primary;
        std::optional<std::filesystem::path> secondary;
        bool secondaryIsPhoneScreen = false;
    };
    // What a movie output's callbacks use; they reach the engine only through tasks on main.
    struct MovieEvents {
        dispatch::Dispatcher& dispatcher;
        std::weak_ptr<RecordingManager*> engine;
        std::shared_ptr<OutputFiles> outputs;
        RecordingTracks::Camera camera;
        uint64_t take;  // the take generation the output was started for
    };

    // start (recording_manager.cpp)
    void beginSession();
    void resetTakeState();
    // Clears what belongs to one take: its flags, files, start clocks and pointer events.
    void clearTakeState();
    void launchScreenStart(bool screenOnly);
    void screenStartFailed(bool screenOnly, const Error& error);
    void cancelScreenStart();
    // The callback the screen service calls on its capture thread at the take's first frame.
    std::function<void(Instant)> firstScreenFrameCallback();
    void startCaptureOutputs(const TakeStart& take);
    void startSecondaryRecording(const TakeStart& take);
    void startSecondaryWhenItRuns(const TakeStart& take);
    void startPrimaryOutputs(const TakeStart& take);
    void startDurationTimer();
    void updateRecordingDuration();
    void setOutputFiles(std::optional<std::filesystem::path> primary, std::optional<std::filesystem::path> secondary,
                        bool secondaryIsPhoneScreen);
    // stop (recording_manager_stop.cpp)
    void launchScreenStop(const std::optional<std::filesystem::path>& plannedFile);
    void finishScreenStop(uint64_t take, const std::optional<std::filesystem::path>& file);
    // completion (recording_manager_commit.cpp)
    bool failStuckTake();
    void scheduleSyncReport();
    void commitRecordingSegment();
    std::optional<RecordingSegment> makeCurrentRecordingSegment() const;
    void takeEnded();
    // The committed take's sentences (takeStoppedBy_, takeSentences_) go to errorMessage.
    void sayHowTheTakeWasKept();
    // reset (recording_manager_reset.cpp)
    void deleteUncommittedFiles();
    void stopTakeProducers();
    // A track file that its producer finished after its take was thrown away goes as well, unless
    // the running take writes to that path again or a take kept since names it.
    void removeFileOfThrownAwayTake(uint64_t take, const std::filesystem::path& file);
    // backups (recording_manager_backup.cpp)
    void applyRemoteBackupReplacement(const std::filesystem::path& file, const std::filesystem::path& proxy,
                                      const std::filesystem::path& copy, const std::string& sessionID);
    // camera file events (recording_manager_file_events.cpp)
    MovieFileOutput::Delegate movieDelegate(RecordingTracks::Camera camera);
    // Runs `work` on main unless the engine is gone or the file is no longer the current take's.
    static void onMainIfCurrent(const MovieEvents& events, const std::filesystem::path& file,
                                std::function<void(RecordingManager&)> work);
    static void handleMovieStarted(const MovieEvents& events, const std::string& path, Instant firstSample);
    static void handleMovieFinished(const MovieEvents& events, const MovieRecordingResult& result);
    bool isCurrentOutput(RecordingTracks::Camera camera, const std::filesystem::path& file, uint64_t take) const;
    void handlePrimaryFileSaved(const std::filesystem::path& file);
    void handleSecondaryFileSaved(const std::filesystem::path& file);
    void handleTrackRecordingFailure(const std::string& message);
    // A track whose disk filled up: the take stops, says why and keeps the file with what it has.
    void keepTrackCutShort(RecordingTracks::Camera camera, const std::filesystem::path& file,
                           const std::string& message);
    // helpers
    model::RecordingMode recordingMode() const;
    Instant now() const;
    // Runs `work` on main unless the engine is gone by then.
    void onMain(std::function<void(RecordingManager&)> work);
    // The duration line of a saved track file, written by the worker.
    void logInBackground(const std::filesystem::path& file, const std::string& label);

    Dependencies deps_;
    std::unique_ptr<CaptureDeviceSetup> setup_;
    std::unique_ptr<ContinuityOrientation> orientation_;
    std::unique_ptr<RecordingConnection> recordingConnection_;
    AudioLevelMonitor audioMonitor_;
    std::shared_ptr<RecordingTracks> tracks_;
    std::shared_ptr<dispatch::Queue> worker_;        // file checks and post-processing
    std::shared_ptr<dispatch::Queue> backupWorker_;  // phone backup checks and copies

    dispatch::Published<bool> isRecording_{false};
    dispatch::Published<bool> isPreparing_{false};
    dispatch::Published<std::string> recordingDuration_{"00:00"};
    dispatch::Published<std::optional<std::filesystem::path>> lastRecordedFile_;
    dispatch::Published<std::optional<std::filesystem::path>> lastSecondaryRecordedFile_;
    dispatch::Published<std::optional<std::filesystem::path>> lastScreenRecordedFile_;
    dispatch::Published<std::optional<RemoteBackupReplacement>> remoteBackupReplacement_;
    dispatch::Published<bool> recordingJustFinished_{false};
    dispatch::Published<std::vector<RecordingSegment>> recordingSegments_;
    dispatch::Published<bool> isRecordingSessionActive_{false};
    dispatch::Published<bool> isWaitingForCurrentSegment_{false};
    dispatch::Published<bool> isFinalizingRecordingSession_{false};
    dispatch::Published<std::optional<Instant>> primaryRecordingStartWallClock_;
    dispatch::Published<std::optional<Instant>> secondaryRecordingStartWallClock_;
    dispatch::Published<std::optional<Instant>> screenRecordingStartWallClock_;
    dispatch::Published<std::vector<model::SwitchPoint>> switchPoints_;
    dispatch::Published<int> currentActiveTrack_{0};
    dispatch::Published<bool> useRemoteCamera_{false};
    dispatch::Published<std::vector<model::CursorEvent>> lastCursorEvents_;

    // Pointer events.
    bool cursorRecording_ = false;
    Instant cursorRecorderStart_;
    std::vector<model::CursorEvent> currentSegmentCursorEvents_;
    // Synchronisation.
    double syncWarningThresholdMs_ = 250;
    bool didEmitSyncReportForCurrentSession_ = false;
    // Take timing.
    std::optional<Instant> recordingStartTime_;
    dispatch::Duration recordingStartClock_{};
    dispatch::TimerHandle durationTimer_;
    dispatch::TimerHandle secondaryStartCheck_;  // a moment after the secondary session was started
    // Take files.
    std::optional<std::filesystem::path> primaryOutputURL_;
    std::optional<std::filesystem::path> secondaryOutputURL_;
    std::optional<std::filesystem::path> screenOutputURL_;
    bool screenRecordingFailedForCurrentSession_ = false;
    // What the window says once the take is kept: the failure that stopped it early (the take up to
    // then is kept), and the sentences of its files that stayed as recorded for lack of space.
    std::optional<std::string> takeStoppedBy_;
    std::vector<std::string> takeSentences_;
    // Files the current take made beside its planned ones (a processed camera file, a backup copy):
    // they go with the take when it is thrown away.
    std::vector<std::filesystem::path> takeProducedFiles_;
    std::shared_ptr<OutputFiles> outputFiles_ = std::make_shared<OutputFiles>();
    // Which producers of the take really started: a take stopped before its cameras started waits
    // for none of them.
    bool primaryTrackStarted_ = false;
    bool primaryTrackIsRemote_ = false;  // the phone camera's writer, not the primary movie output
    bool secondaryTrackStarted_ = false;
    // Counts take starts and discards; work begun for one take is dropped when it comes back later.
    uint64_t takeGeneration_ = 0;
    // The generations of the takes thrown away uncommitted.
    std::set<uint64_t> thrownAwayTakes_;
    // Session bookkeeping.
    std::optional<std::string> pendingRemoteBackupSessionID_;
    bool screenStartPending_ = false;
    bool didTriggerEditorOpenForCurrentSession_ = false;
    bool didCommitCurrentRecordingSegment_ = false;
    bool finalizeRecordingSessionAfterCurrentSegment_ = false;
    std::optional<std::string> recordingSessionBaseName_;
    std::map<std::string, std::filesystem::path> remoteBackupProxyURLsBySessionID_;

    std::vector<dispatch::Subscription> subscriptions_;
    std::weak_ptr<PreviewLayer> primaryPreviewLayer_;
    std::shared_ptr<RecordingManager*> self_;
};

}  // namespace glimra::capture
