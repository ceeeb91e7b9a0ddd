#pragma once

#include <optional>
#include <string>

#include "Glimra/editor/export_error.h"
#include "platform/composition/composition.h"
#include "platform/composition/export_session.h"
#include "platform/media/asset_probe.h"
#include "platform/media/media_error.h"

// The sentences an export ends with when a file stops it: the recording that cannot be read and
// why, or the folder the movie could not be written to. Each names the file as the import's refusal
// does (“name”) and keeps the media layer's reason; the log detail keeps the whole path.
//
// Thread: any (pure rules).
namespace glimra::exporter {

// A source the export cannot read: "The movie could not be exported because “name” cannot be read.
// <reason>", the reason the media layer's sentence ("The file is damaged or incomplete."); the
// detail is the error's name and the path.
editor::ExportFailure mediaFailure(media::MediaError error, const std::string& path);

// A source the import would refuse, with the import's reason (see editor::unusableFileReason): "The
// movie could not be exported because “name” cannot be read. The file is empty." for a file that
// does not read, "... “name” cannot be used. It is 13 hours long, longer than the 12 hours a project
// holds." for one that does; none for a source the import takes. `asset` is the probe's answer for
// `path`; the detail is the error's name and the path.
std::optional<editor::ExportFailure> unusableSourceFailure(const std::string& path,
                                                           const media::MediaResult<media::AssetInfo>& asset);

// An insertion of the file that the composition refused, with the composition's sentence.
editor::ExportFailure insertionFailure(const std::string& message, const std::string& path);

// A failed session's error as the export's outcome, the session's detail kept for the log:
// - a source that cannot be read is named, with the reason the session gives, when its detail
//   names one of the composition's files ("The movie could not be exported because “name” cannot
//   be read. <reason>");
// - a movie that could not be written names the destination's folder ("The movie could not be
//   written to “folder”. Check that there is enough free disk space there."), and so does a
//   destination the session refused;
// - any other error keeps the session's sentence.
editor::ExportFailure sessionFailure(const composition::ExportError& error, const composition::Composition& composition,
                                     const std::string& outputPath);

}  // namespace glimra::exporter
