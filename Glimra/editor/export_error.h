#pragma once

#include <optional>
#include <string>
#include <string_view>

// How an export ends without a file: one of the export's own verdicts (ExportError), or an error of
// the media layer handed on as it came (a source that cannot be read, a refused insertion, the
// writer's own failure).
//
// Thread: any (values).
namespace glimra::editor {

enum class ExportError { noVideoTrack, exportFailed, exportCancelled };

// "No video track found", "Export failed", "Export was cancelled".
std::string_view errorDescription(ExportError error);

struct ExportFailure {
    std::optional<ExportError> error;  // none: the media layer's own error
    std::string description;           // the sentence the export sheet shows
    std::string detail;                // for the log; may be empty

    static ExportFailure of(ExportError error);
    // noVideoTrack for the named file: "No video track found in “name”."
    static ExportFailure noVideoTrackIn(const std::string& fileName, std::string detail = {});
    static ExportFailure mediaError(std::string description, std::string detail = {});

    bool operator==(const ExportFailure&) const = default;
};

// None when the movie file was written.
using ExportOutcome = std::optional<ExportFailure>;

}  // namespace glimra::editor
