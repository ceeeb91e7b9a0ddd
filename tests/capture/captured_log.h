/*
 * Gathers log lines for tests: the constructor installs a writer that appends under a mutex,
 * readers work on copies taken under the same mutex, and the destructor puts the previous writer
 * back, so nested captures must end in reverse order.
 */
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/log.h"

namespace glimra::capture {

// Collects the standard-output log lines written while it lives (from any thread).
class CapturedLog {
public:
    CapturedLog() {
        previous_ = setLogWriter([this](LogStream stream, std::string_view line) {
            // Lines of other streams are dropped, not passed on to the previous writer.
            if (stream != LogStream::standardOutput)
                return;
            const std::lock_guard guard(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~CapturedLog() { setLogWriter(std::move(previous_)); }

    std::vector<std::string> lines() const {
        const std::lock_guard guard(mutex_);
        return lines_;
    }
    // How many lines contain `text`.
    size_t count(std::string_view text) const {
        // Searches a copy, so writers are not held up meanwhile.
        const auto all = lines();
        return std::count_if(all.begin(), all.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogWriter previous_;
};

}  // namespace glimra::capture
