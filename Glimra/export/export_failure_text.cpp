/*
 * Turns the errors of an export into ExportFailure values, each made of a sentence to show and a
 * detail to log. The sentence carries just the file name of a source, while the detail carries the
 * path or the session's own text. Media errors and refused files arrive with their path. A session
 * error arrives as text, so its detail is searched for the paths of the composition. The functions
 * keep no state and can be called in any order.
 */
#include "Glimra/export/export_failure_text.h"

#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "Glimra/editor/imported_file_check.h"
#include "Glimra/editor/media_probe.h"

namespace glimra::exporter {

namespace {

namespace fs = std::filesystem;

// `cannot` brings its own full stop and `reason` is put after it with a space, so both must read
// as finished text. An empty reason leaves the sentence ending at `cannot`.
std::string unreadableSourceSentence(const std::string& path, const std::string& reason,
                                     const char* cannot = "cannot be read.") {
    std::string sentence = "The movie could not be exported because " +
                           editor::quotedFileName(fs::path(path).filename().string()) + " " + cannot;
    if (!reason.empty())
        sentence += " " + reason;
    return sentence;
}

// The composition's file that a session's detail names ("Could not decode <path>: <reason>"): the
// longest of its paths found in the text, so that a path that begins another is not taken for it.
// Its reason is what follows the path after ": ", when anything does.
struct NamedSource {
    std::string path;
    std::string reason;
};
std::optional<NamedSource> sourceNamedIn(const std::string& detail, const composition::Composition& composition) {
    // A set, so a file cut into many segments is searched for once.
    std::set<std::string> paths;
    for (const composition::CompositionTrack& track : composition.tracks())
        for (const composition::Segment& segment : track.segments)
            paths.insert(segment.sourcePath);
    std::optional<NamedSource> named;
    for (const std::string& path : paths) {
        // An empty path would be found at position 0 of any text, so it is treated as not found.
        const size_t at = path.empty() ? std::string::npos : detail.find(path);
        // With "/m/a.mp4" and "/m/a.mp4.mov" both found in the detail, the second wins with 12
        // characters against 8. Between paths of equal length the one that sorts first stays.
        if (at == std::string::npos || (named && named->path.size() >= path.size()))
            continue;
        // For "Could not decode /m/a.mov: It is damaged." the path is found at 17 and is 8 long,
        // so `after` is 25 and the reason starts at 27. A path that ends the text gives `after`
        // equal to its length, which compare accepts as an empty match. The substr runs only once
        // ": " has matched, so its start is within the text.
        const size_t after = at + path.size();
        named = NamedSource{path, detail.compare(after, 2, ": ") == 0 ? detail.substr(after + 2) : std::string()};
    }
    return named;
}

}  // namespace

editor::ExportFailure mediaFailure(media::MediaError error, const std::string& path) {
    return editor::ExportFailure::mediaError(unreadableSourceSentence(path, media::errorText(error)),
                                             std::string(media::errorName(error)) + ": " + path);
}

std::optional<editor::ExportFailure> unusableSourceFailure(const std::string& path,
                                                           const media::MediaResult<media::AssetInfo>& asset) {
    const editor::MediaFacts facts = editor::mediaFactsFrom(path, asset);
    const std::optional<std::string> reason = editor::unusableFileReason(facts);
    // The reason alone decides: without one the result is none, whatever `asset` holds.
    if (!reason)
        return std::nullopt;
    // The error may be read only here, where the probe gave no asset. A file that was probed but
    // refused has no media error to name, so its detail below starts with a fixed label.
    if (!asset)
        return editor::ExportFailure::mediaError(unreadableSourceSentence(path, *reason),
                                                 std::string(media::errorName(asset.error())) + ": " + path);
    return editor::ExportFailure::mediaError(unreadableSourceSentence(path, *reason, "cannot be used."),
                                             "UnusableLength: " + path);
}

// The refusal comes as a sentence and not as a MediaError, so the detail is the bare path with no
// error name before it.
editor::ExportFailure insertionFailure(const std::string& message, const std::string& path) {
    return editor::ExportFailure::mediaError("The movie could not be exported because " +
                                                 editor::quotedFileName(fs::path(path).filename().string()) +
                                                 " could not be placed in it. " + message,
                                             path);
}

editor::ExportFailure sessionFailure(const composition::ExportError& error, const composition::Composition& composition,
                                     const std::string& outputPath) {
    // The whole parent path, not just its last folder: "/films/may/a.mp4" gives "/films/may". A
    // bare file name gives an empty folder, and the cases below then keep the session's sentence.
    const std::string folder = fs::path(outputPath).parent_path().string();
    // The fallback for every code; a case replaces it only when it has a file or folder to name.
    std::string sentence = error.userMessage;
    switch (error.code) {
        case composition::ExportErrorCode::SourceUnreadable:
            if (const std::optional<NamedSource> source = sourceNamedIn(error.detail, composition))
                sentence = unreadableSourceSentence(source->path, source->reason);
            break;
        case composition::ExportErrorCode::WriteFailed:
            if (!folder.empty())
                sentence = "The movie could not be written to " + editor::quotedFileName(folder) +
                           ". Check that there is enough free disk space there.";
            break;
        case composition::ExportErrorCode::InvalidDestination:
            if (!folder.empty())
                sentence = "The movie could not be saved in " + editor::quotedFileName(folder) +
                           ". Choose another location or file type.";
            break;
        default:
            break;
    }
    return editor::ExportFailure::mediaError(std::move(sentence), error.detail);
}

}  // namespace glimra::exporter
