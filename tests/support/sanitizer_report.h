#pragma once

// Whether a program's printed text holds a sanitizer's report. A report fails the program's run
// whatever its exit status: a thread that reports while another ends the process leaves status 0.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace glimra::testing {

// The line where the first report in `output` starts; empty when there is none.
inline std::string sanitizerReportIn(std::string_view output) {
    static constexpr std::array<std::string_view, 5> kMarks = {
        "ERROR: AddressSanitizer",  "ERROR: LeakSanitizer",
        "WARNING: ThreadSanitizer", "ERROR: UndefinedBehaviorSanitizer",
        ": runtime error: ",  // UndefinedBehaviorSanitizer's checks
    };
    size_t first = std::string_view::npos;
    for (const std::string_view mark : kMarks)
        first = std::min(first, output.find(mark));
    if (first == std::string_view::npos)
        return {};
    const size_t start = output.rfind('\n', first);
    const size_t begin = start == std::string_view::npos ? 0 : start + 1;
    return std::string(output.substr(begin, output.find('\n', first) - begin));
}

}  // namespace glimra::testing
