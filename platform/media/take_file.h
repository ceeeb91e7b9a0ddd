#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/media/take_record.h"

namespace glimra::media {

// A take's file made ahead of its writer, with the take in the record of takes being written before
// the file is made and which file it is in the record once it is (each a synced write), so that
// the thread that creates the writer (a camera's delivery thread, under the locks its pictures and
// sound take) waits for no disk: the writer opens this file, truncated, in its place.
//
// Thread: made on a thread that may wait for the disk (the one that starts the take); handed to one
// writer, on any thread. Destroyed on a thread that may wait for the disk.
class TakeFile {
public:
    // Records `path` in `record` (which outlives this) and makes its file, empty. Where the take
    // cannot be recorded no file is made: the writer makes it, the take is not in the record, and
    // recordProblem() says why.
    static std::unique_ptr<TakeFile> make(const std::string& path, TakeRecord& record);
    // Where no writer took the take, its file goes while it is still the empty file made here, and
    // the take leaves the record.
    ~TakeFile();
    TakeFile(const TakeFile&) = delete;
    TakeFile& operator=(const TakeFile&) = delete;

    const std::string& path() const { return path_; }
    // Which file was made and recorded; none where none was.
    const std::optional<FileIdentity>& file() const { return file_; }
    // Why the take is not, or not wholly, in the record; empty when it is.
    const std::string& recordProblem() const { return recordProblem_; }

    // The take's entry, for the writer that writes the file from now on (once; null where the take
    // is not in the record). The file then stays.
    std::unique_ptr<TakeRecord::Entry> takeEntry();

private:
    explicit TakeFile(std::string path) : path_(std::move(path)) {}

    std::string path_;
    std::unique_ptr<TakeRecord::Entry> entry_;
    std::optional<FileIdentity> file_;
    std::string recordProblem_;
    bool taken_ = false;
};

}  // namespace glimra::media
