/*
 * Builds the values that describe a failed export. The factories for the export's own verdicts
 * take their wording from errorDescription, so the sentences stay in one place, while mediaError
 * leaves the code empty and passes its text on unchanged.
 */
#include "Glimra/editor/export_error.h"

#include <utility>

#include "Glimra/editor/imported_file_check.h"

namespace glimra::editor {

std::string_view errorDescription(ExportError error) {
    switch (error) {
        case ExportError::noVideoTrack:
            return "No video track found";
        case ExportError::exportFailed:
            return "Export failed";
        case ExportError::exportCancelled:
            return "Export was cancelled";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about an unhandled new one.
    return "Export failed";
}

ExportFailure ExportFailure::of(ExportError error) {
    return {error, std::string(errorDescription(error)), {}};
}

ExportFailure ExportFailure::noVideoTrackIn(const std::string& fileName, std::string detail) {
    return {ExportError::noVideoTrack,
            std::string(errorDescription(ExportError::noVideoTrack)) + " in " + quotedFileName(fileName) + ".",
            std::move(detail)};
}

ExportFailure ExportFailure::mediaError(std::string description, std::string detail) {
    return {std::nullopt, std::move(description), std::move(detail)};
}

}  // namespace glimra::editor
