// The editor's media loads: the takes of a recording, or up to three separate files, become the
// project's tracks.
//
// A load examines its files one at a time, each examination a wait for the media probes; other
// main-queue work, edits included, runs in between. The load keeps what it builds to itself and
// writes the project only in its finishing steps, so an edit of the tracks made meanwhile is
// replaced by the result. A file without a usable length gives no clip; the load names it, with the
// probe's reason, for the window to tell.
#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

#include "Glimra/editor/imported_file_check.h"
#include "Glimra/editor/media_intake_rules.h"
#include "Glimra/editor/sort_orders.h"
#include "Glimra/editor/timeline_editor.h"
#include "platform/foundation/log.h"

namespace glimra::editor {

namespace {

using model::TrackType;

// A file cut to its last 0.05 s leaves 0.05 s give or take the rounding of the subtraction; that
// still counts as too little.
constexpr double kLengthRoundingSlack = 1e-9;

// A file handed to a load for one kind of track, with the seconds to skip at its start.
struct IntakeFile {
    TrackType type;
    std::optional<model::Url> file;
    double trim;
};

// Notes why a load leaves out a file whose length was found to be 0; a cancelled load's files count
// as missing without a word.
void noteLeftOut(std::vector<std::string>& refusals, const model::Url& file, const MediaFacts& facts,
                 const IntakeCancellation& cancel) {
    if (cancel.isCancelled())
        return;
    if (auto refusal = loadRefusal(file.lastPathComponent(), facts)) {
        logMessage(LogCategory::warning, "Left out of the load: " + logSafe(*refusal));
        refusals.push_back(std::move(*refusal));
    }
}

// The project's tracks in the order primary, secondary, screen, each one only when it exists.
std::vector<model::TimelineTrack> inTrackOrder(std::map<TrackType, model::TimelineTrack> tracks) {
    std::vector<model::TimelineTrack> ordered;
    for (const TrackType type : {TrackType::primary, TrackType::secondary, TrackType::screen})
        if (auto found = tracks.find(type); found != tracks.end())
            ordered.push_back(std::move(found->second));
    return ordered;
}

}  // namespace

// ---- Loading the takes of a recording.

class TimelineEditor::RecordingLoad : public std::enable_shared_from_this<RecordingLoad> {
public:
    RecordingLoad(TimelineEditor& editor, std::vector<model::RecordingSegment> takes, IntakeCancellation cancel,
                  std::function<void()> done)
        : editor_(editor), takes_(std::move(takes)), cancel_(std::move(cancel)), done_(std::move(done)) {
        sortByIndex(takes_);
        size_t events = 0;
        for (const model::RecordingSegment& take : takes_)
            events += take.cursorEvents.size();
        cursorEvents_.reserve(events);  // one allocation for what can be a very long list
    }

    // Examines the next file, or places the take whose files are all examined, or finishes.
    void examineNext() {
        while (take_ < takes_.size()) {
            const model::RecordingSegment& take = takes_[take_];
            const std::array<IntakeFile, 3> candidates{
                {{TrackType::primary, take.primaryURL, take.primaryTrimStart},
                 {TrackType::secondary, take.secondaryURL, take.secondaryTrimStart},
                 {TrackType::screen, take.screenURL, take.screenTrimStart}}};
            while (candidate_ < candidates.size()) {
                const IntakeFile& candidate = candidates[candidate_++];
                if (!candidate.file)
                    continue;
                editor_.intakeProbes().loadValidDuration(
                    *candidate.file, cancel_,
                    [self = shared_from_this(), candidate](double duration, const MediaFacts& facts) {
                        self->examined(candidate, duration, facts);
                        self->examineNext();
                    });
                return;
            }
            placeTake(take);
            sources_.clear();
            candidate_ = 0;
            ++take_;
        }
        sortByTime(switchPoints_);
        LoadedMedia loaded{inTrackOrder(std::move(tracks_)), std::move(cursorEvents_), std::move(switchPoints_),
                           std::move(sourceInfos_), std::move(refusals_)};
        if (appending_)
            editor_.finishRecordingAppend(std::move(loaded), std::move(done_));
        else
            editor_.finishMediaLoad(std::move(loaded), std::move(done_));
    }
    // The takes go after what the project holds instead of replacing it.
    void appendToProject() { appending_ = true; }

private:
    // A usable file of the take.
    struct Source {
        model::TimelineClip clip;  // file, separate sound, backup, trim and length; placed later
        double usableLength = 0;
        model::SourceInfo info;
    };

    void examined(const IntakeFile& candidate, double duration, const MediaFacts& facts) {
        if (duration <= 0) {
            noteLeftOut(refusals_, *candidate.file, facts, cancel_);
            return;
        }
        const double trim = limitedStartTrim(candidate.trim, duration);
        const double usable = std::max(duration - trim, 0.0);
        const bool tooShort = usable <= kShortestUsableLength + kLengthRoundingSlack;
        // A file that short by itself (a take of a picture or two) is all its take may have.
        if (tooShort && (trim > 0 || (shortest_ && shortest_->usableLength >= usable)))
            return;
        const model::RecordingSegment& take = takes_[take_];
        Source source{makeIntakeClip(*candidate.file, duration, trim), usable, sourceInfoFrom(facts, candidate.type)};
        if (candidate.type == TrackType::primary) {
            if (take.primaryProxyURL && take.primaryProxyURL->standardizedPath() != candidate.file->standardizedPath())
                source.clip.audioSourceURL = take.primaryProxyURL;
            source.clip.remoteBackupSessionID = take.remoteBackupSessionID;
        }
        if (tooShort)
            shortest_ = std::move(source);
        else
            sources_.push_back(std::move(source));
    }

    void placeTake(const model::RecordingSegment& take) {
        // A take whose files are all too short to use keeps the longest of them whole: the take is
        // in the project, as long as what it recorded.
        if (sources_.empty() && shortest_)
            sources_.push_back(std::move(*shortest_));
        shortest_.reset();
        if (sources_.empty())
            return;  // no usable file: the take takes no time, its switches and events go with it
        double length = sources_.front().usableLength;
        for (const Source& source : sources_)
            length = std::min(length, source.usableLength);
        const std::optional<Uuid> group = sources_.size() >= 2 ? std::optional(Uuid::random()) : std::nullopt;
        for (Source& source : sources_) {
            model::TimelineClip& clip = source.clip;
            clip.startTime = position_;
            clip.endTime = position_ + length;
            clip.trimEnd = std::max(clip.sourceDuration - clip.trimStart - length, 0.0);
            clip.linkGroupId = group;
            const TrackType type = source.info.trackType;
            auto track = tracks_.find(type);
            if (track == tracks_.end())
                track = tracks_.emplace(type, makeIntakeTrack(type, {})).first;
            track->second.clips.push_back(std::move(clip));
            // Each type's size comes from its first usable file in take order.
            sourceInfos_.try_emplace(type, source.info);
        }
        appendPlacedSwitchPoints(switchPoints_, take.switchPoints, position_, length);
        appendPlacedCursorEvents(cursorEvents_, take.cursorEvents, position_, length);
        position_ += length;
    }

    TimelineEditor& editor_;
    std::vector<model::RecordingSegment> takes_;
    IntakeCancellation cancel_;
    std::function<void()> done_;
    size_t take_ = 0;
    size_t candidate_ = 0;
    std::vector<Source> sources_;
    std::optional<Source> shortest_;  // the take's longest file too short to use, untrimmed
    std::map<TrackType, model::TimelineTrack> tracks_;
    std::map<TrackType, model::SourceInfo> sourceInfos_;
    double position_ = 0;
    std::vector<model::SwitchPoint> switchPoints_;
    std::vector<model::CursorEvent> cursorEvents_;
    std::vector<std::string> refusals_;
    bool appending_ = false;
};

void TimelineEditor::loadRecording(std::vector<model::RecordingSegment> takes, std::function<void()> done,
                                   IntakeCancellation cancel) {
    std::make_shared<RecordingLoad>(*this, std::move(takes), std::move(cancel), std::move(done))->examineNext();
}

void TimelineEditor::appendRecording(std::vector<model::RecordingSegment> takes, std::function<void()> done,
                                     IntakeCancellation cancel) {
    auto load = std::make_shared<RecordingLoad>(*this, std::move(takes), std::move(cancel), std::move(done));
    load->appendToProject();
    load->examineNext();
}

// ---- Loading separate files.

class TimelineEditor::VideosLoad : public std::enable_shared_from_this<VideosLoad> {
public:
    VideosLoad(TimelineEditor& editor, ImportedVideos videos, IntakeCancellation cancel, std::function<void()> done)
        : editor_(editor), cancel_(std::move(cancel)), done_(std::move(done)) {
        files_ = {{{TrackType::primary, videos.cameraFile, videos.cameraTrim},
                   {TrackType::secondary, videos.secondCameraFile, videos.secondCameraTrim},
                   {TrackType::screen, videos.screenFile, videos.screenTrim}}};
        switchPoints_ = std::move(videos.switchPoints);
    }

    void examineNext() {
        while (next_ < files_.size()) {
            const IntakeFile& file = files_[next_++];
            if (!file.file)
                continue;
            editor_.intakeProbes().loadValidDuration(
                *file.file, cancel_, [self = shared_from_this(), file](double duration, const MediaFacts& facts) {
                    self->examined(file, duration, facts);
                });
            return;
        }
        // Two or more clips are linked, and share the shortest length.
        if (tracks_.size() >= 2) {
            const Uuid group = Uuid::random();
            for (model::TimelineTrack& track : tracks_)
                track.clips.front().linkGroupId = group;
            fitToCommonLength(tracks_);
        }
        editor_.finishMediaLoad(
            {std::move(tracks_), std::nullopt, std::move(switchPoints_), std::move(sourceInfos_), std::move(refusals_)},
            std::move(done_));
    }

private:
    // A file with a length gives its track, and the look that found the length its size. A file
    // without one is left out.
    void examined(const IntakeFile& file, double duration, const MediaFacts& facts) {
        if (duration > 0) {
            tracks_.push_back(makeIntakeTrack(
                file.type, {makeIntakeClip(*file.file, duration, limitedStartTrim(file.trim, duration))}));
            sourceInfos_[file.type] = sourceInfoFrom(facts, file.type);
        } else {
            noteLeftOut(refusals_, *file.file, facts, cancel_);
        }
        examineNext();
    }

    TimelineEditor& editor_;
    IntakeCancellation cancel_;
    std::function<void()> done_;
    std::array<IntakeFile, 3> files_;
    size_t next_ = 0;
    std::vector<model::SwitchPoint> switchPoints_;
    std::vector<model::TimelineTrack> tracks_;
    std::map<TrackType, model::SourceInfo> sourceInfos_;
    std::vector<std::string> refusals_;
};

void TimelineEditor::loadVideos(ImportedVideos videos, std::function<void()> done, IntakeCancellation cancel) {
    std::make_shared<VideosLoad>(*this, std::move(videos), std::move(cancel), std::move(done))->examineNext();
}

// ---- Finishing steps.

void TimelineEditor::finishMediaLoad(LoadedMedia loaded, std::function<void()> done) {
    // The finishing steps change one working copy; the outcome is published once.
    batchProjectChanges([&] {
        // The tracks and the cursor events they go with arrive as one change.
        changeProject([&](model::TimelineProject& project) {
            project.tracks = std::move(loaded.tracks);
            if (loaded.cursorEvents)
                project.cursorEvents = std::move(*loaded.cursorEvents);
        });
        playback_->duration().set(currentProject().duration());
        normalizeSideBySideKeyframes();
        if (!loaded.switchPoints.empty()) {
            changeProject(
                [&](model::TimelineProject& project) { project.switchPoints = std::move(loaded.switchPoints); });
            convertSwitchPointsToPiPSegments(currentProject().switchPoints);
        }
        sourceInfos_ = std::move(loaded.sourceInfos);
        std::optional<std::string> refusal;
        for (const std::string& line : loaded.refusals)
            refusal = refusal ? *refusal + "\n" + line : line;
        intakeRefusal_.set(std::move(refusal));
        autoLayoutForSources();
        generateAutoZoom();
        changeProject([](model::TimelineProject& project) { project.normalizedAfterLoad(); });
    });
    schedulePreviewRebuild(PreviewRebuildReason::structural, [done = std::move(done)] {
        if (done)
            done();
    });
}

void TimelineEditor::finishRecordingAppend(LoadedMedia loaded, std::function<void()> done) {
    const bool placed = std::any_of(loaded.tracks.begin(), loaded.tracks.end(),
                                    [](const model::TimelineTrack& track) { return !track.clips.empty(); });
    std::optional<std::string> refusal;
    for (const std::string& line : loaded.refusals)
        refusal = refusal ? *refusal + "\n" + line : line;
    intakeRefusal_.set(std::move(refusal));
    if (!placed) {
        if (done)
            done();
        return;
    }
    const double offset = currentProject().duration();
    const bool wasEmpty = std::all_of(currentProject().tracks.begin(), currentProject().tracks.end(),
                                      [](const model::TimelineTrack& track) { return track.clips.empty(); });
    editProject([&](model::TimelineProject& project) {
        double end = offset;
        for (model::TimelineTrack& added : loaded.tracks) {
            for (model::TimelineClip& clip : added.clips) {
                clip.startTime += offset;
                clip.endTime += offset;
                end = std::max(end, clip.endTime);
            }
            const auto same = std::find_if(project.tracks.begin(), project.tracks.end(),
                                           [&](const model::TimelineTrack& track) { return track.type == added.type; });
            if (same == project.tracks.end())
                project.tracks.push_back(std::move(added));
            else
                std::move(added.clips.begin(), added.clips.end(), std::back_inserter(same->clips));
        }
        for (model::CursorEvent& event : loaded.cursorEvents.value_or(std::vector<model::CursorEvent>{})) {
            event.timestamp += offset;
            project.cursorEvents.push_back(event);
        }
        for (model::SwitchPoint& point : loaded.switchPoints)
            point.time += offset;
        std::vector<model::PiPSegment> segments =
            pipSegmentsFromSwitchPoints(loaded.switchPoints, end, project.pipConfig);
        std::move(segments.begin(), segments.end(), std::back_inserter(project.pipSegments));
        std::move(loaded.switchPoints.begin(), loaded.switchPoints.end(), std::back_inserter(project.switchPoints));
    });
    for (auto& [type, info] : loaded.sourceInfos)
        sourceInfos_.try_emplace(type, info);
    if (wasEmpty)
        batchProjectChanges([&] {
            autoLayoutForSources();
            generateAutoZoom();
        });
    playback_->duration().set(currentProject().duration());
    hasUnsavedChanges_.set(true);
    logMessage(LogCategory::success,
               "Added the recording's takes after the project's end at " + std::to_string(offset) + " s");
    schedulePreviewRebuild(PreviewRebuildReason::structural, [done = std::move(done)] {
        if (done)
            done();
    });
}

// ---- Switch points and added tracks.

void TimelineEditor::convertSwitchPointsToPiPSegments(const std::vector<model::SwitchPoint>& points) {
    if (points.empty())
        return;
    // The points may be the project's own, which the change below replaces.
    const size_t pointCount = points.size();
    std::vector<model::PiPSegment> segments =
        pipSegmentsFromSwitchPoints(points, currentProject().duration(), currentProject().pipConfig);
    const size_t made = segments.size();
    changeProject([&](model::TimelineProject& project) { project.pipSegments = std::move(segments); });
    logMessage(LogCategory::success, "Created " + std::to_string(made) + " PiP segments from " +
                                         std::to_string(pointCount) + " switch points");
}

void TimelineEditor::addTrackFromFile(model::Url file, std::function<void()> done) {
    intakeProbes().loadValidDuration(file, {}, [this, file, done = std::move(done)](double duration, auto& facts) {
        if (duration <= 0) {
            errorMessage_.set(unloadableFileMessage("Could not load video file", file.lastPathComponent(), facts));
            if (done)
                done();
            return;
        }
        editProject([&](model::TimelineProject& project) {
            project.tracks.push_back(makeIntakeTrack(TrackType::secondary, {makeIntakeClip(file, duration, 0)}));
        });
        playback_->duration().set(project_.value().duration());
        hasUnsavedChanges_.set(true);
        schedulePreviewRebuild(PreviewRebuildReason::structural, [file, done] {
            logPlainLine("➕ Added new track from " + logSafe(file.lastPathComponent()));
            if (done)
                done();
        });
    });
}

}  // namespace glimra::editor
