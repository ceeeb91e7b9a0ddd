// Completing a take: the check that all its track files are there, the commit, the
// synchronisation report and the opening of the editor.

#include "Glimra/capture/recording_manager.h"
#include "Glimra/capture/recording_take_rules.h"
#include "Glimra/capture/sync_report.h"
#include "Glimra/capture/take_file_probes.h"
#include "Glimra/model/app_settings.h"
#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;

// Turns the finished track files of a stopped take into a RecordingSegment and signals when the
// editor may open. finishCurrentTake is the gate: it returns until the tracks it waits for have
// reported, then throws an empty take away or schedules the sync report and commits. The commit
// appends to recordingSegments_, clears the waiting flag and, if the session is being finalised,
// goes on to openEditorWhenTakesReady. Three flags, for the commit, the report and the editor,
// turn repeated calls into no-ops. reopenFinishedSession and refreshLastRecordedFiles bring the
// state back in line when a finished session goes on or a take is deleted.
std::optional<model::Url> urlOf(const std::optional<fs::path>& file) {
    if (!file)
        return std::nullopt;
    return model::Url::fileUrl(file->string());
}

std::optional<fs::path> pathOf(const std::optional<model::Url>& url) {
    if (!url)
        return std::nullopt;
    return fs::path(url->path());
}

std::string nameOf(const std::optional<model::Url>& url) {
    return url ? fs::path(url->path()).filename().string() : "none";
}

}  // namespace

// Called whenever a track reports, so it runs several times per take and accepts the reports in
// any order. With a primary camera and a screen track, the camera's report finds no screen file
// and returns; the screen's report then passes the checks and commits.
void RecordingManager::finishCurrentTake() {
    if (didTriggerEditorOpenForCurrentSession_)
        return;
    // A late call on a committed take must not commit it again; it can at most open the editor.
    if (didCommitCurrentRecordingSegment_) {
        if (finalizeRecordingSessionAfterCurrentSegment_)
            openEditorWhenTakesReady();
        return;
    }
    // Only a stopped take can complete; reports that come while a take records, or after one was
    // thrown away, change nothing.
    if (isRecording_.value() || !isWaitingForCurrentSegment_.value())
        return;
    // This wait needs no failure case: a secondary track that fails without data throws the whole
    // take away through handleTrackRecordingFailure.
    if (secondaryTrackStarted_ && !lastSecondaryRecordedFile_.value()) {
        logMessage(LogCategory::waiting, "Waiting for secondary recording to finish...");
        return;
    }
    const bool screenOnly = recordingMode() == model::RecordingMode::screenOnly;
    // In screen mode the primary camera is not waited for even if its track started, matching the
    // condition stopRecording uses to stop it.
    const bool primaryExpected = primaryTrackStarted_ && !screenOnly;
    if (screenOutputURL_ && !lastScreenRecordedFile_.value()) {
        // finishScreenStop sets this flag when there is no readable file. Without it a failed
        // screen track would keep the take waiting for good.
        if (!screenRecordingFailedForCurrentSession_) {
            logMessage(LogCategory::waiting, "Waiting for screen recording to finish...");
            return;
        }
        if (primaryExpected)
            logMessage(LogCategory::warning, "Screen recording failed; continuing with available camera recordings");
    }
    if (primaryExpected && !lastRecordedFile_.value())
        return;  // the primary file is still to come
    if (failStuckTake())
        return;
    scheduleSyncReport();
    commitRecordingSegment();
}

// Returns true when the take was thrown away; the caller must then stop, since its state has been
// reset. A secondary file alone does not save a take, as makeCurrentRecordingSegment also needs a
// primary or a screen file.
bool RecordingManager::failStuckTake() {
    // Reached when every producer of the take has reported: a take without a camera file (screen
    // mode, or stopped before its cameras started) keeps its screen file, else it is thrown away.
    if (lastRecordedFile_.value() || lastScreenRecordedFile_.value())
        return false;
    const bool screenOnly = recordingMode() == model::RecordingMode::screenOnly;
    std::string message;
    if (screenOnly && !screenOutputURL_)
        message = "Screen capture is off, so nothing was recorded. Turn on screen capture to record in Screen mode.";
    else if (screenOnly)
        message = "The screen recording could not be read, so the take was not saved.";
    else
        message = "Recording stopped before the cameras started, so the take was not saved.";
    // The remote backup is stopped but the screen capture is not: by now its stop has reported, or
    // no screen file was planned.
    resetFailedTake(message, true, false);
    return true;
}

// Gathers labels, files and start times here and leaves the durations at 0, to be read from the
// files on the worker.
void RecordingManager::scheduleSyncReport() {
    if (didEmitSyncReportForCurrentSession_)
        return;
    std::vector<SyncTrackMetric> metrics;
    const std::pair<const char*, std::pair<std::optional<fs::path>, std::optional<Instant>>> tracks[] = {
        {"Primary", {lastRecordedFile_.value(), primaryRecordingStartWallClock_.value()}},
        {"Secondary", {lastSecondaryRecordedFile_.value(), secondaryRecordingStartWallClock_.value()}},
        {"Screen", {lastScreenRecordedFile_.value(), screenRecordingStartWallClock_.value()}},
    };
    for (const auto& [label, track] : tracks)
        if (track.first)
            metrics.push_back({label, model::Url::fileUrl(track.first->string()), track.second, 0});
    // A single track has nothing to be compared with. The flag is still unset at this point, so
    // such a call does not use up the report.
    if (metrics.size() < 2)
        return;
    didEmitSyncReportForCurrentSession_ = true;
    // The lambda works on its own copies and does not capture this, so the worker reads none of
    // the manager's changing fields. It is mutable because it fills the durations into its copy of
    // the metrics.
    worker_->async([tracks = tracks_, metrics, threshold = syncWarningThresholdMs_]() mutable {
        for (SyncTrackMetric& metric : metrics)
            metric.durationSeconds = tracks->resolvedDurationSeconds(metric.fileURL.path());
        emitSyncReport(metrics, threshold);
    });
}

// Builds the segment from the last-file fields without changing any state; nullopt means there is
// neither a primary nor a screen file.
std::optional<RecordingManager::RecordingSegment> RecordingManager::makeCurrentRecordingSegment() const {
    const auto& primary = lastRecordedFile_.value();
    if (!primary && !lastScreenRecordedFile_.value())
        return std::nullopt;
    // The same three starts feed the trims and the shift of the cursor events, so both rest on the
    // same clock readings.
    const TrackStart primaryStart{primary.has_value(), primaryRecordingStartWallClock_.value()};
    const TrackStart secondaryStart{lastSecondaryRecordedFile_.value().has_value(),
                                    secondaryRecordingStartWallClock_.value()};
    const TrackStart screenStart{lastScreenRecordedFile_.value().has_value(), screenRecordingStartWallClock_.value()};
    const TrimStarts trims = computeTrimStarts(primaryStart, secondaryStart, screenStart);

    RecordingSegment segment;
    // Numbers start at 1: with two takes kept, the new one is take 3. As deleteTake removes the
    // last take, the numbers stay without gaps.
    segment.index = static_cast<int>(recordingSegments_.value().size()) + 1;
    segment.primaryURL = urlOf(primary);
    // The file the primary track was first written to, when another file took its place.
    if (primary && primaryOutputURL_ && !sameFile(*primary, *primaryOutputURL_))
        segment.primaryProxyURL = urlOf(primaryOutputURL_);
    segment.secondaryURL = urlOf(lastSecondaryRecordedFile_.value());
    segment.screenURL = urlOf(lastScreenRecordedFile_.value());
    segment.primaryTrimStart = trims.primary;
    segment.secondaryTrimStart = trims.secondary;
    segment.screenTrimStart = trims.screen;
    segment.switchPoints = switchPoints_.value();
    // The events were timed from the record press; the take's time line starts with its latest track.
    segment.cursorEvents = eventsFromTimelineStart(currentSegmentCursorEvents_, cursorRecorderStart_,
                                                   latestTrackStart(primaryStart, secondaryStart, screenStart));
    // Kept with the take so that deleteTake can later find the backup that belongs to it.
    segment.remoteBackupSessionID = pendingRemoteBackupSessionID_;
    return segment;
}

void RecordingManager::commitRecordingSegment() {
    if (didCommitCurrentRecordingSegment_)
        return;
    const std::optional<RecordingSegment> segment = makeCurrentRecordingSegment();
    if (!segment)
        return;
    std::vector<RecordingSegment> segments = recordingSegments_.value();
    segments.push_back(*segment);
    recordingSegments_.set(segments);
    // stopRecording had put this take's events alone here; now they cover the whole session.
    lastCursorEvents_.set(concatenatedCursorEvents(segments));
    // Both flags must change before the editor is opened below, because openEditorWhenTakesReady
    // refuses while a take is awaited. The commit flag also makes a later discard spare this
    // take's files.
    didCommitCurrentRecordingSegment_ = true;
    isWaitingForCurrentSegment_.set(false);
    recordingDuration_.set("00:00");
    logMessage(LogCategory::success, "Take " + std::to_string(segment->index) + " ready");
    logPlainLine("   Primary: " + logSafe(nameOf(segment->primaryURL)));
    logPlainLine("   Secondary: " + logSafe(nameOf(segment->secondaryURL)));
    logPlainLine("   Screen: " + logSafe(nameOf(segment->screenURL)));
    sayHowTheTakeWasKept();
    takeEnded();
    if (finalizeRecordingSessionAfterCurrentSegment_)
        openEditorWhenTakesReady();
    else
        isFinalizingRecordingSession_.set(false);
}

// Joins what is to be said about the take into one message. With "A." on show and "B." noted
// during the take, the result is "A. B."; with nothing noted and no early stop, the message on
// show is left alone.
void RecordingManager::sayHowTheTakeWasKept() {
    std::vector<std::string> sentences;
    if (takeStoppedBy_ && primaryOutputURL_)
        sentences.push_back(keptTakeMessage(*takeStoppedBy_, primaryOutputURL_->stem().string()));
    else if (const auto& shown = errorMessage().value(); shown && !takeSentences_.empty())
        sentences.push_back(*shown);  // what the window said during the take stays
    sentences.insert(sentences.end(), takeSentences_.begin(), takeSentences_.end());
    if (sentences.empty())
        return;
    std::string message;
    for (const std::string& sentence : sentences)
        message += (message.empty() ? "" : " ") + sentence;
    errorMessage().set(message);
}

void RecordingManager::noteSamplesLeftOut(const std::string& sentence) {
    logMessage(LogCategory::warning, logSafe(sentence));
    takeSentences_.push_back(sentence);
}

// The log entry is written in each case, but the user is told only when fragmentsKeptMessage has a
// sentence for the reason.
void RecordingManager::noteFragmentsKept(const fs::path& file, std::error_code reason) {
    logMessage(LogCategory::warning, "The take file " + logSafe(file.filename().string()) +
                                         " stays as it was recorded, in fragments: " + logSafe(reason.message()));
    if (const std::optional<std::string> sentence = fragmentsKeptMessage(file.filename().string(), reason))
        takeSentences_.push_back(*sentence);
}

void RecordingManager::takeEnded() {
    // Device choices refused while the take recorded are applied now.
    setup_->reapplyDeviceChoices();
}

// Does not open a window itself: it closes the session's flags and raises recordingJustFinished_.
// It does so once per session, and needs at least one take and none in progress.
void RecordingManager::openEditorWhenTakesReady() {
    if (didTriggerEditorOpenForCurrentSession_ || isRecording_.value() || isWaitingForCurrentSegment_.value() ||
        recordingSegments_.value().empty())
        return;
    logMessage(LogCategory::success, "All takes ready, opening editor...");
    for (const RecordingSegment& segment : recordingSegments_.value())
        logPlainLine("   Take " + std::to_string(segment.index) + ": primary=" + logSafe(nameOf(segment.primaryURL)) +
                     ", secondary=" + logSafe(nameOf(segment.secondaryURL)) +
                     ", screen=" + logSafe(nameOf(segment.screenURL)));
    didTriggerEditorOpenForCurrentSession_ = true;
    isRecordingSessionActive_.set(false);
    isFinalizingRecordingSession_.set(false);
    finalizeRecordingSessionAfterCurrentSegment_ = false;
    // Raised last, so that whoever reacts to it finds the session already closed.
    recordingJustFinished_.set(true);
}

// Undoes the flags of openEditorWhenTakesReady and keeps the takes, so further ones are added to
// the same list.
void RecordingManager::reopenFinishedSession() {
    if (!didTriggerEditorOpenForCurrentSession_ || isRecordingSessionActive_.value() || isRecording_.value() ||
        isWaitingForCurrentSegment_.value() || recordingSegments_.value().empty())
        return;
    logMessage(LogCategory::info, "The session's " + std::to_string(recordingSegments_.value().size()) +
                                      " takes are in no project: the session goes on");
    // While this flag is set, finishCurrentTake returns at once, so a new take could not be
    // committed.
    didTriggerEditorOpenForCurrentSession_ = false;
    recordingJustFinished_.set(false);
    isRecordingSessionActive_.set(true);
}

// Makes the last-file fields follow the last take still in the list. A track which that take lacks
// becomes empty, rather than keeping the path of a deleted file.
void RecordingManager::refreshLastRecordedFiles() {
    const auto& segments = recordingSegments_.value();
    if (segments.empty()) {
        lastRecordedFile_.set(std::nullopt);
        lastSecondaryRecordedFile_.set(std::nullopt);
        lastScreenRecordedFile_.set(std::nullopt);
        return;
    }
    lastRecordedFile_.set(pathOf(segments.back().primaryURL));
    lastSecondaryRecordedFile_.set(pathOf(segments.back().secondaryURL));
    lastScreenRecordedFile_.set(pathOf(segments.back().screenURL));
}

}  // namespace glimra::capture
