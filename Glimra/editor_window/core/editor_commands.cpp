/*
 * Carries out editing commands by calling the editor and its playback state. runEditorCommand is
 * the entry for key commands: it forwards most of them directly, sends the zoom group to
 * runZoomCommand, and uses the helpers here for cut, delete and picture-in-picture. The helpers
 * read the selection, playhead and project at the moment of the call and keep nothing themselves,
 * so their effect depends on the editor's state just then.
 */
#include "Glimra/editor_window/core/editor_commands.h"

#include <algorithm>

#include "Glimra/editor_window/core/timeline_zoom.h"

namespace glimra::editor_window {
namespace {

// An upper bound in seconds; addPiPAtPlayhead shortens the segment at the end of the project.
constexpr double kPiPLengthAtPlayhead = 5.0;
constexpr double kSeekStep = 1.0;
constexpr double kFineSeekStep = 0.1;

void setZoom(editor::TimelineEditor& editor, double level) {
    editor.playback().zoomLevel().set(level);
}

void runZoomCommand(EditorCommand command, EditorCommandContext& context) {
    editor::TimelineEditor& editor = context.editor;
    const double level = editor.playback().zoomLevel().value();
    switch (command) {
        case EditorCommand::zoomIn:
            setZoom(editor, zoomedIn(level));
            break;
        case EditorCommand::zoomOut:
            setZoom(editor, zoomedOut(level));
            break;
        case EditorCommand::resetZoom:
            setZoom(editor, kResetZoomLevel);
            break;
        default: {
            // Only zoom to fit gets here, as runEditorCommand passes just the four zoom commands.
            // The callback is tested first because calling an empty std::function throws.
            const auto width = context.mainWindowWidth ? context.mainWindowWidth() : std::nullopt;
            // Without a fitting level the current zoom stays as it is.
            if (const auto fit = zoomToFitLevel(editor.currentProject().duration(), width))
                setZoom(editor, *fit);
            break;
        }
    }
}

}  // namespace

bool canAddPiP(const model::TimelineProject& project) {
    const auto withClips = std::count_if(project.tracks.begin(), project.tracks.end(),
                                         [](const model::TimelineTrack& track) { return !track.clips.empty(); });
    return withClips >= 2;
}

void addPiPAtPlayhead(editor::TimelineEditor& editor) {
    const double start = editor.playback().currentTime().value();
    // With the playhead at 8 s in a 10 s project the segment runs from 8 to 10. At 10 s start
    // equals end, and the check below adds nothing.
    const double end = std::min(start + kPiPLengthAtPlayhead, editor.currentProject().duration());
    if (start < end)
        editor.addPiPSegment(model::TrackType::primary, model::TrackType::secondary, start, end);
}

// One call removes at most one item, even when several identifiers are set. The first identifier
// set decides the branch: if the editor finds nothing under it, the later kinds are not tried.
// keepGap matters only in the clip branch.
void deleteSelection(editor::TimelineEditor& editor, bool keepGap) {
    if (const auto id = editor.selectedLayoutTransitionId().value())
        editor.removeLayoutTransition(*id);
    else if (const auto effect = editor.selectedEffectSegmentId().value())
        editor.deleteEffectSegment(*effect);
    else if (const auto pip = editor.selectedPiPSegmentId().value())
        editor.deletePiPSegment(*pip);
    else if (const auto clip = editor.selectedClipId().value())
        keepGap ? editor.deleteClip(*clip) : editor.rippleDeleteClip(*clip);
}

void duplicateSelection(editor::TimelineEditor& editor) {
    if (const auto effect = editor.selectedEffectSegmentId().value())
        editor.duplicateEffectSegment(*effect);
    else
        editor.duplicateClip();
}

void cutClip(editor::TimelineEditor& editor) {
    // Resolved first so that a cut without a target returns before the clipboard is touched.
    const auto id = editor.resolveTargetClipId(true);
    if (!id)
        return;
    // The copy has to come before the delete, while the clip is still in the project.
    editor.copyClip();
    editor.rippleDeleteClip(*id);
}

// Returns a copy, so the result stays usable after the project changes but does not follow later
// edits. A missing id, an unknown id and a filter segment all give the same empty result.
std::optional<model::EffectSegment> selectedEffectSettingsSegment(const model::TimelineProject& project,
                                                                  const std::optional<Uuid>& selectedId) {
    if (!selectedId)
        return std::nullopt;
    const auto found = std::find_if(project.effectSegments.begin(), project.effectSegments.end(),
                                    [&](const model::EffectSegment& segment) { return segment.id == *selectedId; });
    if (found == project.effectSegments.end() || found->effectType == model::EffectType::filter)
        return std::nullopt;
    return *found;
}

void runEditorCommand(EditorCommand command, EditorCommandContext& context) {
    editor::TimelineEditor& editor = context.editor;
    editor::PlaybackState& playback = editor.playback();
    // Each command has its own case and there is no default, so a command added to the enum does
    // nothing until it gets a case here.
    switch (command) {
        case EditorCommand::copy:
            editor.copyClip();
            break;
        case EditorCommand::paste:
            editor.pasteClip();
            break;
        case EditorCommand::cut:
            cutClip(editor);
            break;
        case EditorCommand::duplicate:
            editor.duplicateClip();
            break;
        case EditorCommand::selectClip:
            editor.selectClip();
            break;
        case EditorCommand::undo:
            editor.undo();
            break;
        case EditorCommand::redo:
            editor.redo();
            break;
        case EditorCommand::save:
            editor.saveProject();
            break;
        case EditorCommand::zoomIn:
        case EditorCommand::zoomOut:
        case EditorCommand::resetZoom:
        case EditorCommand::zoomToFit:
            runZoomCommand(command, context);
            break;
        case EditorCommand::togglePlayback:
            playback.togglePlayback();
            break;
        case EditorCommand::split:
            editor.splitAtPlayhead();
            break;
        case EditorCommand::toggleLink:
            // The link state is read at the key press, so the same key links and unlinks in turn.
            editor.isSelectedClipLinked() ? editor.unlinkClip() : editor.linkClips();
            break;
        case EditorCommand::addPiPAtPlayhead:
            // The check belongs here because addPiPAtPlayhead does not make it: with clips on
            // fewer than two tracks the key does nothing.
            if (canAddPiP(editor.currentProject()))
                addPiPAtPlayhead(editor);
            break;
        case EditorCommand::stepBackward:
            editor.stepBackward(kSeekStep);
            break;
        case EditorCommand::stepForward:
            editor.stepForward(kSeekStep);
            break;
        case EditorCommand::stepBackwardFine:
            editor.stepBackward(kFineSeekStep);
            break;
        case EditorCommand::stepForwardFine:
            editor.stepForward(kFineSeekStep);
            break;
        case EditorCommand::selectPreviousClip:
            editor.selectPreviousClip();
            break;
        case EditorCommand::selectNextClip:
            editor.selectNextClip();
            break;
        case EditorCommand::deleteClosingGap:
            deleteSelection(editor, false);
            break;
        case EditorCommand::deleteKeepingGap:
            deleteSelection(editor, true);
            break;
        case EditorCommand::seekToStart:
            playback.seek(0.0);
            break;
        case EditorCommand::seekToEnd:
            // The duration is read at the key press, so the target follows earlier edits.
            playback.seek(editor.currentProject().duration());
            break;
        case EditorCommand::unlinkGroup:
            editor.unlinkGroup();
            break;
    }
}

}  // namespace glimra::editor_window
