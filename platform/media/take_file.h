#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/media/take_record.h"

namespace glimra::media {

// A take's file made ahead of its writer, on a thread of its own: the take goes in the record of
// takes being written, then its file is made, empty, and which file it is goes in the record (each
// a synced write, shared with the takes starting at the same time). Neither the thread that starts
// the take nor the threads that deliver its pictures and sound wait for the disk: the take's
// samples wait for ready(), and its writer then opens this file, truncated, in its place.
//
// Thread: made on any thread, which it returns to at once; ready() on any thread; the rest once
// ready, handed to one writer. Destroyed on a thread that may wait for the disk.
class TakeFile {
public:
    // Starts recording `path` in `record` (which outlives this) and making its file. Where the take
    // cannot be recorded no file is made: the writer makes it, the take is not in the record, and
    // recordProblem() says why.
    static std::unique_ptr<TakeFile> make(const std::string& path, TakeRecord& record);
    // Waits until it is ready. Where no writer took the take, its file goes while it is still the
    // empty file made here, and the take leaves the record.
    ~TakeFile();
    TakeFile(const TakeFile&) = delete;
    TakeFile& operator=(const TakeFile&) = delete;

    const std::string& path() const { return path_; }
    // Whether the take is in the record and its file made (or why not is known).
    bool ready() const { return ready_.load(std::memory_order_acquire); }
    // Waits for the disk until it is ready.
    void waitUntilReady();

    // Once ready: which file was made and recorded; none where none was.
    const std::optional<FileIdentity>& file() const { return file_; }
    // Once ready: why the take is not, or not wholly, in the record; empty when it is.
    const std::string& recordProblem() const { return recordProblem_; }

    // Once ready: the take's entry, for the writer that writes the file from now on (once; null
    // where the take is not in the record). The file then stays.
    std::unique_ptr<TakeRecord::Entry> takeEntry();

private:
    explicit TakeFile(std::string path) : path_(std::move(path)) {}
    void makeFile(TakeRecord& record);

    const std::string path_;
    std::unique_ptr<TakeRecord::Entry> entry_;
    std::optional<FileIdentity> file_;
    std::string recordProblem_;
    bool taken_ = false;
    std::atomic<bool> ready_{false};
    std::mutex readyMutex_;
    std::condition_variable readyWake_;
    std::thread maker_;
};

}  // namespace glimra::media
