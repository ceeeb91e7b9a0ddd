#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include <sys/inotify.h>
#include <unistd.h>

namespace glimra::testing {

// Counts the times a file in one folder is replaced by a rename, which is how every atomic write
// lands. The renames' source names are watched too: the kernel merges identical events that follow
// each other, and each temporary file has a name of its own.
class ReplacementCounter {
public:
    ReplacementCounter(const std::filesystem::path& folder, std::string name) : name_(std::move(name)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ReplacementCounter() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReplacementCounter(const ReplacementCounter&) = delete;
    ReplacementCounter& operator=(const ReplacementCounter&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Replacements since the last call.
    int take() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return count;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 && name_ == event->name)
                    ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    std::string name_;
    int fd_ = -1;
};

}  // namespace glimra::testing
