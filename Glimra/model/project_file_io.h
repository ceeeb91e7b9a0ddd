#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "Glimra/model/timeline_project.h"
#include "platform/foundation/result.h"

// Reading and writing whole project files: compact JSON with ISO-8601 dates, replaced atomically,
// and never over a file that changed since this object last read or wrote it.
//
// Thread: any (internally locked). Writes may run on the store's file queue and, at termination,
// on the main thread at the same time; the tickets keep a later request from being overwritten by
// an earlier one that runs after it.
namespace glimra::model {

// The largest project file read: one of many hours of takes and edits runs to tens of megabytes.
inline constexpr std::uintmax_t kMaxProjectFileBytes = 200'000'000;
// The largest list file read (the projects list, the recent projects).
inline constexpr std::uintmax_t kMaxListFileBytes = 10'000'000;

// What was seen of a file: none there, or bytes told by their length and a 64-bit hash, which a
// rewrite within the same second (or the same clock tick) changes as surely as any other.
struct SeenFile {
    bool present = false;
    uint64_t size = 0;
    uint64_t hash = 0;

    static SeenFile of(std::string_view bytes);
    bool operator==(const SeenFile&) const = default;
};

class ProjectFileIO {
public:
    enum class WriteOutcome { written, superseded };
    // Whether a write looks first at what is in the file's place.
    enum class Overwrite {
        ifUnchanged,  // only a file as this object last read or wrote it, or none
        any,          // whatever is there (a place the user chose and confirmed)
    };

    // Taken on the main thread when a write is requested; later requests get larger tickets.
    uint64_t takeTicket();

    // Encodes and writes the project unless a write with a later ticket has already replaced the
    // file (then nothing is written: `superseded`). With `ifUnchanged`, the file is looked at once the
    // new bytes are on disk, just before they take its place: a file that is not the one this object
    // last read or wrote there (or any file, where it saw none) stays as it is and the write fails
    // with an error that isChangedElsewhere() recognises; where no file is, the write goes ahead.
    // Fails with the encoder's or the file system's error; the old file then stays whole.
    Result<WriteOutcome> write(const TimelineProject& project, const std::filesystem::path& file, uint64_t ticket,
                               Overwrite overwrite = Overwrite::ifUnchanged);

    // Reads and decodes one project, without the repair of loaded projects. Only a regular file of at
    // most kMaxProjectFileBytes is read (see readRegularFile).
    static Result<TimelineProject> read(const std::filesystem::path& file);
    // The same, remembering the bytes read as what this object last saw of the file.
    Result<TimelineProject> readAndRemember(const std::filesystem::path& file);
    // Remembers the file as it is now (or that none is there) as seen: the next write may replace
    // it. Fails where the file cannot be read; what was remembered then stays.
    Status rememberAsSeen(const std::filesystem::path& file);

private:
    // What is in the file's place now; an error where it cannot be told.
    static Result<SeenFile> look(const std::filesystem::path& file);

    std::mutex mutex_;
    uint64_t nextTicket_ = 1;
    std::map<std::filesystem::path, uint64_t> written_;  // the latest ticket written to each file
    std::map<std::filesystem::path, SeenFile> seen_;     // what was last read or written there
};

// The error of a write refused because the file changed since it was last read or written here.
Error changedElsewhereError(const std::filesystem::path& file);
bool isChangedElsewhere(const Error& error);

// The reason of a failed write in words: "The disk is full.", "The disk is read-only.", ...; the
// system's own text for the rarer ones.
std::string writeFailureReason(const Error& error);
// Why a project file cannot be opened, in words ("The project file is cut short, ..."), from an
// error of ProjectFileIO::read; the error's own text, for the log, names the library's detail.
std::string readFailureReason(const Error& error);

}  // namespace glimra::model
