#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace glimra {

// Puts a pipe in place of a descriptor (standard error unless told otherwise), reads everything any
// part of the process writes there on a reader thread of its own, and passes each line on to the
// descriptor as it was before, unless the drop rule asks to drop it.
//
// A line is the bytes before a line feed, without it (a carriage return before it belongs to the
// line). A passed line is written byte for byte as read, followed by one line feed. A line that is
// not valid UTF-8 is never dropped, nor is one longer than maxPendingBytes. Text without a line
// feed waits for the rest of its line; a run longer than maxPendingBytes is written unchanged as it
// comes, up to and including its line feed.
// The reader writes only to the saved duplicate, never to the filtered descriptor. In a build with a
// sanitizer, its reports skip the filter while standard error is filtered: they go to the saved
// duplicate at once, so that one which ends the process is not lost in the pipe.
//
// Reading stops at end of file (every writer closed the descriptor) or on a read error: what waits
// is written without a line end, and the saved descriptor is put back in place when the filtered
// descriptor is closed or still refers to the pipe (one that someone else has put there is left
// alone), so later writes reach the old stream instead of a pipe nobody reads.
//
// Thread: install() and uninstall() from any one thread at a time; the drop rule runs on the reader
// thread.
class StderrFilter {
public:
    // Given the line's bytes (without the line feed); true drops the line.
    using DropRule = std::function<bool(std::string_view line)>;

    struct Options {
        int descriptor = 2;
        size_t maxPendingBytes = 64 * 1024;
    };

    explicit StderrFilter(DropRule drop);
    StderrFilter(DropRule drop, Options options);
    // Uninstalls.
    ~StderrFilter();
    StderrFilter(const StderrFilter&) = delete;
    StderrFilter& operator=(const StderrFilter&) = delete;

    // Only the first call acts, whether it succeeds or not. Returns whether the descriptor is now
    // filtered. On failure the descriptor stays as it was.
    bool install();
    // Puts the saved descriptor back in place (when the filtered descriptor still refers to the
    // pipe), passes on what the pipe still holds, and stops the reader. Safe to call more than once.
    void uninstall();

    bool isInstalled() const { return installed_.load(); }
    // True from a successful install() until reading stops or uninstall().
    bool isFiltering() const { return filtering_.load(); }

private:
    void readLoop();
    // Reads what the pipe holds (all of it when untilEmpty); false when reading has stopped (end
    // of file or an error).
    bool readAvailable(bool untilEmpty);
    void consume(const char* data, size_t size);
    void forwardLine(std::string_view line, bool complete);
    void flushOutput();
    void flushPending();
    void stopReading();
    void restoreDescriptor();
    void closeAll();

    DropRule drop_;
    Options options_;
    std::mutex mutex_;         // install and uninstall
    std::mutex restoreMutex_;  // the filtered descriptor, from either thread
    std::atomic<bool> installed_{false};
    std::atomic<bool> filtering_{false};
    int savedFd_ = -1;
    int readFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    unsigned long pipeInode_ = 0;
    unsigned long pipeDevice_ = 0;
    std::thread reader_;
    // Reader thread only:
    std::string readBuffer_;
    std::string pending_;
    std::string output_;
    bool passingLongRun_ = false;
};

// True when the bytes are valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace glimra
