#include "platform/media/file_space_reserve.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimra::media::detail {
namespace {

// Space is held in steps of at least this much, or an eighth of the file.
constexpr int64_t kStep = int64_t{1} << 20;

// The errors of a disk that cannot give more space to this file.
bool isNoRoom(int number) {
    return number == ENOSPC || number == EFBIG || number == EDQUOT;
}

}  // namespace

FileSpaceReserve::~FileSpaceReserve() {
    if (fd_ >= 0)
        ::close(fd_);
}

void FileSpaceReserve::open(const std::string& path) {
    if (fd_ >= 0)
        ::close(fd_);
    held_ = 0;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);  // never waits on a pipe
    supported_ = fd_ >= 0;
}

std::error_code FileSpaceReserve::holdUpTo(int64_t bytes) {
    if (!supported_ || bytes <= held_)
        return {};
    int failure = 0;
    for (const int64_t target : {bytes + std::max(kStep, bytes / 8), bytes}) {
        int rc = 0;
        do {
            rc = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, held_, target - held_);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            held_ = target;
            return {};
        }
        failure = errno;
        if (!isNoRoom(failure)) {
            // This file system (or device) holds no space ahead: the writes meet the full disk.
            supported_ = false;
            return {};
        }
    }
    return std::error_code(failure, std::generic_category());
}

void FileSpaceReserve::release() {
    if (fd_ < 0)
        return;
    struct stat file {};
    if (supported_ && held_ > 0 && ::fstat(fd_, &file) == 0 && S_ISREG(file.st_mode) && held_ > file.st_size) {
        // Some file systems give back the blocks past the end on a truncation to the same size,
        // others when the range is punched out; both leave the file's contents as they are.
        (void)::ftruncate(fd_, file.st_size);
        (void)::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, file.st_size, held_ - file.st_size);
    }
    ::close(fd_);
    fd_ = -1;
    held_ = 0;
}

}  // namespace glimra::media::detail
