// Media commands that put another file under a clip already on the timeline, and the media probe the
// intake commands share.
//
// Both replacements keep the clip's place, length, identity and links, fit the trims to the new
// file, and refuse when it is too short for the clip's place. They wait for the new file's length,
// during which the project may change: the selected clip is looked up again by identifier, and the
// backup's clip must still be where it was, with the same place and file.
#include <algorithm>
#include <cmath>
#include <utility>

#include "Glimra/editor/clip_trim_rules.h"
#include "Glimra/editor/imported_file_check.h"
#include "Glimra/editor/media_intake_rules.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor/track_queries.h"
#include "platform/foundation/log.h"

namespace glimra::editor {

namespace {

constexpr const char* kCouldNotLoadReplacement = "Could not load replacement video";
constexpr const char* kReplacementTooShort = "Replacement video is too short for the current timeline slot";
// The backup's clip counts as unmoved while its times are this close to what they were, seconds.
constexpr double kUnchangedPlaceTolerance = 0.0001;

// Compares standardized paths, so differently written paths that standardize alike count as one
// file.
bool sameFile(const model::Url& a, const model::Url& b) {
    return a.standardizedPath() == b.standardizedPath();
}

// The backup's clip: the first clip of the track that shows the expected file (or, keeping the
// sound, the backup already), else without an expected file the track's first clip.
std::optional<size_t> backupTarget(const model::TimelineTrack& track, const model::Url& newFile,
                                   const std::optional<model::Url>& expected, bool keepAudio) {
    if (!expected)
        return track.clips.empty() ? std::nullopt : std::optional<size_t>(0);
    for (size_t c = 0; c < track.clips.size(); ++c) {
        const model::Url& shown = track.clips[c].sourceURL;
        // With keepAudio, repeating a replacement still finds its clip although the clip already
        // shows the new file. Without it such a repeat finds no clip, unless the expected file is
        // shown, and is reported as not replaced.
        if (sameFile(shown, *expected) || (keepAudio && sameFile(shown, newFile)))
            return c;
    }
    return std::nullopt;
}

}  // namespace

// Dropping the cached intake probes makes the next intakeProbes() call build them around the new
// probe; otherwise the old one would stay in use.
void TimelineEditor::setMediaProbe(std::shared_ptr<MediaProbe> probe) {
    mediaProbe_ = std::move(probe);
    intakeProbes_.reset();
}

// Built on first use, with the file probe when none was set. The reference is valid only until
// setMediaProbe drops the object, so fetch it anew for each use.
IntakeProbes& TimelineEditor::intakeProbes() {
    if (!intakeProbes_)
        intakeProbes_ = std::make_unique<IntakeProbes>(dispatcher_, mediaProbe_ ? mediaProbe_ : makeFileMediaProbe());
    return *intakeProbes_;
}

// The indices are not checked here: callers must have looked them up in the current project with
// no wait in between. The whole clip is overwritten, so replaced must carry the identifier and
// links that are to survive.
void TimelineEditor::applyClipReplacement(size_t trackIndex, size_t clipIndex, const model::TimelineClip& replaced,
                                          bool selectClip, std::function<void()> rebuilt) {
    editProject([&](model::TimelineProject& project) { project.tracks[trackIndex].clips[clipIndex] = replaced; });
    if (selectClip)
        selectedClipId_.set(replaced.id);
    hasUnsavedChanges_.set(true);
    schedulePreviewRebuild(PreviewRebuildReason::structural, std::move(rebuilt));
}

void TimelineEditor::replaceClipMedia(model::Url newFile, std::function<void()> done) {
    // Each early return below calls this, so the caller hears the end of a refused command too.
    const auto finish = [done] {
        if (done)
            done();
    };
    // The identifier is taken before the wait, so the replacement stays with the clip selected at
    // the call even if the selection changes meanwhile.
    const std::optional<Uuid> clipId = selectedClipId_.value();
    if (!clipId) {
        finish();
        return;
    }
    intakeProbes().loadValidDuration(newFile, {}, [this, newFile, id = *clipId, finish](double duration, auto& facts) {
        if (duration <= 0) {
            errorMessage_.set(unloadableFileMessage(kCouldNotLoadReplacement, newFile.lastPathComponent(), facts));
            finish();
            return;
        }
        // Looked up only now, because indices from before the wait could point to another clip; a
        // clip deleted meanwhile ends the command without a message.
        const auto place = firstClipWithId(project_.value().tracks, id);
        if (!place) {
            finish();
            return;
        }
        // All changes go into a copy, so a refusal below leaves the project as it was.
        model::TimelineClip clip = project_.value().tracks[place->track].clips[place->clip];
        const auto trims = fitReplacement(timelineLength(clip), duration, clip.trimStart);
        if (!trims) {
            errorMessage_.set(kReplacementTooShort);
            finish();
            return;
        }
        clip.sourceURL = newFile;
        // A separate sound file belongs to the old media; keeping it would pair the old sound with
        // the new picture.
        clip.audioSourceURL.reset();
        clip.sourceDuration = duration;
        clip.trimStart = trims->trimStart;
        clip.trimEnd = trims->trimEnd;
        applyClipReplacement(place->track, place->clip, clip, false, [newFile, finish] {
            logPlainLine("🔄 Replaced clip media with " + logSafe(newFile.lastPathComponent()));
            finish();
        });
    });
}

void TimelineEditor::replaceClipVideo(model::TrackType trackType, model::Url newFile,
                                      std::optional<model::Url> expectedCurrentFile, bool keepAudio,
                                      std::function<void(bool)> done) {
    const auto finish = [done](bool replaced) {
        if (done)
            done(replaced);
    };
    const model::TimelineProject& project = project_.value();
    const auto track = std::find_if(project.tracks.begin(), project.tracks.end(),
                                    [trackType](const model::TimelineTrack& t) { return t.type == trackType; });
    const auto clipIndex =
        track == project.tracks.end() ? std::nullopt : backupTarget(*track, newFile, expectedCurrentFile, keepAudio);
    if (!clipIndex) {
        finish(false);
        return;
    }
    const ClipPlace place{static_cast<size_t>(track - project.tracks.begin()), *clipIndex};
    // A copy of the clip as it was at the call, against which the clip found after the wait is
    // checked.
    const model::TimelineClip before = track->clips[*clipIndex];

    // Captures by value, since the locals of this call are gone when the probe answers; the
    // reference to the project and the track iterator must not be used inside.
    intakeProbes().loadValidDuration(newFile, {}, [=, this](double duration, auto&) {
        if (duration <= 0) {
            errorMessage_.set(kCouldNotLoadReplacement);
            finish(false);
            return;
        }
        const model::TimelineProject& now = project_.value();
        // Tracks or clips may have been removed during the wait, so the remembered indices are
        // checked before use.
        if (place.track >= now.tracks.size() || place.clip >= now.tracks[place.track].clips.size()) {
            finish(false);
            return;
        }
        model::TimelineClip clip = now.tracks[place.track].clips[place.clip];
        // A clip that started at 4.0 passes at 4.00005 and is refused at 4.001. Written as a
        // negated "less than", the test also refuses a NaN time.
        if (clip.id != before.id || !(std::abs(clip.startTime - before.startTime) < kUnchangedPlaceTolerance) ||
            !(std::abs(clip.endTime - before.endTime) < kUnchangedPlaceTolerance)) {
            finish(false);
            return;
        }
        const std::string typeTitle(enumToString(trackType));
        // The identifier and times can be unchanged while the clip's file was replaced during the
        // wait, so the file is tested again by the same rule as in backupTarget.
        if (expectedCurrentFile && !sameFile(clip.sourceURL, *expectedCurrentFile) &&
            !(keepAudio && sameFile(clip.sourceURL, newFile))) {
            logMessage(LogCategory::warning, "Skipped " + typeTitle +
                                                 " clip replacement; current clip does not match " +
                                                 logSafe(expectedCurrentFile->lastPathComponent()));
            finish(false);
            return;
        }
        // The length to fill comes from the remembered times, and endTime is set back to the
        // remembered value below. The trim comes from the clip as it is now.
        const auto trims = fitReplacement(std::max(before.endTime - before.startTime, 0.0), duration, clip.trimStart);
        if (!trims) {
            errorMessage_.set(kReplacementTooShort);
            finish(false);
            return;
        }
        std::optional<model::Url> audio;
        // This must run before sourceURL is overwritten, or the last fallback would name the new
        // file. A separate sound file already set wins, then the expected file, then the clip's
        // own. If the clip already shows the new file b without separate sound and a was expected,
        // the sound is taken from a. Without keepAudio the empty value clears any separate sound.
        if (keepAudio)
            audio = clip.audioSourceURL ? *clip.audioSourceURL : expectedCurrentFile.value_or(clip.sourceURL);
        clip.sourceURL = newFile;
        clip.audioSourceURL = audio;
        clip.sourceDuration = duration;
        clip.trimStart = trims->trimStart;
        clip.trimEnd = trims->trimEnd;
        clip.endTime = before.endTime;
        applyClipReplacement(place.track, place.clip, clip, true, [=] {
            const std::string shown = "🔄 Replaced " + typeTitle + " clip ";
            if (audio)
                logPlainLine(shown + "video with " + logSafe(newFile.lastPathComponent()) + "; audio remains " +
                             logSafe(audio->lastPathComponent()));
            else
                logPlainLine(shown + "media with " + logSafe(newFile.lastPathComponent()));
            // Success is reported from the rebuild's callback, not straight after the edit,
            // whereas refusals are reported at once.
            finish(true);
        });
    });
}

}  // namespace glimra::editor
