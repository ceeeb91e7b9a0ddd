#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/model/layout_transition.h"
#include "Glimra/model/video_background.h"
#include "Glimra/model/video_layout.h"
#include "Glimra/smart_canvas/core/canvas_layout.h"
#include "platform/foundation/media_time.h"

// The time spans of one canvas export and where the camera and screen panels stand in each: the
// layout in force, the project's layout transitions between layouts and the side-by-side camera
// share that keyframes move. The compositor draws one instruction per span.
//
// Thread: any (pure functions).
namespace glimra::smart_canvas {

// What the export's renderer holds that decides the arrangement over time.
struct CanvasArrangementSettings {
    CanvasLayout layout;
    std::vector<model::LayoutTransitionSegment> layoutTransitions;
    std::optional<model::LayoutState> transitionStartLayout;  // before the first transition
    bool sideBySideRatioAutomationEnabled = false;
    std::vector<model::SideBySideCameraSizeKeyframe> sideBySideRatioKeyframes;
    bool panelShadowEnabled = false;
};

// The canvas and its sources: sizes are the oriented picture sizes, only their aspects count.
struct CanvasStage {
    model::Size render;
    model::Size screen;
    model::Size camera;
    model::VideoBackground background;
    double panelCornerRadius = 0;  // of the side-by-side and stacked panels
};

// A panel that is not shown has an empty rectangle.
struct CanvasPanel {
    model::Rect rect;
    double cornerRadius = 0;
    bool operator==(const CanvasPanel&) const = default;
};

struct CanvasPanels {
    CanvasPanel camera;
    CanvasPanel screen;
    bool operator==(const CanvasPanels&) const = default;
};

// One span of the export. When `toPanels` is set the panels move from `panels` to it over the span.
struct CanvasSpan {
    MediaTimeRange timeRange;
    CanvasPanels panels;
    bool panelShadow = false;
    std::optional<CanvasPanels> toPanels;
    bool toPanelShadow = false;
};

// A source track of the composition: its ID and the time it covers.
struct CanvasSourceTrack {
    int32_t trackID = 0;
    MediaTimeRange timeRange;
};

// Of the tracks a span asks for (`required`, in order), those the screen or the camera track can
// feed over the whole span, give or take 10 ms; IDs of neither track are dropped.
std::vector<int32_t> tracksCoveringSpan(const std::vector<int32_t>& required, const MediaTimeRange& span,
                                        const CanvasSourceTrack& screen,
                                        const std::optional<CanvasSourceTrack>& camera);

// The project layout state a canvas layout stands for when the export follows layouts over time.
model::LayoutState baseLayoutState(const CanvasLayout& layout);

// A source of `sourceWidth` × `sourceHeight` fitted inside a box, relative to the box's origin.
model::Rect canvasAspectFitRect(double sourceWidth, double sourceHeight, double boxWidth, double boxHeight);

// Where the camera and the screen panel stand for a layout state and a camera share.
CanvasPanels canvasPanelLayers(const model::LayoutState& state, double cameraShare, const CanvasStage& stage);

// The spans of an export of `duration` seconds, in time order, each starting where the one before
// ends, the last ending at the duration; empty when the duration is not positive.
std::vector<CanvasSpan> canvasSpans(const CanvasArrangementSettings& settings, const CanvasStage& stage,
                                    double duration);

}  // namespace glimra::smart_canvas

namespace glimra::smart_canvas {

// Whether any transition starts or ends side by side.
bool transitionsTouchSideBySide(const std::vector<model::LayoutTransitionSegment>& transitions);

// Whether keyframes move the side-by-side camera share: automation on, at least two keyframes, and
// a side-by-side layout or a transition that touches one.
bool ratioAutomationApplies(const CanvasArrangementSettings& settings);

}  // namespace glimra::smart_canvas
