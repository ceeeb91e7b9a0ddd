// The camera movie outputs' events: a track started writing, or its file is finished.

#include "Glimra/capture/log_numbers.h"
#include "Glimra/capture/recording_manager.h"
#include "Glimra/capture/recording_take_rules.h"
#include "Glimra/model/app_settings.h"
#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using Camera = RecordingTracks::Camera;

// Carries the camera outputs' start and finish events to the main queue, where they become track
// start times, saved files or a failed take. The delegate holds a MovieEvents copy with the camera
// and the take number, and an event whose take or file no longer matches outputFiles_ is dropped.
// A finished primary file first goes through post-processing on the worker, while a secondary file
// is taken as it is. Both ways end in finishCurrentTake, which decides whether the take is
// complete.
const char* labelOf(Camera camera) {
    return camera == Camera::primary ? "Primary" : "Secondary";
}

// The file's size in bytes; 0 when it cannot be read.
uintmax_t sizeOnDisk(const fs::path& file) {
    // The error_code overload does not throw, so a missing file counts as empty and a failed
    // secondary track is then not kept.
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

}  // namespace

// The take number is fixed when the delegate is made, so events that arrive after a discard still
// carry the old number. The engine is held weakly: a delegate that outlives the manager does not
// keep it alive.
MovieFileOutput::Delegate RecordingManager::movieDelegate(Camera camera) {
    const MovieEvents events{deps_.dispatcher, self_, outputFiles_, camera, takeGeneration_};
    MovieFileOutput::Delegate delegate;
    delegate.didStartRecording = [events](const std::string& path, Instant firstSample) {
        handleMovieStarted(events, path, firstSample);
    };
    delegate.didFinishRecording = [events](const MovieRecordingResult& result) { handleMovieFinished(events, result); };
    return delegate;
}

// Take number and path must both match. After a discard the planned paths are empty, so nothing
// matches. The lock is needed because handleMovieFinished reads the same record outside the main
// queue's work.
bool RecordingManager::isCurrentOutput(Camera camera, const fs::path& file, uint64_t take) const {
    const std::lock_guard lock(outputFiles_->mutex);
    const auto& current = camera == Camera::primary ? outputFiles_->primary : outputFiles_->secondary;
    return outputFiles_->take == take && current && sameFile(*current, file);
}

// Checks when the work runs, not when it is posted. If an event of take 4 is queued and a discard
// runs first, the work for take 4 is dropped with a warning instead of changing the next take.
void RecordingManager::onMainIfCurrent(const MovieEvents& events, const fs::path& file,
                                       std::function<void(RecordingManager&)> work) {
    events.dispatcher.mainQueue().async(
        [weak = events.engine, camera = events.camera, take = events.take, file, work = std::move(work)] {
            // Locking fails once the manager has let go of self_. That pointer leads to another
            // pointer to the engine, hence the double dereference below.
            const auto self = weak.lock();
            if (!self)
                return;
            RecordingManager& engine = **self;
            if (engine.isCurrentOutput(camera, file, take))
                work(engine);
            else
                logMessage(LogCategory::warning, std::string("Ignoring stale ") + labelOf(camera) +
                                                     " recording callback: " + logSafe(file.filename().string()));
        });
}

void RecordingManager::handleMovieStarted(const MovieEvents& events, const std::string& path, Instant firstSample) {
    // The track starts when its file's first sample was taken, however long its file took to make.
    const Camera camera = events.camera;
    // makeCurrentRecordingSegment later works out the trims from these start times.
    onMainIfCurrent(events, path, [camera, firstSample](RecordingManager& engine) {
        if (camera == Camera::primary)
            engine.primaryRecordingStartWallClock_.set(firstSample);
        else
            engine.secondaryRecordingStartWallClock_.set(firstSample);
    });
    logMessage(LogCategory::recording, std::string(labelOf(camera)) +
                                           " recording started: " + logSafe(fs::path(path).filename().string()) +
                                           " at wallClock=" + plainDouble(firstSample.unixSeconds()));
}

// Sorts the result into saved, cut short, kept despite an error, or failed. Staleness is checked
// here under the lock, and again on the main queue because the take can be thrown away in between.
void RecordingManager::handleMovieFinished(const MovieEvents& events, const MovieRecordingResult& result) {
    const Camera camera = events.camera;
    const std::string label = labelOf(camera);
    const fs::path file(result.path);
    // The file is complete now: where its take was thrown away before, it goes now. A take thrown
    // away from here on removes it itself.
    events.dispatcher.mainQueue().async([weak = events.engine, camera, take = events.take, file] {
        const auto self = weak.lock();
        if (self && !(*self)->isCurrentOutput(camera, file, take))
            (*self)->removeFileOfThrownAwayTake(take, file);
    });
    bool fromPhoneScreen = false;
    bool current = false;
    {
        // The block releases the mutex before anything is logged or queued; what is needed later
        // is copied out under it.
        const std::lock_guard lock(events.outputs->mutex);
        const auto& planned = camera == Camera::primary ? events.outputs->primary : events.outputs->secondary;
        current = events.outputs->take == events.take && planned && sameFile(*planned, file);
        fromPhoneScreen = camera == Camera::secondary && events.outputs->secondaryIsPhoneScreen;
    }
    if (!current) {
        logMessage(LogCategory::warning,
                   "Ignoring stale " + label + " recording callback: " + logSafe(file.filename().string()));
        return;
    }
    // The notes are queued ahead of the saved-file handlers, so their sentences are in
    // takeSentences_ by the time the commit puts the message together.
    if (result.indexingFailure)
        onMainIfCurrent(events, file, [file, reason = *result.indexingFailure](RecordingManager& engine) {
            engine.noteFragmentsKept(file, reason);
        });
    if (result.samplesLeftOut)
        onMainIfCurrent(events, file, [sentence = *result.samplesLeftOut](RecordingManager& engine) {
            engine.noteSamplesLeftOut(sentence);
        });
    if (!result.error) {
        logMessage(LogCategory::success, label + " saved: " + logSafe(file.string()));
        if (camera == Camera::primary)
            onMainIfCurrent(events, file, [file](RecordingManager& engine) { engine.handlePrimaryFileSaved(file); });
        else
            onMainIfCurrent(events, file, [file](RecordingManager& engine) { engine.handleSecondaryFileSaved(file); });
        return;
    }
    const Error& error = *result.error;
    logMessage(LogCategory::error, label + " recording error: code=" + std::to_string(error.code.value()) +
                                       ", domain=" + error.code.category().name() + ", desc=" + logSafe(error.message));
    // The size also decides below whether a failed secondary track is worth keeping.
    const uintmax_t size = sizeOnDisk(file);
    logMessage(LogCategory::error, label + " file size on error: " + std::to_string(size) + " bytes");
    // Tested before the size rule because it holds for either camera and ends the whole take, not
    // just the one track.
    if (result.keptWrittenPart) {
        // The disk filled up: the file plays up to there, and the take ends with it.
        logMessage(LogCategory::warning, label + " recording stopped early; its file keeps what was written");
        onMainIfCurrent(events, file,
                        [camera, file, message = label + " recording stopped: " + error.message](
                            RecordingManager& engine) { engine.keepTrackCutShort(camera, file, message); });
        return;
    }
    // An error with data is forgiven for the secondary camera alone: 5000 bytes keep its file, 0
    // bytes fail the take, and a primary track with 5000 bytes fails it too.
    if (camera == Camera::secondary && size > 0) {
        logMessage(LogCategory::warning, "Secondary recording stopped early but file has data (" +
                                             std::to_string(size) + " bytes) \u2014 keeping it");
        onMainIfCurrent(events, file, [file](RecordingManager& engine) { engine.handleSecondaryFileSaved(file); });
        return;
    }
    const std::string message = trackFailureMessage(label, fromPhoneScreen, error);
    onMainIfCurrent(events, file, [message](RecordingManager& engine) { engine.handleTrackRecordingFailure(message); });
}

// Hands the file to the worker for post-processing and completes the track back on the main queue.
// Device, orientation and export format are read before the hand-over, so a change made meanwhile
// does not affect this take.
void RecordingManager::handlePrimaryFileSaved(const fs::path& file) {
    const std::optional<CaptureDevice>& device = setup_->primaryVideoDevice.value();
    const std::optional<DeviceIdentity> identity =
        device ? std::optional(DeviceIdentity{device->localizedName, device->uniqueID}) : std::nullopt;
    // The dispatcher is captured by reference, so it has to outlive the worker's jobs.
    worker_->async([&dispatcher = deps_.dispatcher, tracks = tracks_, weak = std::weak_ptr(self_), file, identity,
                    takeStart = orientation_->takeStart(), format = deps_.settings.exportFormat().value(),
                    generation = takeGeneration_] {
        const std::optional<fs::path> processed = tracks->postProcessPrimaryFile(file, identity, takeStart, format);
        // Without a processed file the recorded one is used, so the track is not lost.
        const fs::path saved = processed.value_or(file);
        tracks->logVideoTrackGeometry(saved, "Primary saved");
        dispatcher.mainQueue().async([weak, file, saved, generation] {
            const auto self = weak.lock();
            if (!self)
                return;
            RecordingManager& engine = **self;
            // The take may have been thrown away during post-processing. The number is compared
            // rather than the path, because the processed file need not be the planned one.
            if (engine.takeGeneration_ != generation) {
                logMessage(LogCategory::warning,
                           "Ignoring stale Primary recording callback: " + logSafe(saved.filename().string()));
                return;
            }
            // Remembered so that a discard deletes the processed file along with the planned one.
            if (!sameFile(saved, file))
                engine.takeProducedFiles_.push_back(saved);
            // Must be set before finishCurrentTake, which treats an empty field as a primary file
            // still to come.
            engine.lastRecordedFile_.set(saved);
            engine.logInBackground(saved, "Primary");
            engine.recordingDuration_.set("00:00");
            engine.finishCurrentTake();
        });
    });
}

// The file is stored before finishCurrentTake looks for it. The deferred cleanup also comes first,
// because a commit in that call reapplies the device choices.
void RecordingManager::handleSecondaryFileSaved(const fs::path& file) {
    lastSecondaryRecordedFile_.set(file);
    logInBackground(file, "Secondary");
    setup_->finishDeferredSecondaryCleanup();
    finishCurrentTake();
}

// Ends the take when one track could not go on, and keeps what that track wrote.
void RecordingManager::keepTrackCutShort(Camera camera, const fs::path& file, const std::string& message) {
    // The stop comes first: finishCurrentTake ignores a take that is still recording or not being
    // waited for, and stopRecording changes both flags.
    if (isRecording_.value())
        stopRecording();
    errorMessage().set(message);
    // Makes sayHowTheTakeWasKept explain the early stop when the take is committed.
    takeStoppedBy_ = message;
    if (camera == Camera::primary)
        handlePrimaryFileSaved(file);
    else
        handleSecondaryFileSaved(file);
}

// Unlike failStuckTake, this also asks for the screen capture to stop, as a track can fail while
// the others are still recording.
void RecordingManager::handleTrackRecordingFailure(const std::string& message) {
    setup_->finishDeferredSecondaryCleanup();
    resetFailedTake(message, true, true);
}

}  // namespace glimra::capture
