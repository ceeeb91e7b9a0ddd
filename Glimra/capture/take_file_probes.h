#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/cursor_event.h"
#include "Glimra/model/recording_segment.h"
#include "platform/foundation/media_time.h"

// Questions the recording engine asks of a take's movie files. None touches engine state.
//
// Thread: any. Each reads file headers and blocks while it does: the engine calls them off the main
// thread, except effectiveSegmentDuration, which answers from a cache once a file has been read.
namespace glimra::capture {

// Valid, finite, above 0 and at most 12 hours.
bool isUsableMediaTime(const MediaTime& time);

// Whether the file holds a video track with a usable duration (the file's, else the track's).
// False for a missing path without opening anything.
bool isValidVideoFile(const std::string& path);

// The file's duration in seconds when it has video and the duration is usable.
std::optional<double> loadValidatedVideoDuration(const std::string& path);

// The file's duration, else its first video track's, else 60 s (timescale 600).
MediaTime resolvedDuration(const std::string& path);

// The playable length of a take: the shortest of its files' durations after their start trims
// (negative or non-finite trims count as 0, trims are capped at 12 hours; files without a usable
// duration, or trimmed to nothing, are left out); 0 when no file counts. Durations are cached per
// file and read again when its size or modification time changes.
double effectiveSegmentDuration(const model::RecordingSegment& segment);

// The cursor events of all takes on one time line: each take's events moved by the total length
// of the takes before it.
std::vector<model::CursorEvent> concatenatedCursorEvents(const std::vector<model::RecordingSegment>& segments);

}  // namespace glimra::capture
