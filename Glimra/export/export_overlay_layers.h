#pragma once

#include <optional>

#include "Glimra/export/export_services.h"
#include "Glimra/export/export_state.h"
#include "Glimra/model/text_overlay.h"
#include "Glimra/render/export_layer.h"

// The export's overlay stage: what the layer instructions cannot draw, laid around each frame by a
// layer tree: the background behind the video (where the compositor does not draw it), the text
// overlays and the cursor highlight over it. Geometry is in pixels of the render size, origin at
// the top left, y down: a text overlay's position (x, y) is the centre of its text at (W x, H y).
//
// Thread: the export's own thread; the tree it attaches is then drawn on the rendering threads.
namespace glimra::exporter {

// Sets state.overlayBackground: none when the compositor draws the video or the project has no
// background; else a copy of the project's background, its inset and corners cleared for split
// layouts. A frosted-glass background also gets its blurred still (at 0.5 s, W x H) into
// state.frostedBackgroundImage; a still that cannot be made is left out.
void prepareOverlayBackground(ExportState& state, const BlurredFrameMaker& makeBlurredFrame);

// The tree for the export, or none when there is nothing to draw around the video (no text
// overlays, no cursor highlight and no background left to the layers). Call it after
// prepareOverlayBackground.
std::optional<render::LayerTree> makeOverlayTree(const ExportState& state);

// Attaches makeOverlayTree's tree to state.videoComposition as its overlay; nothing when there is
// none.
void attachOverlayLayers(ExportState& state);

// One text overlay as a full-frame container that shows its text from startTime for duration
// seconds and hides it before and after, its text box (x, y) = (W px − w/2, H py − h/2), w + 20 by
// h + 10 for text of measured size w x h. None for an overlay whose times, position or font size
// are not finite numbers (or a font size that is not positive).
std::optional<render::Layer> makeTextOverlayLayer(const model::TextOverlay& overlay, double width, double height);

}  // namespace glimra::exporter
