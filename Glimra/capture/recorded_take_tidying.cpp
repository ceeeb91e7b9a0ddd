/*
 * Runs the record's tidying once and turns its result into log lines. A refusal is reported with
 * one warning and ends the report; otherwise each kind of outcome gets its own sentence, with the
 * reason for it in the text.
 */
#include "Glimra/capture/recorded_take_tidying.h"

#include <string>
#include <vector>

#include "platform/foundation/log.h"

namespace glimra::capture {
namespace {

// Writes one line per path, so an empty list logs nothing and the callers need no check of their
// own.
void logEach(LogCategory category, const std::vector<std::string>& paths, const std::string& what) {
    for (const std::string& path : paths)
        logMessage(category, what + ": " + logSafe(path));
}

}  // namespace

void tidyRecordedTakes(media::TakeRecord& record) {
    const media::TidiedTakes tidied = record.tidy();
    // `refused` holds the reason as text, and an empty one means the tidying went ahead.
    if (!tidied.refused.empty()) {
        logMessage(LogCategory::warning,
                   "Tidied no take cut off at the last run, as it cannot be told which: " + logSafe(tidied.refused));
        return;
    }
    logEach(LogCategory::deleted, tidied.removedCopies, "Removed the copy left by a take cut off as it was finished");
    logEach(LogCategory::deleted, tidied.removedEmpty, "Removed a take cut off before anything in it could play");
    logEach(LogCategory::file, tidied.gaveBackSpace,
            "Gave back the disk space a take cut off while recording held past its end");
    logEach(LogCategory::file, tidied.leftAlone,
            "Left alone the file at the place of a take cut off at the last run: it is not that take");
    logEach(LogCategory::file, tidied.notTold,
            "Left alone a take cut off at the last run: its disk keeps no birth time nor inode generation, so a file "
            "made at its place since cannot be told from it");
    if (tidied.removedLocks > 0)
        logMessage(LogCategory::deleted, "Removed " + std::to_string(tidied.removedLocks) +
                                             " locks of takes no longer in the record of takes being written");
    // Separate from a refusal: the tidying was done and is reported above, but its takes are still
    // named in the record.
    if (!tidied.notForgotten.empty())
        logMessage(LogCategory::warning,
                   "The takes tidied stay in the record of takes being written: " + logSafe(tidied.notForgotten));
}

}  // namespace glimra::capture
