#pragma once

#include <memory>
#include <optional>

#include "Glimra/smart_canvas/core/batch_canvas_export.h"
#include "platform/composition/audio_mix.h"
#include "platform/composition/composition.h"
#include "platform/composition/media_sources.h"
#include "platform/composition/video_composition.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"

// The picture and sound of one canvas export before it is written: the sources and clips placed
// on a composition, the voice chain on each sound track, and the video composition that the
// compositor draws from the canvas instructions.
//
// Thread: any; one build at a time per request. Loads media headers and decodes one frame for a
// blurred background, so it belongs off the main thread.
namespace glimra::smart_canvas {

struct CanvasExportBuild {
    std::shared_ptr<composition::Composition> composition;
    std::shared_ptr<composition::VideoComposition> videoComposition;
    std::shared_ptr<composition::AudioMix> audioMix;  // null when no track has sound
    MediaTime duration;
    model::Size canvas;   // the size rendered, even on both sides
    CanvasLayout layout;  // the request's, or the screen alone for a transparent canvas without camera
};

// Builds the export of `request`. Fails with the probe's error of a source or clip file, with
// CanvasError::noVideoTrack when the screen source has no picture, or with an insertion's error.
// Clips of files without a track of the kind, or with nothing left to play after their trim, are
// skipped. `sources` null: files are opened directly.
Result<CanvasExportBuild> buildCanvasExport(const CanvasRenderRequest& request,
                                            const std::optional<TrimRange>& trimRange,
                                            std::shared_ptr<composition::MediaSources> sources = nullptr);

// Even sides of at least 2, as the encoder needs them (odd sides are rounded down).
model::Size evenRenderSize(model::Size size);

// The failure of a canvas export in the "CanvasError" category, with its user-facing text.
Error canvasError(CanvasError error, std::string_view detail = {});
const std::error_category& canvasErrorCategory();

}  // namespace glimra::smart_canvas
