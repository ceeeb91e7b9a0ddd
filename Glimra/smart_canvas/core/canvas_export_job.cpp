/*
 * Maps each CanvasError to a string literal, so the returned view stays valid for the whole run.
 */
#include "Glimra/smart_canvas/core/canvas_export_job.h"

namespace glimra::smart_canvas {

std::string_view errorDescription(CanvasError error) {
    switch (error) {
        case CanvasError::noVideoTrack:
            return "No video track found in source";
        case CanvasError::exportFailed:
            return "Export failed";
        case CanvasError::invalidTimeRange:
            return "Invalid time range";
        case CanvasError::unsupportedFormat:
            return "Unsupported format";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "Export failed";
}

}  // namespace glimra::smart_canvas
