#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"

namespace glimra {

// How a program ended and what it wrote.
struct ProcessOutcome {
    int exitStatus = 0;     // the exit code; 128 + the signal number when a signal ended it
    bool signaled = false;  // a signal ended it
    std::string standardOutput;
    std::string standardError;

    bool operator==(const ProcessOutcome&) const = default;
};

struct ProcessRequest {
    std::filesystem::path program;        // an absolute path; nothing is looked up in PATH
    std::vector<std::string> arguments;   // after the program's own name; passed as they are, no shell
    size_t maxCapturedBytes = 64 * 1024;  // of each stream; more is read and thrown away
};

// Every child this process starts is started by the two calls below, with no signal blocked and
// every signal at its default action, whatever this process blocks or ignores: the programs block
// their stop signals in every thread and ignore SIGPIPE, and a child that inherited that could not
// be stopped by a logout, Ctrl+C or `kill`. A child gets its standard input, output and error and
// no other descriptor of this process, whether close-on-exec or not: a folder's handler that
// outlives us must not keep our connections or listening sockets open.

// Starts the program with standard input on /dev/null and its two output streams captured, and waits
// until it ends. Blocks the calling thread: run it on a worker queue, never on the main thread.
// Fails when the path is not absolute or the program cannot be started (missing, not executable);
// a program that starts and fails reports through its outcome.
// Thread: any.
Result<ProcessOutcome> runProcess(const ProcessRequest& request);

// Starts the program and returns at once, without waiting for it to end: in a session of its own,
// its standard streams on /dev/null, so that it outlives this process (a folder's handler, a new
// instance of the program). It is reaped when it ends. Fails as runProcess does when it cannot be
// started.
// Thread: any.
Status startDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The executable file named `name` in the first absolute folder of PATH that holds one; nothing
// when none does or PATH is not set.
std::optional<std::filesystem::path> findProgramInPath(std::string_view name);

// The first line of the text that holds more than white space, trimmed, cut to maxCharacters
// characters (UTF-8 sequences are kept whole). Empty when there is none.
std::string firstMeaningfulLine(std::string_view text, size_t maxCharacters);

// True when the path names a regular file that this process may execute.
bool isExecutableFile(const std::filesystem::path& path);

}  // namespace glimra
