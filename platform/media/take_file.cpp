/*
 * Makes a take's empty file on a helper thread and later hands its record entry to the writer. The
 * helper fills entry_, file_ and recordProblem_ without a lock, then publishes them through
 * ready_, so other threads may read them only after that. The destructor joins the helper before
 * it looks at them.
 */
#include "platform/media/take_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/file_descriptor.h"

namespace glimra::media {

std::unique_ptr<TakeFile> TakeFile::make(const std::string& path, TakeRecord& record) {
    std::unique_ptr<TakeFile> take(new TakeFile(path));
    // The raw pointer stays valid when the unique_ptr moves, and the destructor joins the thread
    // before the object goes.
    take->maker_ = std::thread([made = take.get(), &record] { made->makeFile(record); });
    return take;
}

void TakeFile::makeFile(TakeRecord& record) {
    Result<std::unique_ptr<TakeRecord::Entry>> entry = record.add(path_);
    if (!entry) {
        recordProblem_ = entry.error().message;
    } else {
        entry_ = std::move(entry.value());
        // Made as the writer would make it: a file at the path is the take's from now on.
        const FileDescriptor fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd.get() < 0) {
            recordProblem_ = "cannot make " + path_ + ": " + std::strerror(errno);
        } else {
            // If the identity cannot be read, file_ stays empty and the destructor leaves the file
            // in place.
            file_ = FileIdentity::of(fd.get());
            if (const Status noted = entry_->fileMade(fd.get()); !noted)
                recordProblem_ = noted.error().message;
        }
    }
    {
        // Without the mutex, a waiter could see false, miss the notification and sleep on.
        const std::lock_guard lock(readyMutex_);
        ready_.store(true, std::memory_order_release);
    }
    readyWake_.notify_all();
}

void TakeFile::waitUntilReady() {
    std::unique_lock lock(readyMutex_);
    readyWake_.wait(lock, [this] { return ready(); });
}

TakeFile::~TakeFile() {
    if (maker_.joinable())
        maker_.join();
    if (taken_ || !file_)
        return;
    // Removed only while it is the empty file made here: the take never started.
    const FileDescriptor fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat seen {};
    if (fd.get() >= 0 && FileIdentity::of(fd.get()) == file_ && ::fstat(fd.get(), &seen) == 0 && seen.st_size == 0)
        ::unlink(path_.c_str());
}

std::unique_ptr<TakeRecord::Entry> TakeFile::takeEntry() {
    taken_ = true;
    // The move empties entry_, so destroying this object no longer drops the take from the record.
    return std::move(entry_);
}

}  // namespace glimra::media
