#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Glimra/editor/editor_perf_spans.h"
#include "Glimra/editor/imported_videos.h"
#include "Glimra/editor/intake_probes.h"
#include "Glimra/editor/media_probe.h"
#include "Glimra/editor/playback_state.h"
#include "Glimra/editor/preview_controller.h"
#include "Glimra/editor/preview_rebuild_reason.h"
#include "Glimra/editor/project_exporter.h"
#include "Glimra/editor/project_snapshot.h"
#include "Glimra/model/audio_output_device_keys.h"
#include "Glimra/model/panel_layout.h"
#include "Glimra/model/project_manager.h"
#include "Glimra/model/recording_segment.h"
#include "Glimra/model/source_info.h"
#include "Glimra/model/timeline_project.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/notification_center.h"

namespace glimra::render {
struct CinematicFilter;
}  // namespace glimra::render

// The editor model: one per open project. It holds the project, the player model, the selection,
// the clipboard, the undo history and the state the live preview shares with the views, and it is
// the only writer of the project: every change goes through its operations.
//
// An editing operation finds what it changes and stops silently when there is nothing; offers the
// unchanged project as one undo step, which is taken only once the project changes; changes the
// project; and asks the preview for a rebuild with a reason that covers the change, often from a
// main-queue task that runs after it has returned. Refused edits, and edits whose outcome is the
// project as it was, do nothing: no undo step, no new date, no unsaved mark.
//
// Thread: main, for every call, value and callback. Queued work does nothing once the editor is gone.
namespace glimra::editor {

using model::kAudioOutputDeviceChangedNotification;
using model::kNotificationObjectKey;

struct RenderSize {
    int width = 0;
    int height = 0;
    bool operator==(const RenderSize&) const = default;
};

struct TimelineEditorOptions {
    // Observed for "glimra.audioOutputDeviceChanged"; null: the application-wide centre.
    NotificationCenter* notifications = nullptr;
    // Read for the diagnostics switches; empty: the process environment.
    std::function<std::optional<std::string>(const std::string&)> environment;
    // Saves and autosaves the project; null: the application's store. Must outlive the editor.
    model::ProjectManager* projectStore = nullptr;
};

// The forward-buffer rule for a player about to play or playing the preview: 2.0 s while playing,
// 0.45 s while paused, written only when the item's value is off by more than 0.01 s; nothing
// without an item.
void applyPreviewForwardBufferRule(PreviewPlayer& player, bool isPlaying);

class TimelineEditor {
public:
    using Options = TimelineEditorOptions;

    // Creates the editor around a copy of the project. The dispatcher must outlive the editor.
    TimelineEditor(dispatch::Dispatcher& dispatcher, model::TimelineProject project, Options options = {});
    ~TimelineEditor();
    TimelineEditor(const TimelineEditor&) = delete;
    TimelineEditor& operator=(const TimelineEditor&) = delete;

    // ---- Published state. The editor alone sets these; views subscribe.
    dispatch::Published<model::TimelineProject>& project() { return project_; }
    PlaybackState& playback() { return *playback_; }
    dispatch::Published<std::optional<Uuid>>& selectedTrackId() { return selectedTrackId_; }
    dispatch::Published<std::optional<Uuid>>& selectedClipId() { return selectedClipId_; }
    dispatch::Published<std::optional<Uuid>>& selectedPiPSegmentId() { return selectedPiPSegmentId_; }
    dispatch::Published<std::optional<Uuid>>& selectedEffectSegmentId() { return selectedEffectSegmentId_; }
    dispatch::Published<std::optional<Uuid>>& selectedCaptionSegmentId() { return selectedCaptionSegmentId_; }
    dispatch::Published<std::optional<Uuid>>& selectedLayoutTransitionId() { return selectedLayoutTransitionId_; }
    dispatch::Published<bool>& isExporting() { return isExporting_; }
    dispatch::Published<double>& exportProgress() { return exportProgress_; }
    dispatch::Published<std::optional<std::string>>& errorMessage() { return errorMessage_; }
    // Why the last media load left files out, one line a file ("“name” cannot be imported.
    // <reason>"); none when it used every file given. Unlike errorMessage, no preview build clears
    // it: the window tells it and clears it once the user has read it.
    dispatch::Published<std::optional<std::string>>& intakeRefusal() { return intakeRefusal_; }
    dispatch::Published<bool>& isRebuildingPreview() { return isRebuildingPreview_; }
    dispatch::Published<std::optional<model::TimelineClip>>& clipboardClip() { return clipboardClip_; }
    dispatch::Published<std::optional<model::TrackType>>& clipboardTrackType() { return clipboardTrackType_; }
    dispatch::Published<bool>& canUndo() { return canUndo_; }
    dispatch::Published<bool>& canRedo() { return canRedo_; }
    // The render size of the preview in force, written by the live preview.
    dispatch::Published<model::Size>& actualRenderSize() { return actualRenderSize_; }
    dispatch::Published<std::optional<model::PanelLayout>>& panelLayout() { return panelLayout_; }
    // Whether the preview's frames are the whole canvas, background and inset included, as the
    // movie shows it; otherwise the preview area puts the frames on its background itself. Written
    // by the live preview with each video composition it installs.
    dispatch::Published<bool>& previewDrawsCanvas() { return previewDrawsCanvas_; }
    // True after an edit; false again once the project as it stands was saved, by saveProject() or
    // by the store's autosave.
    dispatch::Published<bool>& hasUnsavedChanges() { return hasUnsavedChanges_; }
    dispatch::Published<bool>& snapToPlayheadEnabled() { return snapToPlayheadEnabled_; }
    dispatch::Published<bool>& snapToClipEdgesEnabled() { return snapToClipEdgesEnabled_; }
    dispatch::Published<bool>& snapToGridEnabled() { return snapToGridEnabled_; }

    // The project, with the changes of a batch in progress (see batchProjectChanges).
    const model::TimelineProject& currentProject() const { return batch_ ? *batch_ : project_.value(); }

    // ---- Other state.
    // Oldest first; never more than kMaxUndoLevels entries.
    const std::vector<ProjectSnapshot>& undoStack() const { return undoStack_; }
    const std::vector<ProjectSnapshot>& redoStack() const { return redoStack_; }
    static constexpr size_t kMaxUndoLevels = 50;
    const std::set<Uuid>& activeEffectSegmentLiveEdits() const { return activeEffectSegmentLiveEdits_; }
    const std::set<Uuid>& activePiPSegmentLiveEdits() const { return activePiPSegmentLiveEdits_; }
    const std::set<Uuid>& activeCaptionSegmentLiveEdits() const { return activeCaptionSegmentLiveEdits_; }
    // Size and classification of each loaded source, written by the media loads.
    std::map<model::TrackType, model::SourceInfo>& sourceInfos() { return sourceInfos_; }
    bool verbosePreviewLogsEnabled() const { return verbosePreviewLogsEnabled_; }
    // Read from "GLIMRA_STRICT_LATENCY"; no budget depends on it.
    bool strictLatencyBudgetsEnabled() const { return strictLatencyBudgetsEnabled_; }
    // Snapping distance, seconds; the timeline view decides its own.
    double snapThreshold() const { return snapThreshold_; }
    EditorPerfSpans& perfSpans() { return perfSpans_; }
    // The serial queue "glimra.preview.playback-observer", for the preview player's periodic time
    // observer.
    const std::shared_ptr<dispatch::Queue>& playbackObserverQueue() const { return playbackObserverQueue_; }
    // The strongest rebuild reason asked for since the last build; the live preview resets it.
    PreviewRebuildReason queuedPreviewReason = PreviewRebuildReason::structural;
    PreviewFingerprintStore lastQueuedPreviewFingerprints;
    PreviewFingerprintStore lastBuiltPreviewFingerprints;
    // The number of the newest rebuild the live preview started; a build whose number is no longer
    // current installs nothing.
    uint64_t buildGeneration = 0;

    // Set by the application shell: asks the recording engine to delete a phone backup session.
    std::function<void(const std::string& sessionID)> onRemoteBackupDeleteRequested;

    // ---- Preview.
    // The live preview; the editor owns it. Null until attached: rebuild requests then end at once.
    void setPreviewController(std::unique_ptr<PreviewController> controller);
    PreviewController* previewController() const { return preview_.get(); }
    // Asks the live preview for a rebuild; `done` (may be empty) runs when the started build ends.
    void schedulePreviewRebuild(PreviewRebuildReason reason, std::function<void()> done = {});
    // Asks for the rebuild from a main-queue task that runs after the current operation returns (and
    // not at all once the editor is gone), so the request sees the whole change.
    void scheduleRebuildLater(PreviewRebuildReason reason);
    // The forward buffer of the playing item: 2.0 s while playing, 0.45 s while paused, written only
    // when it differs from that by more than 0.01 s; nothing without a player with an item.
    void updatePreviewForwardBuffer();
    // Tears the preview player down: the controller releases it, the player model is detached with
    // the project's duration, and every open scrub and drag span closes with "teardown".
    void tearDownPreviewPlayer();
    // The landscape preview render size: 1280 x 720 whatever the export quality.
    RenderSize previewBaseRenderSize() const;
    // The preview render size for a canvas orientation (none: the project's own).
    model::Size previewRenderSize(std::optional<model::CanvasOrientation> orientation = std::nullopt) const;

    // ---- Project document.
    // The store that saves this editor's project and keeps its background images.
    model::ProjectManager& projectStore() const { return projectStore_; }

    // Saves a copy of the project through the store. The unsaved flag clears only when the write
    // succeeded and no edit came after the copy was taken. `done`, when given, runs on the main
    // thread when the write has ended, with its outcome (the store publishes a failure for the
    // window, ProjectManager::saveFailure).
    // `origin` tells the store who asked (ProjectManager::saveProject).
    void saveProject(std::function<void(const Status&)> done = {}, model::SaveOrigin origin = model::SaveOrigin::user);
    // Takes the project as its file holds it (`stored`, read again by the store) in place of the
    // one here, which stays one undo step back; nothing is left unsaved and the autosave does not
    // write it back. Open live edits end; the preview rebuilds what differs.
    void replaceWithStoredProject(model::TimelineProject stored);
    // Whether closing or replacing this editor would lose work: unsaved changes, or a last save of
    // its project that failed.
    bool needsSaving() const;
    // Sets the name (as given, empty included) and the modification date, and marks the project
    // unsaved; the name it has already changes nothing. No undo step, no rebuild.
    void renameProject(std::string name);
    // The entry for direct writes without undo (voice chain, picture-in-picture look, quality, track
    // mute and volume, inspector settings): applies the change, marks the project unsaved when it
    // changed anything and asks for the rebuild, when given.
    void changeProjectWithoutUndo(const std::function<void(model::TimelineProject&)>& change,
                                  std::optional<PreviewRebuildReason> rebuild = std::nullopt);

    // ---- Undo and redo.
    // Offers `snapshot` (the project before a change) as one undo step: it is recorded, and the
    // project dated, when the project next changes, unless it equals the step recorded last but for
    // its date or an open undo group has recorded already. An offer that no change follows lapses;
    // see the comment of the history in the undo source.
    void pushUndoSnapshot(model::TimelineProject snapshot);
    // Offers the current project as one undo step, as every editing operation does before its
    // first change.
    void recordUndoStep();
    void undo();
    void redo();
    // An undo group makes one step of the edits of a gesture that no live edit covers (an
    // inspector's slider drag): the first edit inside it records, the rest join. Groups nest; every
    // begin needs its end. Undo and redo inside a group let its next edit record again.
    void beginUndoGroup();
    void endUndoGroup();
    bool undoGroupOpen() const { return undoGroupDepth_ > 0; }
    // One undo step for a drag or slider gesture on an effect or caption segment: begin records it
    // and opens the drag span, end closes the span. Begin does nothing for an id that names no
    // segment of its kind; the effects' end asks for the rebuild of the gesture's changes when it
    // closed a live edit.
    void beginEffectLiveEdit(Uuid segmentId);
    void endEffectLiveEdit(Uuid segmentId, PreviewRebuildReason reason = PreviewRebuildReason::visualStyle);
    void beginCaptionLiveEdit(Uuid segmentId);
    void endCaptionLiveEdit(Uuid segmentId);

    // ---- Clips: lookups.
    // A copy of the first clip with the id (tracks in project order, clips in stored order).
    std::optional<model::TimelineClip> clipWithId(Uuid id) const;
    // The clip under the playhead (start included, end excluded), primary tracks searched first.
    std::optional<Uuid> clipIdAtPlayhead() const;
    bool hasTrimmedStart(Uuid id) const;
    bool hasTrimmedEnd(Uuid id) const;
    // The clip and, when it is linked, every clip of its group.
    std::set<Uuid> clipIdsToDelete(Uuid id) const;
    std::vector<model::TimelineClip> clipsWithIds(const std::set<Uuid>& ids) const;
    bool isSelectedClipLinked() const;

    // ---- Clips: editing.
    // Cuts the clip, and its linked clips that run across the time, in two at `time`.
    void splitClip(Uuid id, double time);
    // Splits the selected clip, else the clip under the playhead, at the playhead.
    void splitAtPlayhead();
    // Moves one or both edges to new timeline times by changing the trims; linked clips follow.
    void trimClip(Uuid id, std::optional<double> start, std::optional<double> end);
    // Moves the clip (and its link group) so that it starts at `start` (at least 0).
    void moveClip(Uuid id, double start);
    // Removes the clip and its link group, leaving gaps.
    void deleteClip(Uuid id);
    // Removes the clip and its link group and closes each track's gap.
    void rippleDeleteClip(Uuid id);
    // Asks for the deletion of the phone backups that no clip left in the project uses.
    void requestDeletionOfOrphanedBackups(const std::vector<model::TimelineClip>& removed);
    void linkClips();
    void unlinkClip();
    void unlinkGroup();

    // ---- Clipboard.
    std::optional<Uuid> resolveTargetClipId(bool selectingAtPlayhead);
    void copyClip();
    // Copies the target clip and ripple-deletes it with its link group.
    void cutClip();
    void pasteClip();
    void duplicateClip();

    // ---- Selection and the playhead.
    void selectClip();
    void selectNextClip();
    void selectPreviousClip();
    // Seek `seconds` on or back from where the user last asked the playhead to be (a seek still on
    // its way to the player counts), held to the project's length and 0.
    void stepForward(double seconds);
    void stepBackward(double seconds);

    // ---- Effect segments.
    // Operations on project.effectSegments. Changes of a segment's times keep the list in effect
    // order (model/effect_order.h) and ask for a visual-style rebuild; a segment under a live edit records
    // no step of its own. Times that are not a number and setter values that are not finite change
    // nothing; an infinite time is held to the project like any other.
    //
    // The index of the first effect segment with the id, in stored order.
    std::optional<size_t> effectSegmentIndex(Uuid id) const;
    // A requested range fitted into the project: inside 0 ... duration and at least
    // max(0.05, min(0.5, duration)) long; in a project without duration only from 0 and at least
    // 0.05 s long. Nothing for a time that is not a number, or an end that would be infinite. No
    // project change.
    std::optional<std::pair<double, double>> clampedEffectRange(double start, double end) const;
    // One more than the largest layer order of any effect segment (absent counts as 0); 0 without
    // segments.
    int nextEffectLayerOrder() const;
    // Removes the segment, ends its live edit (its drag span closes with "effect-deleted") and clears
    // its selection.
    void deleteEffectSegment(Uuid id);
    // Removes every filter layer and, when asked, the project's base film look (its intensity back
    // to 1.0); the selection of a removed layer is cleared. Nothing when there is nothing to remove.
    void clearFilterLayers(bool alsoClearBaseFilter = true);
    // The segments the preview renders: the project's, plus one zoom-and-pan segment over the whole
    // project (0 ... 60 s without duration) carrying the automatic zoom's keyframes when automatic
    // zoom is on and has keyframes. That segment gets a new id on every call.
    std::vector<model::EffectSegment> effectiveEffectSegments() const;
    // Moves the segment by `offset` seconds, keeping its length, its start held to
    // 0 ... duration - length.
    void moveEffectSegment(Uuid id, double offset);
    // Moves one or both edges; the segment stays at least 0.5 s long, its start at 0 or later and its
    // end at the duration or earlier unless the minimum length needs more. An edge that is not a
    // number stays.
    void resizeEffectSegment(Uuid id, std::optional<double> start, std::optional<double> end);
    // Appends a selected copy on the next layer right after the segment, pulled back to end at the
    // project's end. Records a step even during a live edit.
    void duplicateEffectSegment(Uuid id);
    // The common path of the parameter setters: records a step when `record` is set and the segment
    // is under no live edit, then lets `write` change the segment and asks for the rebuild; a value
    // the segment has already takes no step and leaves the unsaved mark, an id no segment has does
    // nothing. The value is written as given, unclamped.
    void setEffectParameter(Uuid id, PreviewRebuildReason reason, bool record,
                            const std::function<void(model::EffectSegment&)>& write);
    void setBlurIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value);
    void setShakeIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value);
    void setShakeFrequency(Uuid id, PreviewRebuildReason reason, bool record, float value);
    void setGlitchIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value);
    void setGlitchFrequency(Uuid id, PreviewRebuildReason reason, bool record, float value);
    void setSpeedMultiplier(Uuid id, PreviewRebuildReason reason, bool record, float value);
    void setVignetteIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value);
    void setVignetteRadius(Uuid id, PreviewRebuildReason reason, bool record, float value);
    void setGrainIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value);
    void setChromaticOffset(Uuid id, PreviewRebuildReason reason, bool record, float value);
    void setLightLeakStyle(Uuid id, PreviewRebuildReason reason, bool record, int value);
    void setLightLeakIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value);
    void setFlareIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value);
    void setFlashIntensity(Uuid id, PreviewRebuildReason reason, bool record, float value);

    // ---- Captions.
    // Operations on project.captionSegments. They keep each segment's words consistent with its
    // range and text (caption_words.h) and ask for no rebuild: captions are drawn apart from the
    // composition. A segment under a live edit records no step for a move or resize. Times that are
    // not a number change nothing; an infinite time is held to the project like any other.
    //
    // The index of the first caption segment with the id, in stored order.
    std::optional<size_t> captionSegmentIndex(Uuid id) const;
    // Removes the segment, ends its live edit (its drag span closes with "caption-deleted") and
    // clears its selection.
    void deleteCaptionSegment(Uuid id);
    // Removes every caption segment and every caption live edit; clears the selection.
    void clearCaptionSegments();
    // Moves the segment and its words by `offset` seconds, at least 0.05 s long, inside the project.
    void moveCaptionSegment(Uuid id, double offset);
    // Moves one or both edges, at least 0.15 s long, and spreads the words evenly over the new range.
    // An edge that is not a number stays.
    void resizeCaptionSegment(Uuid id, std::optional<double> start, std::optional<double> end);
    // Sets the text (white space collapsed) and remakes the words from it; a text without words
    // keeps the old words.
    void updateCaptionText(Uuid id, std::string_view text);
    // Rebuilds all segments from their words: at most `maxWordsPerSegment` (at least 1) words each,
    // split also at pauses. Selects the first new segment.
    void regroupAllCaptionSegments(int maxWordsPerSegment);
    // The same for one segment, whose pieces take its place. Selects the first piece.
    void regroupCaptionSegment(Uuid id, int maxWordsPerSegment);
    // Merges the segment with its neighbour in time order; nothing at either end of the list.
    void mergeCaptionWithPrevious(Uuid id);
    void mergeCaptionWithNext(Uuid id);
    // Merges the segments at two indices into the one at the lower index, which keeps its id and is
    // selected. Nothing for an index outside the list or two equal indices.
    void mergeCaptionSegments(int a, int b);

    // ---- Camera size automation.
    // In the side-by-side arrangement the camera's share of the canvas is either the fixed
    // layout.sideBySideRatio or, with automation on, a curve of keyframes interpolated linearly.
    // After every operation below the keyframes lie within 0 ... duration with ratios in 0.1 ... 1.0,
    // sorted, no two within 0.001 s, and the list is not empty while automation is on. None of them
    // records an undo step or marks the project unsaved; each change asks for a visual-style rebuild
    // from a main-queue task. A time or ratio that is not a finite number changes nothing.
    //
    // The keyframes clamped and sorted (keyframes within 0.0005 s by identifier); changes nothing.
    std::vector<model::SideBySideCameraSizeKeyframe> normalizedSideBySideKeyframes() const;
    // Stores the normalised keyframes, keeping the one that sorts last of keyframes within 0.001 s,
    // and seeds one at 0 from the fixed ratio when automation is on and none is left. Writes only
    // when that changes the list; asks for no rebuild.
    void normalizeSideBySideKeyframes();
    // The camera's share at `time`: the fixed ratio with automation off or without keyframes, else
    // the curve's value, held before the first and after the last keyframe.
    double sideBySideRatio(double time) const;
    // On: keeps the fixed ratio to give back later and sets a keyframe at the playhead with it. Off:
    // fixes the ratio to the curve's value at the playhead (with two or more keyframes) or to the
    // kept ratio; the keyframes stay in the project.
    void setSideBySideAutomation(bool enabled);
    // Changes the ratio of the first keyframe within 0.01 s of `time`, or adds one there.
    void setSideBySideKeyframe(double time, double ratio);
    // A keyframe at the playhead with automation on, the fixed ratio otherwise.
    void setSideBySideRatioAtPlayhead(double ratio);
    // Gives the keyframe a new time and ratio; nothing for an unknown identifier.
    void moveSideBySideKeyframe(Uuid id, double time, double ratio);
    // Removes the keyframes with the identifier; asks for a rebuild even when none was there.
    void deleteSideBySideKeyframes(Uuid id);
    // The fixed ratio as it was when automation was switched on; none while it is off.
    std::optional<double> preAutomationSideBySideRatio() const { return preAutomationSideBySideRatio_; }

    // ---- Automatic layout and zoom.
    // Used right after a media load. None of the three records an undo step, marks the project
    // unsaved or asks for a rebuild: the callers do what they need.
    //
    // Chooses the arrangement, canvas orientation, aspect ratio and split ratio (and, for a desktop
    // screen recording on no background, the "Dark Blue" background) from sourceInfos(): the screen
    // source (screen, else secondary) and the camera (primary). Does nothing unless the arrangement is
    // still full screen and at least one of the two exists; prints one "📐 Auto-layout: " line.
    void autoLayoutForSources();
    // Regenerates the project's zoom keyframes from its cursor events in the mode its configuration
    // selects, over the project's duration (60 s for an empty project), and prints the count; empties
    // them when automatic zoom is off or there are no events.
    void generateAutoZoom();

    // ---- Picture in picture.
    // The segments stay sorted by start time (stable). Identifiers that name no segment, and times or
    // offsets that are not finite, change nothing. A drag of a segment block is one undo step: the
    // view opens a live edit at the first movement, moves or resizes on release and then closes it.
    //
    // Adds a segment of `pipTrack` over `mainTrack` with the project's inset look and scale
    // transitions, times as given, and turns the overlay on. The selection stays.
    void addPiPSegment(model::TrackType mainTrack, model::TrackType pipTrack, double startTime, double endTime);
    // Removes the segment, its live edit and its drag span, and clears it from the selection. The
    // overlay stays on, also with no segment left.
    void deletePiPSegment(Uuid id);
    // Records the one undo step of a drag and opens its span; again for the same drag does nothing.
    void beginPiPSegmentLiveEdit(Uuid id);
    // Closes the drag's span and asks for a rebuild with the reason; nothing without an open edit.
    void endPiPSegmentLiveEdit(Uuid id, PreviewRebuildReason reason);
    // Shifts the segment by delta seconds, keeping its length and holding it inside the project
    // (start at 0 when it is longer than the project). Changes of 0.0005 s or less are ignored.
    void movePiPSegment(Uuid id, double delta);
    // Moves the given edges; each stops 0.5 s from the other, the start at 0, the end at the
    // project's end unless the 0.5 s minimum pushes it beyond. Changes of 0.0005 s or less are
    // ignored.
    void resizePiPSegment(Uuid id, std::optional<double> newStart, std::optional<double> newEnd);

    // ---- Layout transitions.
    // Readers use the normalised chain (see layout_transition_chain.h); stored stack ratios stay in
    // 0.2 ... 0.8. Every edit below records one undo step and asks for a visual-style rebuild from a
    // task that runs after it has returned; times and ratios that are not finite change nothing.
    //
    // The layout in force before the first transition.
    model::LayoutState baseLayoutState() const;
    // The layout reached by every transition that has ended at or before t.
    model::LayoutState layoutState(double t) const;
    // The layout reached by every transition that has begun at or before t.
    model::LayoutState targetLayoutState(double t) const;
    // Makes the chain continuous (see reconcileLayoutTransitions in layout_transition_chain.h),
    // without an undo step or a rebuild; the project is written only when that changes it.
    void reconcileLayoutTransitions();
    // Prints the chain, one "🔄 " line each.
    void logTransitionChain() const;
    // Removes every transition with the id, reconciles, clears it from the selection and prints the
    // chain. The rebuild is asked for also when no transition has the id; an undo step only when one
    // is removed.
    void removeLayoutTransition(Uuid id);
    // Moves the transition's start to t, held to 0 ... the project's end, and reconciles; a move to
    // the end or beyond places it 0.05 s before the end, so that the chain keeps it.
    void moveLayoutTransition(Uuid id, double t);
    // With transitions only: sets the stack ratio (clamped; the layout becomes stacked) or the mode
    // and the stack order of the layout in force at the playhead, in the start layout or in the
    // target of the last transition that has ended there, and reconciles. No step when nothing
    // changes.
    void setStackRatioAtPlayhead(double ratio);
    void applyAutoFitStackRatioAtPlayhead(double ratio);
    void setStackOrderAtPlayhead(model::VideoLayout::StackOrder order, model::VideoLayout::LayoutMode mode);
    // Inserts a transition of the style's default length at `time` (held to 0 ... the project's end)
    // from the layout that has begun there to `target`, appends it, reconciles and prints it with
    // the chain, as one undo step. A target equal to that layout adds nothing and records nothing.
    void addLayoutTransition(model::LayoutState target, double time, model::LayoutTransitionStyle style);

    // ---- Effect filter assignment.
    // The filter panel's parameter setter (see setEffectParameter): gives the filter layer the film
    // look's identifier; nothing else of the segment changes.
    void setEffectSegmentFilter(Uuid id, PreviewRebuildReason reason, bool record,
                                const render::CinematicFilter& filter);

    // ---- Media intake: loading takes and files, replacing a clip's media, adding a track.
    // Each waits for the media probes (intake_probes.h) in main-queue steps that do nothing once the
    // editor is gone, and calls its `done` (may be empty) when it has ended.
    //
    // The probe the intake looks at files with; the file probe until one is set. Set it before the
    // first intake.
    void setMediaProbe(std::shared_ptr<MediaProbe> probe);
    IntakeProbes& intakeProbes();
    // Lays the takes end to end, in take-number order, as linked clips on the primary, secondary
    // and screen tracks, each take as long as its shortest usable file; carries the takes' switch
    // points and cursor events over, records each source's size, runs the automatic layout and zoom
    // and waits for a structural preview rebuild. No undo step, no unsaved mark. Files without a
    // usable length (missing, unreadable, none to read) are left out and named with their reason in
    // intakeRefusal; a file too short after its trim is left out silently, except that a take whose
    // files are all that short by themselves (a picture or two) keeps the longest. The project is written
    // only once every file was examined. Cancelling makes the remaining files count as missing,
    // without a refusal.
    void loadRecording(std::vector<model::RecordingSegment> takes, std::function<void()> done = {},
                       IntakeCancellation cancel = {});
    // Adds takes to a project that may hold the user's edits: laid out as loadRecording lays them,
    // after the end of the project, the clips on the first track of their kind (a kind the project
    // lacks gets a new track), with the takes' switch points as picture-in-picture segments and their
    // cursor events moved with them. What the project holds stays as it is: no automatic layout or
    // zoom runs over it (both run when the project held no clip). One undo step, marked unsaved;
    // nothing changes when no file of the takes is usable.
    void appendRecording(std::vector<model::RecordingSegment> takes, std::function<void()> done = {},
                         IntakeCancellation cancel = {});
    // Loads up to three separate files as one track each, every clip from 0; with two or more clips
    // made they are linked and end at the shortest length. A file without a usable length gives no
    // track and is named in intakeRefusal. Otherwise as loadRecording.
    void loadVideos(ImportedVideos videos, std::function<void()> done = {}, IntakeCancellation cancel = {});
    // Replaces the project's picture-in-picture segments with one segment per interval between the
    // switch points (see media_intake_rules.h) and prints the count. Nothing for an empty list. No
    // undo step, no rebuild.
    void convertSwitchPointsToPiPSegments(const std::vector<model::SwitchPoint>& points);
    // Appends a secondary track with one clip of the whole file from 0, as one undo step taken once
    // the file's length is known, and waits for a structural rebuild. A file without a valid length
    // sets errorMessage to "Could not load video file “name”. <reason>" and changes nothing.
    void addTrackFromFile(model::Url file, std::function<void()> done = {});
    // Puts the file under the selected clip, which keeps its place and length; its own sound plays.
    // Refusals set errorMessage ("Could not load replacement video “name”. <reason>", "Replacement
    // video is too short for the current timeline slot"); nothing without a selection or when the
    // clip went.
    void replaceClipMedia(model::Url newFile, std::function<void()> done = {});
    // Puts a phone's backup file under the clip of the first track of `trackType` that shows
    // `expectedCurrentFile` (with keepAudio, or the backup itself, so a second call finds it again;
    // without an expected file, the track's first clip). With keepAudio the clip's sound stays with
    // the file it came from. Selects the clip. `done` gets true when the clip was changed, false on
    // every refusal, among them a clip moved or changed while the backup was examined.
    void replaceClipVideo(model::TrackType trackType, model::Url newFile, std::optional<model::Url> expectedCurrentFile,
                          bool keepAudio, std::function<void(bool)> done = {});

    // ---- Export.
    // The export sheet's one entry into an export. The exporter comes from the factory the
    // application installs; the editor stays editable while it runs, since the exporter works on its
    // own copy of the project.
    //
    // Sets the factory that makes the exporter of each export.
    void setExporterFactory(ProjectExporterFactory factory);
    // Prints the "🚀" picture of the project (every track and clip, whether each clip's file exists),
    // then hands a copy of the project to a new exporter writing `destination`. Refused with
    // exportFailed and changing nothing: while another export runs (before any line), and after the
    // picture for a project whose duration is not above 0 or without a factory; refused with the
    // sentence of model::destinationIsMediaMessage when `destination` is a file the project reads.
    // `done` then runs before this returns. Otherwise
    // isExporting is true and exportProgress 0 until the export ends; every progress report sets
    // exportProgress from a main-queue task (nothing once the editor is gone); at the end the
    // exporter is released, isExporting becomes false and `done` receives the exporter's outcome
    // unchanged on main. exportProgress keeps the last reported value. When the editor goes away
    // during an export, the export is cancelled and `done` is not called.
    void exportProject(model::Url destination, std::function<void(ExportOutcome)> done);

private:
    void logExportRequest(const model::Url& destination) const;
    void finishExport(ExportOutcome outcome, const std::function<void(ExportOutcome)>& done);

    ProjectExporterFactory exporterFactory_;
    std::unique_ptr<ProjectExporter> exporter_;

private:
    class RecordingLoad;
    class VideosLoad;
    // The finishing steps every load shares; the project is written here and only here.
    struct LoadedMedia {
        std::vector<model::TimelineTrack> tracks;
        std::optional<std::vector<model::CursorEvent>> cursorEvents;  // none: the project's stay
        std::vector<model::SwitchPoint> switchPoints;                 // none: segments stay as they are
        std::map<model::TrackType, model::SourceInfo> sourceInfos;
        std::vector<std::string> refusals;  // one sentence a file left out
    };
    void finishMediaLoad(LoadedMedia loaded, std::function<void()> done);
    void finishRecordingAppend(LoadedMedia loaded, std::function<void()> done);
    // Writes one replaced clip as one undo step, selects it when asked, marks the project unsaved and
    // waits for the structural rebuild.
    void applyClipReplacement(size_t trackIndex, size_t clipIndex, const model::TimelineClip& replaced, bool selectClip,
                              std::function<void()> rebuilt);

    std::shared_ptr<MediaProbe> mediaProbe_;
    std::unique_ptr<IntakeProbes> intakeProbes_;

private:
    // Puts the moved or resized picture-in-picture segment in place of the one at `index`, re-sorts,
    // and asks for a rebuild; the undo step is taken unless the segment's drag is open.
    void storePiPSegmentEdit(size_t index, const model::PiPSegment& edited);
    // Applies a change to the project as one assignment; inside a batch, to the batch's project.
    void changeProject(const std::function<void(model::TimelineProject&)>& change);
    // Runs `steps`, whose changeProject calls all change one working copy of the project, and then
    // publishes the outcome as one assignment: one copy of the project instead of one per step.
    // The steps read the project through currentProject(); no editProject or undo inside.
    void batchProjectChanges(const std::function<void()>& steps);
    // Records the current project as one undo step and applies the change, with the step's date
    // stamp, as one assignment; a change that changes nothing records and publishes nothing.
    void editProject(const std::function<void(model::TimelineProject&)>& change);
    // Records `project` under the rules of pushUndoSnapshot and marks the project unsaved, as it
    // changes; true when it recorded.
    bool recordSnapshot(model::TimelineProject& project);
    // Publishes the changed project unless it is the project as it stands, taking the open offer as
    // an undo step (and dating the project) when the change is more than a date.
    void publishProject(model::TimelineProject changed);
    // A live edit or an undo group is open: its offer waits for its changes.
    bool gestureOpen() const;
    void dropOfferAfterGesture();
    // Runs the task on the main queue unless the editor is gone by then.
    void onMainLater(std::function<void()> task);
    void select(Uuid clipId, Uuid trackId);
    void closeLiveEdits(std::string_view status);
    // Moves the newest entry of `from` into the project and the project onto `to`, and asks the
    // preview to show what the restored project changed.
    void restoreFrom(std::vector<ProjectSnapshot>& from, std::vector<ProjectSnapshot>& to, std::string_view status);
    // Asks for the rebuilds that take the preview from `before` to the project now.
    void scheduleRebuildsSince(const model::TimelineProject& before);
    void beginLiveEdit(std::set<Uuid>& liveEdits, Uuid segmentId, const char* context);
    void endLiveEdit(std::set<Uuid>& liveEdits, Uuid segmentId, const char* context);
    // Removes the clip with its link group, closing the gaps or not.
    void deleteClipAndGroup(Uuid id, bool closeGaps);
    void removeClips(const std::set<Uuid>& ids, bool closeGaps);
    void addClipCopy(size_t trackIndex, model::TimelineClip clip, bool selectTrack);

    dispatch::Dispatcher& dispatcher_;
    model::ProjectManager& projectStore_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // queued work holds it weakly

    dispatch::Published<model::TimelineProject> project_;
    std::optional<model::TimelineProject> batch_;  // the working copy of batchProjectChanges
    std::unique_ptr<PlaybackState> playback_;
    dispatch::Published<std::optional<Uuid>> selectedTrackId_;
    dispatch::Published<std::optional<Uuid>> selectedClipId_;
    dispatch::Published<std::optional<Uuid>> selectedPiPSegmentId_;
    dispatch::Published<std::optional<Uuid>> selectedEffectSegmentId_;
    dispatch::Published<std::optional<Uuid>> selectedCaptionSegmentId_;
    dispatch::Published<std::optional<Uuid>> selectedLayoutTransitionId_;
    dispatch::Published<bool> isExporting_;
    dispatch::Published<double> exportProgress_;
    dispatch::Published<std::optional<std::string>> errorMessage_;
    dispatch::Published<std::optional<std::string>> intakeRefusal_;
    dispatch::Published<bool> isRebuildingPreview_;
    dispatch::Published<std::optional<model::TimelineClip>> clipboardClip_;
    dispatch::Published<std::optional<model::TrackType>> clipboardTrackType_;
    dispatch::Published<bool> canUndo_;
    dispatch::Published<bool> canRedo_;
    dispatch::Published<model::Size> actualRenderSize_;
    dispatch::Published<std::optional<model::PanelLayout>> panelLayout_;
    dispatch::Published<bool> previewDrawsCanvas_;
    dispatch::Published<bool> hasUnsavedChanges_;
    dispatch::Published<bool> snapToPlayheadEnabled_;
    dispatch::Published<bool> snapToClipEdgesEnabled_;
    dispatch::Published<bool> snapToGridEnabled_;

    std::vector<ProjectSnapshot> undoStack_;
    std::vector<ProjectSnapshot> redoStack_;
    SnapshotMaker snapshots_;
    int undoGroupDepth_ = 0;
    bool undoGroupRecorded_ = false;  // the open group's step is taken
    // The project before the edit under way, offered as its undo step until the project changes.
    std::optional<model::TimelineProject> offeredStep_;
    bool offerLapseQueued_ = false;
    std::set<Uuid> activeEffectSegmentLiveEdits_;
    std::set<Uuid> activePiPSegmentLiveEdits_;
    std::set<Uuid> activeCaptionSegmentLiveEdits_;
    std::map<model::TrackType, model::SourceInfo> sourceInfos_;
    std::optional<double> preAutomationSideBySideRatio_;
    double snapThreshold_ = 0.5;
    bool verbosePreviewLogsEnabled_ = false;
    bool strictLatencyBudgetsEnabled_ = false;
    double previewMaxLongEdge_ = 1280;
    EditorPerfSpans perfSpans_;
    std::shared_ptr<dispatch::Queue> playbackObserverQueue_;
    std::unique_ptr<PreviewController> preview_;
    // Counts every change of the project, so that a save can tell whether an edit came after its copy.
    uint64_t projectChangeCount_ = 0;

    dispatch::Subscription playbackSubscription_;
    dispatch::Subscription writtenSubscription_;
    ObserverToken audioOutputObserver_;
};

}  // namespace glimra::editor
