#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Glimra/model/canvas_format.h"
#include "Glimra/model/caption_style.h"
#include "Glimra/model/cinematic_filter_id.h"
#include "Glimra/smart_canvas/core/canvas_layout.h"
#include "platform/foundation/uuid.h"

// The job of one format's canvas export and the failures that export reports.
//
// Thread: any (values).
namespace glimra::smart_canvas {

// A time range in seconds, lower ≤ upper.
struct TrimRange {
    double lower = 0;
    double upper = 0;
    bool operator==(const TrimRange&) const = default;
};

// Everything one format's export needs. Jobs have no equality: they are told apart by `id`.
struct CanvasExportJob {
    Uuid id = Uuid::random();
    CanvasFormat format = CanvasFormat::youtube;
    CanvasLayout layout;
    CanvasBackground background;
    bool captionsEnabled = false;                                  // carried; the export does not read it
    model::CaptionStyle captionStyle = model::CaptionStyle::none;  // carried; not applied
    std::optional<TrimRange> trimRange;
    bool autoZoomEnabled = false;  // carried; the export does not read it
    std::optional<model::CinematicFilterId> cinematicFilterId;
    float filterIntensity = 1.0f;
    double cornerRadius = 0;
    bool shadowEnabled = false;
};

enum class CanvasError { noVideoTrack, exportFailed, invalidTimeRange, unsupportedFormat };

// The user-facing text of a failure; never empty.
std::string_view errorDescription(CanvasError error);

}  // namespace glimra::smart_canvas
