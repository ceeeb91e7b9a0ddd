#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Glimra/app/core/recorder_engine.h"
#include "platform/foundation/uuid.h"

namespace glimra::app {

// What the bottom bar of the recorder screen shows for the engine's state: the strip of takes,
// which round buttons react, and the one status line.
// Thread: any (values).
struct TakesSectionState {
    struct Mark {
        Uuid id;
        std::string help;  // "Clip 2"

        bool operator==(const Mark&) const = default;
    };
    enum class Status {
        recording,  // "REC", the running time, "take N", "• dual"
        saving,     // spinner, "Opening editor..." or "Saving clip..."
        takes,      // "N clips" and "Done"
        edit,       // the last file's name and "Edit"
        ready,      // "Ready"
        noDevice,   // "Connect a device via USB"
    };

    bool showsStrip = false;
    std::vector<Mark> marks;  // one per committed take
    bool liveMark = false;    // the take that runs or is being saved
    bool deleteEnabled = false;
    bool doneEnabled = false;
    bool recordPreparing = false;  // the record button's preparing look
    Status status = Status::ready;
    std::string statusText;  // "take 3", "Saving clip...", "2 clips", the file name, "Ready", ...
    bool dual = false;       // recording with a second camera

    bool operator==(const TakesSectionState&) const = default;
};

// Opacity of a disabled round button, of the record button while it cannot start.
inline constexpr double kDisabledSideButtonOpacity = 0.35;
inline constexpr double kDisabledRecordButtonOpacity = 0.5;

TakesSectionState takesSectionState(const RecorderEngine& engine);

// "1 clip", "2 clips".
std::string clipCountText(size_t count);

}  // namespace glimra::app
