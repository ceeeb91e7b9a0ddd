/*
 * Turns a lane kind into a concrete widget and later hands that widget the part of the current
 * project it shows. The two functions switch over the same kinds and form a pair: the second casts
 * with static_cast, which checks nothing, so the widget must come from the first for the same
 * kind. Filters and effects share one widget class and differ in label, tint, callback and the
 * segments passed. Content and selection are read from the editor at each update, and nothing is
 * kept here between calls.
 */
#include "Glimra/timeline_view/overlay_lanes.h"

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/timeline_view/audio_lane.h"
#include "Glimra/timeline_view/camera_size_lane.h"
#include "Glimra/timeline_view/core/waveform_generator.h"
#include "Glimra/timeline_view/effect_segments_lane.h"
#include "Glimra/timeline_view/lane_painting.h"
#include "Glimra/timeline_view/layout_transitions_lane.h"
#include "Glimra/timeline_view/pip_segments_lane.h"

namespace glimra::timeline_view {

namespace {

constexpr uint32_t kSystemPurple = 0xAF52DE;
constexpr uint32_t kSystemCyan = 0x32ADE6;
constexpr uint32_t kSystemOrange = 0xFF9500;

}  // namespace

// The switch has no default, so a compiler can warn when a new kind lacks a case; the return after
// it covers values outside the enumeration.
QWidget* makeOverlayLane(LaneKind kind, editor::TimelineEditor& editor, QWidget* parent) {
    switch (kind) {
        case LaneKind::filters:
            return new EffectSegmentsLane(editor, QObject::tr("Filters"), hexColour(kSystemPurple, 0.1), {}, parent);
        case LaneKind::effects:
            // The callback holds the editor by reference, so the editor must live as long as this
            // lane can call it. The filter lane gets an empty callback instead.
            return new EffectSegmentsLane(
                editor, QObject::tr("Effects"), hexColour(kSystemCyan, 0.1),
                [&editor](double time) { editor.playback().seek(time); }, parent);
        case LaneKind::pictureInPicture:
            return new PiPSegmentsLane(editor, parent);
        case LaneKind::layoutTransitions:
            return new LayoutTransitionsLane(editor, hexColour(kSystemOrange), parent);
        case LaneKind::cameraSize:
            return new CameraSizeLane(editor, parent);
        case LaneKind::audio:
            return new AudioLane(editor, WaveformGenerator::shared(), parent);
        case LaneKind::clips:
        case LaneKind::autoZoom:
        case LaneKind::ruler:
            return nullptr;
    }
    return nullptr;
}

void updateOverlayLane(const LaneSpec& spec, QWidget* lane, editor::TimelineEditor& editor, double pps) {
    const auto& project = editor.currentProject();
    switch (spec.kind) {
        case LaneKind::filters:
            static_cast<EffectSegmentsLane*>(lane)->setContent(filterSegments(project), pps,
                                                               editor.selectedEffectSegmentId().value());
            break;
        case LaneKind::effects:
            static_cast<EffectSegmentsLane*>(lane)->setContent(nonFilterSegments(project), pps,
                                                               editor.selectedEffectSegmentId().value());
            break;
        case LaneKind::pictureInPicture:
            static_cast<PiPSegmentsLane*>(lane)->setContent(project.pipSegments, pps,
                                                            editor.selectedPiPSegmentId().value());
            break;
        case LaneKind::layoutTransitions:
            // The spec's height goes in as the lower limit for the lane's own minimum height,
            // which rises when the transitions need more rows.
            static_cast<LayoutTransitionsLane*>(lane)->setContent(project.layoutTransitions, project.duration(), pps,
                                                                  spec.height,
                                                                  editor.selectedLayoutTransitionId().value());
            break;
        case LaneKind::cameraSize:
            static_cast<CameraSizeLane*>(lane)->setContent(project.sideBySideRatioKeyframes, pps);
            break;
        case LaneKind::audio:
            static_cast<AudioLane*>(lane)->setContent(project.tracks, pps, editor.selectedClipId().value());
            break;
        case LaneKind::clips:
        case LaneKind::autoZoom:
        case LaneKind::ruler:
            break;
    }
}

}  // namespace glimra::timeline_view
