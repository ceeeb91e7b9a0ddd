#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/cursor_event.h"
#include "Glimra/model/recording_segment.h"
#include "Glimra/model/switch_point.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/instant.h"

namespace glimra::app {

// The recording engine as the recorder window sees it: the published state it shows and the
// operations its controls call. The application hands the window its RecordingManager through
// RecordingManagerEngine; tests hand it a scripted engine.
// Thread: main, for every call, value and callback.
class RecorderEngine {
public:
    using Path = std::filesystem::path;

    virtual ~RecorderEngine() = default;

    // ---- operations
    virtual void setupCapture() = 0;
    // Re-reads the displays and windows; `done` (may be empty) runs on main when that has ended.
    virtual void refreshScreenCaptureSources(std::function<void()> done) = 0;
    virtual void startRecording() = 0;
    virtual void stopRecording(bool finishSession) = 0;
    virtual void finishRecordingSession() = 0;
    virtual void deleteTake() = 0;
    // The "Error" alert was dismissed: clears the message, and throws away an uncommitted take that
    // neither records nor waits for its files. Committed takes stay.
    virtual void cancelPendingSession() = 0;
    // The window acted on recordingJustFinished: back to false.
    virtual void clearRecordingJustFinished() = 0;
    // The window could not take the ended session's takes into an editor: the session goes on with
    // its takes, as before "Done". Nothing once a new take has started.
    virtual void reopenFinishedSession() = 0;
    virtual void setUseRemoteCamera(bool use) = 0;
    // Asks the phone to delete its backup of the session; false when there is no phone source.
    virtual bool deleteRemoteBackup(const std::string& sessionID) = 0;

    // ---- published state
    virtual const dispatch::Published<bool>& isRecording() const = 0;
    virtual const dispatch::Published<bool>& isPreparing() const = 0;
    virtual const dispatch::Published<bool>& isWaitingForCurrentSegment() const = 0;
    virtual const dispatch::Published<bool>& isFinalizingRecordingSession() const = 0;
    virtual const dispatch::Published<bool>& isRecordingSessionActive() const = 0;
    virtual const dispatch::Published<std::vector<model::RecordingSegment>>& recordingSegments() const = 0;
    virtual const dispatch::Published<std::string>& recordingDuration() const = 0;
    virtual const dispatch::Published<bool>& hasPrimaryVideo() const = 0;
    virtual const dispatch::Published<bool>& hasSecondaryVideo() const = 0;
    virtual const dispatch::Published<bool>& useRemoteCamera() const = 0;
    virtual const dispatch::Published<bool>& screenCaptureEnabled() const = 0;
    // The screen service exists and has a display or window chosen.
    virtual const dispatch::Published<bool>& screenSourceSelected() const = 0;
    // The phone camera source's signal; false while there is no phone source.
    virtual const dispatch::Published<bool>& remoteCameraHasSignal() const = 0;
    virtual const dispatch::Published<std::optional<Path>>& lastRecordedFile() const = 0;
    virtual const dispatch::Published<std::optional<Path>>& lastSecondaryRecordedFile() const = 0;
    virtual const dispatch::Published<std::optional<Path>>& lastScreenRecordedFile() const = 0;
    virtual const dispatch::Published<std::optional<Instant>>& primaryRecordingStartWallClock() const = 0;
    virtual const dispatch::Published<std::optional<Instant>>& secondaryRecordingStartWallClock() const = 0;
    virtual const dispatch::Published<std::optional<Instant>>& screenRecordingStartWallClock() const = 0;
    virtual const dispatch::Published<std::vector<model::SwitchPoint>>& switchPoints() const = 0;
    virtual const dispatch::Published<std::vector<model::CursorEvent>>& lastCursorEvents() const = 0;
    virtual const dispatch::Published<bool>& recordingJustFinished() const = 0;
    virtual const dispatch::Published<std::optional<model::RemoteBackupReplacement>>& remoteBackupReplacement()
        const = 0;
    // Also written by the window (a failed relaunch).
    virtual dispatch::Published<std::optional<std::string>>& errorMessage() = 0;
};

}  // namespace glimra::app
