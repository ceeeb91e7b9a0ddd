/*
 * Installs a log writer that sorts lines by stream into two lists, and puts the earlier writer
 * back on destruction. One mutex guards both lists, so a test can read while other threads log,
 * and it gets copies that later lines leave unchanged.
 */
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/log.h"

namespace glimra::testing {

// Collects the diagnostic lines written while it lives (standard output and the structured log).
class LogCapture {
public:
    // Overlapping captures must end in reverse order, since each puts back the writer it found.
    LogCapture() {
        previous_ = setLogWriter([this](LogStream stream, std::string_view line) {
            std::lock_guard lock(mutex_);
            (stream == LogStream::standardOutput ? lines_ : structured_).emplace_back(line);
        });
    }
    ~LogCapture() { setLogWriter(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Printed lines, emoji included.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> structured() const {
        std::lock_guard lock(mutex_);
        return structured_;
    }
    // Printed lines that start with `prefix`.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        // Goes through the copy from lines(), which takes the non-recursive mutex itself; holding
        // it here would deadlock.
        for (const auto& line : lines()) {
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        }
        return found;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
        structured_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> structured_;
    LogWriter previous_;
};

}  // namespace glimra::testing
