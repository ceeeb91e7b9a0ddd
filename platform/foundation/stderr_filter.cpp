#include "platform/foundation/stderr_filter.h"

#include <cstdint>
#include <utility>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

// Present in builds with a sanitizer, null otherwise.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace glimra {
namespace {

constexpr size_t kReadChunk = 256 * 1024;
// Room for bursts, so that writers seldom wait for the reader.
constexpr int kPipeCapacity = 1024 * 1024;

// A sanitizer's report goes straight to `fd`: one that ends the process at once must not be left
// in the pipe, unread.
void sendSanitizerReportsTo(int fd) {
    if (__sanitizer_set_report_fd)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
}

int closeRetrying(int fd) {
    return fd >= 0 ? ::close(fd) : 0;  // close is never retried on Linux: the descriptor is gone either way
}

int dup2Retrying(int from, int to) {
    int result;
    do {
        result = ::dup2(from, to);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Writes everything, retrying interruptions and waiting while a non-blocking target is full.
// Stops silently when the target refuses (the rest is lost).
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out{fd, POLLOUT, 0};
            if (::poll(&out, 1, 1000) > 0 || errno == EINTR)
                continue;
        }
        return;
    }
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        uint32_t value;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            value = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (p[i] & 0x3F);
        }
        static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

StderrFilter::StderrFilter(DropRule drop) : StderrFilter(std::move(drop), Options{}) {}

StderrFilter::StderrFilter(DropRule drop, Options options) : drop_(std::move(drop)), options_(options) {}

StderrFilter::~StderrFilter() {
    uninstall();
}

bool StderrFilter::install() {
    std::lock_guard lock(mutex_);
    if (installed_.exchange(true))
        return false;
    // A closed descriptor stays closed: the pipe made below could otherwise take its number.
    if (::fcntl(options_.descriptor, F_GETFD) < 0)
        return false;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        closeRetrying(ends[0]);
        closeRetrying(ends[1]);
        return false;
    }
    savedFd_ = ::fcntl(options_.descriptor, F_DUPFD_CLOEXEC, 0);
    struct stat info {};
    const bool ready = savedFd_ >= 0 && ::fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0 && ::fstat(ends[0], &info) == 0 &&
                       dup2Retrying(ends[1], options_.descriptor) >= 0;
    if (!ready) {
        for (int fd : {ends[0], ends[1], wake[0], wake[1], savedFd_})
            closeRetrying(fd);
        savedFd_ = -1;
        return false;
    }
    closeRetrying(ends[1]);                               // the filtered descriptor is now the only writer
    (void)::fcntl(ends[0], F_SETPIPE_SZ, kPipeCapacity);  // the default size serves when this is refused
    readFd_ = ends[0];
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    pipeInode_ = info.st_ino;
    pipeDevice_ = info.st_dev;
    filtering_ = true;
    if (options_.descriptor == STDERR_FILENO)
        sendSanitizerReportsTo(savedFd_);
    reader_ = std::thread([this] { readLoop(); });
    return true;
}

void StderrFilter::uninstall() {
    std::lock_guard lock(mutex_);
    if (!reader_.joinable())
        return;
    restoreDescriptor();
    const char wake = 1;
    writeAll(wakeWrite_, &wake, 1);
    reader_.join();
    closeAll();
}

void StderrFilter::readLoop() {
    ::pthread_setname_np(::pthread_self(), "StderrFilter");
    pollfd fds[2] = {{readFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0 && !readAvailable(false))
            break;
        if (fds[1].revents != 0) {
            // Uninstalling: the descriptor is already back in place; take what the pipe still holds.
            readAvailable(true);
            break;
        }
    }
    flushPending();
    stopReading();
}

bool StderrFilter::readAvailable(bool untilEmpty) {
    readBuffer_.resize(kReadChunk);
    for (;;) {
        const ssize_t count = ::read(readFd_, readBuffer_.data(), readBuffer_.size());
        if (count > 0) {
            consume(readBuffer_.data(), static_cast<size_t>(count));
            // A short read took all there was: wait for the next event rather than ask again.
            if (static_cast<size_t>(count) == readBuffer_.size() || untilEmpty)
                continue;
            flushOutput();
            return true;
        }
        if (count < 0 && errno == EINTR)
            continue;
        flushOutput();
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void StderrFilter::consume(const char* data, size_t size) {
    std::string_view input(data, size);
    while (!input.empty()) {
        const size_t feed = input.find('\n');
        if (passingLongRun_) {
            const size_t take = feed == std::string_view::npos ? input.size() : feed + 1;
            output_.append(input.substr(0, take));
            if (feed != std::string_view::npos)
                passingLongRun_ = false;
            input.remove_prefix(take);
            continue;
        }
        if (feed == std::string_view::npos) {
            pending_.append(input);
            if (pending_.size() > options_.maxPendingBytes) {
                output_.append(pending_);
                pending_.clear();
                passingLongRun_ = true;
            }
            return;
        }
        if (pending_.empty()) {
            forwardLine(input.substr(0, feed), true);
        } else {
            pending_.append(input.substr(0, feed));
            forwardLine(pending_, true);
            pending_.clear();
        }
        input.remove_prefix(feed + 1);
    }
}

void StderrFilter::forwardLine(std::string_view line, bool complete) {
    // A line longer than the cap passes however its bytes arrived, like a run that outgrew it.
    if (line.size() <= options_.maxPendingBytes && drop_ && drop_(line) && isValidUtf8(line))
        return;
    output_.append(line);
    if (complete)
        output_.push_back('\n');
    if (output_.size() >= kReadChunk)
        flushOutput();
}

void StderrFilter::flushOutput() {
    if (output_.empty())
        return;
    writeAll(savedFd_, output_.data(), output_.size());
    output_.clear();
}

void StderrFilter::flushPending() {
    if (!pending_.empty()) {
        std::string last = std::move(pending_);
        pending_.clear();
        forwardLine(last, false);
    }
    flushOutput();
}

void StderrFilter::stopReading() {
    // After end of file or a read error the pipe has no reader: put the old stream back.
    restoreDescriptor();
}

void StderrFilter::restoreDescriptor() {
    std::lock_guard lock(restoreMutex_);
    // Filtering ends only once the old stream is back, so a caller that sees isFiltering() false
    // can write to the descriptor at once.
    if (!filtering_ || savedFd_ < 0)
        return;
    if (options_.descriptor == STDERR_FILENO)
        sendSanitizerReportsTo(STDERR_FILENO);
    struct stat info {};
    if (::fstat(options_.descriptor, &info) == 0) {
        const bool ours = S_ISFIFO(info.st_mode) && info.st_ino == pipeInode_ && info.st_dev == pipeDevice_;
        if (ours)
            dup2Retrying(savedFd_, options_.descriptor);
        // otherwise someone else put their own stream there: leave it
    } else if (errno == EBADF) {
        dup2Retrying(savedFd_, options_.descriptor);
    }
    filtering_ = false;
}

void StderrFilter::closeAll() {
    for (int* fd : {&readFd_, &wakeRead_, &wakeWrite_, &savedFd_}) {
        closeRetrying(*fd);
        *fd = -1;
    }
}

}  // namespace glimra
