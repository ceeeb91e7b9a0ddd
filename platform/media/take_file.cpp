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
    Result<std::unique_ptr<TakeRecord::Entry>> entry = record.add(path);
    if (!entry) {
        take->recordProblem_ = entry.error().message;
        return take;
    }
    take->entry_ = std::move(entry.value());
    // Made as the writer would make it: a file at the path is the take's from now on.
    const FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() < 0) {
        take->recordProblem_ = "cannot make " + path + ": " + std::strerror(errno);
        return take;
    }
    take->file_ = FileIdentity::of(fd.get());
    const Status noted = take->entry_->fileMade(fd.get());
    if (!noted)
        take->recordProblem_ = noted.error().message;
    return take;
}

TakeFile::~TakeFile() {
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
    return std::move(entry_);
}

}  // namespace glimra::media
