#pragma once

#include <cstdint>

#include "Glimra/model/timeline_project.h"

// The fingerprints that tell the live preview whether an edit changed what it shows: one hash per
// kind of rebuild over exactly the project values that shape that part of the preview. Equal
// projects give equal fingerprints within one run; the values are never stored. The structural one
// also de-duplicates undo snapshots.
//
// Thread: any (pure functions of the project).
namespace glimra::editor {

// The project's duration, its tracks and their clips with their media and timing.
int64_t projectFingerprint(const model::TimelineProject& project);
// Track volumes and mutes and the voice-chain settings with their per-track overrides.
int64_t audioSignature(const model::TimelineProject& project);
// Layout, background, picture in picture, film look, effects, layout transitions, camera-size
// keyframes and the identities and media of the clips. Captions and text overlays are drawn apart
// and play no part.
int64_t visualSignature(const model::TimelineProject& project);

}  // namespace glimra::editor
