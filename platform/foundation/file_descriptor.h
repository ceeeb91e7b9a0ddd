#pragma once

#include <utility>

#include <unistd.h>

namespace glimra {

// An open file descriptor, closed with its owner.
//
// Thread: one thread at a time.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        adopt(other.release());
        return *this;
    }
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    // Closes the one held and holds `fd`.
    void adopt(int fd) {
        reset();
        fd_ = fd;
    }
    // Hands the descriptor to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }
    // Closes it; close()'s result, which reports delayed write errors (NFS, quotas).
    int reset() {
        int result = 0;
        if (fd_ >= 0)
            result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

}  // namespace glimra
