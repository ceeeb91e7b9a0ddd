#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/cursor_event.h"
#include "Glimra/model/switch_point.h"
#include "Glimra/model/url.h"
#include "platform/foundation/instant.h"
#include "platform/foundation/uuid.h"

// The records a recording session hands to the editor: each committed take, and the notice that a
// phone's backup file took the place of a take's streamed file.
//
// Thread: any (values).
namespace glimra::model {

// One committed take.
struct RecordingSegment {
    Uuid id = Uuid::random();
    int index = 1;                       // take number from 1, the N of the take's file names
    std::optional<Url> primaryURL;       // the primary track's file (the phone's backup once it replaced the stream)
    std::optional<Url> primaryProxyURL;  // the file the primary track was first written to, when it differs
    std::optional<Url> secondaryURL;
    std::optional<Url> screenURL;
    double primaryTrimStart = 0;  // seconds to skip at the start of each file so the tracks start together
    double secondaryTrimStart = 0;
    double screenTrimStart = 0;
    std::vector<SwitchPoint> switchPoints;
    std::vector<CursorEvent> cursorEvents;  // times from the cursor recorder's start
    std::optional<std::string> remoteBackupSessionID;

    bool operator==(const RecordingSegment&) const = default;
};

// A phone backup file replaced the streamed file of a take.
struct RemoteBackupReplacement {
    Url url;  // the backup file copied next to the streamed file
    std::string sessionID;
    Url proxyURL;  // the streamed file it replaces
    Instant receivedAt;

    bool operator==(const RemoteBackupReplacement&) const = default;
};

}  // namespace glimra::model
