/*
 * Derives the whole bottom bar from one reading of the engine: the marks, which buttons react and
 * a single status line. The status is the first match in a fixed order: recording, saving,
 * committed takes, last file, camera ready, no device.
 */
#include "Glimra/app/core/takes_section_state.h"

namespace glimra::app {

std::string clipCountText(size_t count) {
    return std::to_string(count) + " clip" + (count == 1 ? "" : "s");
}

TakesSectionState takesSectionState(const RecorderEngine& engine) {
    const auto& segments = engine.recordingSegments().value();
    const bool recording = engine.isRecording().value();
    const bool waiting = engine.isWaitingForCurrentSegment().value();
    TakesSectionState state;
    // An active session shows the strip even before its first clip is committed.
    state.showsStrip = engine.isRecordingSessionActive().value() || !segments.empty();
    for (const model::RecordingSegment& segment : segments)
        state.marks.push_back({segment.id, "Clip " + std::to_string(segment.index)});
    state.liveMark = recording || waiting;
    // Deleting waits until no take is running or being saved, whereas Done is already offered
    // during either.
    state.deleteEnabled = !segments.empty() && !recording && !waiting;
    state.doneEnabled = !segments.empty() || recording || waiting;
    state.recordPreparing = engine.isPreparing().value() || waiting;
    if (recording) {
        state.status = TakesSectionState::Status::recording;
        // The running take is not yet among the segments, hence the plus one: two committed clips
        // give "take 3".
        state.statusText = "take " + std::to_string(segments.size() + 1);
        state.dual = engine.hasSecondaryVideo().value();
    } else if (waiting) {
        state.status = TakesSectionState::Status::saving;
        state.statusText = engine.isFinalizingRecordingSession().value() ? "Opening editor..." : "Saving clip...";
    } else if (!segments.empty()) {
        state.status = TakesSectionState::Status::takes;
        state.statusText = clipCountText(segments.size());
    } else if (const auto& last = engine.lastRecordedFile().value()) {
        // Reached only with no committed clips, so a finished recording is offered for editing
        // even when no camera is connected.
        state.status = TakesSectionState::Status::edit;
        state.statusText = last->filename().string();
    } else if (engine.hasPrimaryVideo().value()) {
        state.status = TakesSectionState::Status::ready;
        state.statusText = "Ready";
    } else {
        state.status = TakesSectionState::Status::noDevice;
        state.statusText = "Connect a device via USB";
    }
    return state;
}

}  // namespace glimra::app
