#pragma once

// The last step before a preview's video composition is installed: it is checked against the
// composition over the whole composition, and when the check fails the preview falls back, first
// to the fill composition of the first video track (with the project's film look and filter layers
// put back by a per-frame handler when either is set), then to playing the composition with no
// video composition at all. Never fails. With verbose logs it prints the build's diagnostics
// before the first check.
//
// Thread: main (see preview_video_build.h); the fallback's frame handler runs on the rendering
// threads, several frames at once.

#include <optional>
#include <vector>

#include "Glimra/model/effect_segment.h"
#include "Glimra/model/geometry.h"
#include "Glimra/preview/preview_video_build.h"
#include "Glimra/render/cinematic_filter.h"
#include "platform/composition/video_composition.h"

namespace glimra::preview {

struct ValidatedVideoComposition {
    // None: play the composition as it is (its first video track at its own size).
    std::optional<composition::VideoComposition> videoComposition;
    // The render size the preview then shows.
    model::Size renderSize;
    // What the installed form asks of the editor's panel overlay: the builder's change and sizes
    // when its composition passed, the fill composition's change for the first fallback, cleared
    // panels for raw playback.
    PanelLayoutChange panelLayout;
    std::optional<PreviewSourceSizes> previewSizes;
    // The builder's when its composition passed; the fallbacks show the video alone.
    bool drawsCanvas = false;
};

// Checks the builder's result for the input's composition and falls back where it is invalid.
ValidatedVideoComposition validatePreviewVideoComposition(const PreviewBuildInput& input,
                                                          const PreviewVideoBuild& build);

// The per-frame handler of the fallback: the film look (none: no look) at its intensity, then each
// filter layer active at the frame's time (start included, end excluded) in stored order, looked
// up in the catalogue; layers without a known look and other kinds of effect change nothing. The
// values are captured as given: later edits reach only the next build's handler.
composition::FrameFilterHandler makeFallbackFilterHandler(std::optional<render::CinematicFilter> filter,
                                                          float intensity, std::vector<model::EffectSegment> effects);

// The size a composition plays at without a video composition: its first video track's natural
// size turned by its preferred transform (the natural size itself when a turned side comes out 0),
// or 1920 x 1080 without video tracks.
model::Size rawRenderSize(const composition::Composition& composition);

}  // namespace glimra::preview
