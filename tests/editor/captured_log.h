/*
 * Swaps in its own log writer for its lifetime and puts the former one back at the end, so a test
 * can read what was logged. Captures may nest, but must end in the reverse order of their start,
 * as each restores the writer it found.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/log.h"

// Collects the log lines written while it lives, standard output and standard error apart.
namespace glimra::editor::testing {

class CapturedLog {
public:
    CapturedLog() {
        // The writer holds this object's address, so the object must stay where it is and the
        // destructor has to take the writer out.
        previous_ = setLogWriter([this](LogStream stream, std::string_view line) {
            std::lock_guard lock(mutex_);
            (stream == LogStream::standardOutput ? output_ : errors_).emplace_back(line);
        });
    }
    ~CapturedLog() { setLogWriter(std::move(previous_)); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Returns a copy made under the lock, so the caller can search it while more lines arrive.
    std::vector<std::string> output() const {
        std::lock_guard lock(mutex_);
        return output_;
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    // Output lines containing the text.
    std::vector<std::string> outputContaining(std::string_view text) const { return containing(output(), text); }
    // Error lines containing the text.
    std::vector<std::string> errorsContaining(std::string_view text) const { return containing(errors(), text); }

private:
    static std::vector<std::string> containing(const std::vector<std::string>& lines, std::string_view text) {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }

    mutable std::mutex mutex_;
    std::vector<std::string> output_;
    std::vector<std::string> errors_;
    LogWriter previous_;
};

}  // namespace glimra::editor::testing
