#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "Glimra/model/timeline_project.h"
#include "platform/foundation/result.h"

// Reading and writing whole project files: compact JSON with ISO-8601 dates, replaced atomically.
//
// Thread: any (internally locked). Writes may run on the store's file queue and, at termination,
// on the main thread at the same time; the tickets keep a later request from being overwritten by
// an earlier one that runs after it.
namespace glimra::model {

// The largest project file read: one of many hours of takes and edits runs to tens of megabytes.
inline constexpr std::uintmax_t kMaxProjectFileBytes = 200'000'000;
// The largest list file read (the projects list, the recent projects).
inline constexpr std::uintmax_t kMaxListFileBytes = 10'000'000;

class ProjectFileIO {
public:
    enum class WriteOutcome { written, superseded };

    // Taken on the main thread when a write is requested; later requests get larger tickets.
    uint64_t takeTicket();

    // Encodes and writes the project unless a write with a later ticket has already replaced the
    // file (then nothing is written: `superseded`). Fails with the encoder's or the file system's
    // error; the old file then stays whole.
    Result<WriteOutcome> write(const TimelineProject& project, const std::filesystem::path& file, uint64_t ticket);

    // Reads and decodes one project, without the repair of loaded projects. Only a regular file of at
    // most kMaxProjectFileBytes is read (see readRegularFile).
    static Result<TimelineProject> read(const std::filesystem::path& file);

private:
    std::mutex mutex_;
    uint64_t nextTicket_ = 1;
    std::map<std::filesystem::path, uint64_t> written_;  // the latest ticket written to each file
};

// The reason of a failed write in words: "The disk is full.", "The disk is read-only.", ...; the
// system's own text for the rarer ones.
std::string writeFailureReason(const Error& error);
// Why a project file cannot be opened, in words ("The project file is cut short, ..."), from an
// error of ProjectFileIO::read; the error's own text, for the log, names the library's detail.
std::string readFailureReason(const Error& error);

}  // namespace glimra::model
