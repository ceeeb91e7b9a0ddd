/*
 * Stands in for the recording engine so that the window can be tested without devices. State flows
 * one way: a test sets a public Published field, and the window reads or watches that same object
 * through the interface's getter. Calls from the window come back as counters or lists that the
 * test checks. Most operations do not move the recording state, so a test that wants a take to run
 * or be committed sets `recording` and `segments` itself.
 */
#pragma once

#include <string>
#include <vector>

#include "Glimra/app/core/recorder_engine.h"

namespace glimra::app::testing {

// A recording engine whose values the test sets and whose operations it counts. The operations do
// what the window relies on of the real engine and nothing more.
class ScriptedRecorderEngine final : public RecorderEngine {
public:
    void setupCapture() override { ++setups; }
    // `done` runs before this returns, so a test need not wait for the refresh; an empty callback
    // is allowed.
    void refreshScreenCaptureSources(std::function<void()> done) override {
        ++screenRefreshes;
        if (done)
            done();
    }
    // Only counted: `recording` stays as it was until the test sets it.
    void startRecording() override { ++starts; }
    // Keeps the argument of each call in order, so a test can tell a plain stop from one that ends
    // the session; the size is the number of stops.
    void stopRecording(bool finishSession) override { stops.push_back(finishSession); }
    void finishRecordingSession() override { ++finishes; }
    void deleteTake() override { ++deletes; }
    // Clears the error along with the count, but leaves the segments and the session flag alone.
    void cancelPendingSession() override {
        ++cancels;
        error.set(std::nullopt);
    }
    void clearRecordingJustFinished() override { justFinished.set(false); }
    // Marks the session active again without restoring segments; those are whatever the test has
    // set.
    void reopenFinishedSession() override {
        ++reopens;
        sessionActive.set(true);
    }
    void setUseRemoteCamera(bool use) override { useRemote.set(use); }
    // Without a remote source the call is refused and leaves no trace, so deletedBackups holds
    // only the ids whose deletion was accepted.
    bool deleteRemoteBackup(const std::string& sessionID) override {
        if (!hasRemoteSource)
            return false;
        deletedBackups.push_back(sessionID);
        return true;
    }

    // This getter and those below return references to the fields, not copies, so a subscriber
    // sees what the test sets later. The engine therefore has to outlive whoever watches it.
    const dispatch::Published<bool>& isRecording() const override { return recording; }
    const dispatch::Published<bool>& isPreparing() const override { return preparing; }
    const dispatch::Published<bool>& isWaitingForCurrentSegment() const override { return waiting; }
    const dispatch::Published<bool>& isFinalizingRecordingSession() const override { return finalizing; }
    const dispatch::Published<bool>& isRecordingSessionActive() const override { return sessionActive; }
    const dispatch::Published<std::vector<model::RecordingSegment>>& recordingSegments() const override {
        return segments;
    }
    const dispatch::Published<std::string>& recordingDuration() const override { return duration; }
    const dispatch::Published<bool>& hasPrimaryVideo() const override { return primaryVideo; }
    const dispatch::Published<bool>& hasSecondaryVideo() const override { return secondaryVideo; }
    const dispatch::Published<bool>& useRemoteCamera() const override { return useRemote; }
    const dispatch::Published<bool>& screenCaptureEnabled() const override { return screenEnabled; }
    const dispatch::Published<bool>& screenSourceSelected() const override { return screenSelected; }
    const dispatch::Published<bool>& remoteCameraHasSignal() const override { return remoteSignal; }
    const dispatch::Published<std::optional<Path>>& lastRecordedFile() const override { return lastPrimary; }
    const dispatch::Published<std::optional<Path>>& lastSecondaryRecordedFile() const override { return lastSecondary; }
    const dispatch::Published<std::optional<Path>>& lastScreenRecordedFile() const override { return lastScreen; }
    const dispatch::Published<std::optional<Instant>>& primaryRecordingStartWallClock() const override {
        return primaryStart;
    }
    const dispatch::Published<std::optional<Instant>>& secondaryRecordingStartWallClock() const override {
        return secondaryStart;
    }
    const dispatch::Published<std::optional<Instant>>& screenRecordingStartWallClock() const override {
        return screenStart;
    }
    const dispatch::Published<std::vector<model::SwitchPoint>>& switchPoints() const override { return switches; }
    const dispatch::Published<std::vector<model::CursorEvent>>& lastCursorEvents() const override {
        return cursorEvents;
    }
    const dispatch::Published<bool>& recordingJustFinished() const override { return justFinished; }
    const dispatch::Published<std::optional<model::RemoteBackupReplacement>>& remoteBackupReplacement() const override {
        return backup;
    }
    // The one getter that gives out a writable value: through it an error can be set or cleared
    // from outside the engine.
    dispatch::Published<std::optional<std::string>>& errorMessage() override { return error; }

    // The starting values describe an idle engine with a primary camera and no takes, which the
    // takes section shows as ready.
    dispatch::Published<bool> recording{false};
    dispatch::Published<bool> preparing{false};
    dispatch::Published<bool> waiting{false};
    dispatch::Published<bool> finalizing{false};
    dispatch::Published<bool> sessionActive{false};
    dispatch::Published<std::vector<model::RecordingSegment>> segments;
    dispatch::Published<std::string> duration{"00:00"};
    // On from the start, unlike the other sources; a test for a missing device turns it off.
    dispatch::Published<bool> primaryVideo{true};
    dispatch::Published<bool> secondaryVideo{false};
    dispatch::Published<bool> useRemote{false};
    dispatch::Published<bool> screenEnabled{false};
    dispatch::Published<bool> screenSelected{false};
    dispatch::Published<bool> remoteSignal{false};
    dispatch::Published<std::optional<Path>> lastPrimary;
    dispatch::Published<std::optional<Path>> lastSecondary;
    dispatch::Published<std::optional<Path>> lastScreen;
    dispatch::Published<std::optional<Instant>> primaryStart;
    dispatch::Published<std::optional<Instant>> secondaryStart;
    dispatch::Published<std::optional<Instant>> screenStart;
    dispatch::Published<std::vector<model::SwitchPoint>> switches;
    dispatch::Published<std::vector<model::CursorEvent>> cursorEvents;
    dispatch::Published<bool> justFinished{false};
    dispatch::Published<std::optional<model::RemoteBackupReplacement>> backup;
    dispatch::Published<std::optional<std::string>> error;

    // Set to false to make deleteRemoteBackup() fail.
    bool hasRemoteSource = true;
    int setups = 0;
    int screenRefreshes = 0;
    int starts = 0;
    std::vector<bool> stops;
    int finishes = 0;
    int deletes = 0;
    int cancels = 0;
    int reopens = 0;
    std::vector<std::string> deletedBackups;
};

// A committed take numbered `index` whose primary file is /media/take<index>.mov.
inline model::RecordingSegment takeNumbered(int index) {
    // Only the index and the primary file are filled in; the other fields keep their defaults. The
    // path is just a name, and no file is created for it.
    model::RecordingSegment take;
    take.index = index;
    take.primaryURL = model::Url::fileUrl("/media/take" + std::to_string(index) + ".mov");
    return take;
}

}  // namespace glimra::app::testing
