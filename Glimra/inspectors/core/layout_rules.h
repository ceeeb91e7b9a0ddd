#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/vertical_preset.h"
#include "Glimra/model/video_layout.h"

// The rules of the layout inspector and its quick presets: which arrangements a project offers,
// what the rows read, and every edit. Simple settings are written straight into the project as one
// undo step each (a slider's drag one in all); while layout transitions exist, the stack ratio and order change the
// layout in force at the playhead through the editor (one undo step each).
//
// Thread: main (the editor's thread).
namespace glimra::inspectors {

// Tracks that carry video (every type but audio).
int videoTrackCount(const model::TimelineProject& project);
// The layout reached at the playhead by the transitions that have ended; none without transitions.
std::optional<model::LayoutState> playheadLayout(editor::TimelineEditor& editor);
model::Arrangement arrangementFor(model::VideoLayout::LayoutMode mode);
// The arrangement the inspector shows: the playhead layout's, else the project's.
model::Arrangement effectiveArrangement(editor::TimelineEditor& editor);
// Full screen alone below two video tracks; else full screen and the canvas's split, with the
// playhead layout's arrangement appended when it is neither.
std::vector<model::Arrangement> availableArrangements(editor::TimelineEditor& editor);
// The layout the project's layout describes by itself (ratio held to 0.2 ... 0.8, the camera in
// front when full screen, no picture in picture).
model::LayoutState inspectorBaseLayoutState(const model::VideoLayout& layout);

// What the rows read: from the playhead layout when there is one, else from the project's layout.
double displayedStackRatio(editor::TimelineEditor& editor);
model::VideoLayout::StackOrder displayedStackOrder(editor::TimelineEditor& editor);
// The Start picker's value.
model::LayoutState displayedStartLayout(editor::TimelineEditor& editor);

// Texts. A ratio as a whole percentage cut toward zero ("--%" when not finite); a count of points.
std::string ratioPercentText(double ratio);
std::string cornerRadiusText(double radius);
std::string keyframeCountText(size_t count);
// "Arrangement follows playhead layout: <name> (<mode word>)."
std::string playheadLayoutFollowText(const model::LayoutState& layout);
// The help tag of an arrangement tile.
std::string_view arrangementHelpText(model::Arrangement arrangement, bool locked);

// The share of the camera in a split by the sources' aspect ratios: camera / (camera + screen). A
// missing, non-finite or non-positive aspect counts as 1.0 for the camera and 16/9 for the screen.
double autoFitFraction(editor::TimelineEditor& editor);

// Edits.
void canvasChosen(editor::TimelineEditor& editor, model::CanvasOrientation orientation);
// Nothing while layout transitions exist.
void arrangementChosen(editor::TimelineEditor& editor, model::Arrangement arrangement);
void stackOrderChosen(editor::TimelineEditor& editor, model::VideoLayout::StackOrder order,
                      model::VideoLayout::LayoutMode mode);
void stackRatioChanged(editor::TimelineEditor& editor, double ratio);
void stackedAutoFitPressed(editor::TimelineEditor& editor);
void sideBySideAutoFitPressed(editor::TimelineEditor& editor);
void cameraRatioChanged(editor::TimelineEditor& editor, double ratio);
void animateCameraToggled(editor::TimelineEditor& editor, bool enabled);
void addCameraPointPressed(editor::TimelineEditor& editor);
void cornerRadiusChanged(editor::TimelineEditor& editor, double radius);
void panelShadowToggled(editor::TimelineEditor& editor, bool enabled);
// Stores the start layout (ratio held to 0.2 ... 0.8) and requests a structural rebuild.
void startLayoutChosen(editor::TimelineEditor& editor, model::LayoutState state);
// Keeps the transition start layout one of the canvas's options; clears it below two video tracks.
void syncTransitionStartLayout(editor::TimelineEditor& editor);
// A quick preset: applied as one undo step, then the render size and a visual rebuild.
void quickPresetPressed(editor::TimelineEditor& editor, model::VerticalPreset preset);

// The preview's render size for the project's canvas, stored as the editor's actual render size.
void refreshRenderSize(editor::TimelineEditor& editor);

// The help text and symbol of a quick preset.
std::string_view verticalPresetSummary(model::VerticalPreset preset);
std::string_view verticalPresetIconName(model::VerticalPreset preset);

}  // namespace glimra::inspectors
