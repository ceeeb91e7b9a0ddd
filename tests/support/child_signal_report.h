#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <ios>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Children that say how they were started: the arguments they got, the descriptors they were
// given and their own signal state, as the kernel shows it in /proc/self/status (SigBlk: blocked,
// SigIgn: ignored; bit n-1 for signal n).
namespace glimra::testing {

// The two signals the C library keeps for its threads (32 and 33, below SIGRTMIN): posix_spawn
// leaves them ignored in every child, and no program can use them.
inline constexpr uint64_t kCLibrarySignals = (uint64_t{1} << 31) | (uint64_t{1} << 32);

struct ChildSignalReport {
    std::vector<std::string> arguments;  // after the program's own name
    uint64_t blocked = 0;
    uint64_t ignored = 0;  // without kCLibrarySignals
    // In ascending order: the descriptors it holds that are not close-on-exec, which are those its
    // parent left it (what it opens itself before the report is close-on-exec). A child is meant to
    // get its three standard streams and nothing else.
    std::vector<int> descriptors = {0, 1, 2};

    bool operator==(const ChildSignalReport&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ChildSignalReport& report) {
    out << "arguments";
    for (const std::string& argument : report.arguments)
        out << " [" << argument << "]";
    out << ", descriptors";
    for (const int descriptor : report.descriptors)
        out << " " << descriptor;
    return out << ", SigBlk " << std::hex << report.blocked << ", SigIgn " << report.ignored << std::dec;
}

// Writes an executable shell script `folder`/`name` that, each time it runs, writes its report to
// reportOf(script) and ends. Only shell built-ins run before the report is complete, and it
// appears whole (written aside, then renamed).
std::filesystem::path writeSignalReporter(const std::filesystem::path& folder, const std::string& name);
std::filesystem::path reportOf(const std::filesystem::path& reporter);

// This process's own report, written to `file` the same way (for a child that is the test program).
void writeOwnSignalReport(const std::filesystem::path& file);

// Waits for the report at `file` (a child started without waiting for it writes it when it gets
// to), reads it and removes it; nothing when none came within a generous time.
std::optional<ChildSignalReport> takeSignalReport(const std::filesystem::path& file);

// Puts `folder` first in PATH, so that the stand-in programs it holds are found before the real
// ones; PATH is what it was when it goes, whatever happened to it meanwhile.
class FirstInPath {
public:
    explicit FirstInPath(const std::filesystem::path& folder);
    ~FirstInPath();
    FirstInPath(const FirstInPath&) = delete;
    FirstInPath& operator=(const FirstInPath&) = delete;

private:
    std::optional<std::string> oldPath_;
};

// Descriptors of the kinds a program holds, opened without close-on-exec as a library may open
// them: a TCP socket listening on 127.0.0.1, a connected pair of sockets, a pipe and a file. Closed
// when it goes. A child must get none of them.
class OpenAcrossExec {
public:
    OpenAcrossExec();
    ~OpenAcrossExec();
    OpenAcrossExec(const OpenAcrossExec&) = delete;
    OpenAcrossExec& operator=(const OpenAcrossExec&) = delete;

    // Every one of them, or nothing when one could not be opened.
    const std::vector<int>& descriptors() const { return descriptors_; }

private:
    std::vector<int> descriptors_;
};

// The signal state the programs set first thing in main(): SIGHUP, SIGINT and SIGTERM blocked in
// the calling thread (so in every thread it starts) and SIGPIPE ignored. The old state comes back
// when it goes.
class SignalsAsInThePrograms {
public:
    SignalsAsInThePrograms();
    ~SignalsAsInThePrograms();
    SignalsAsInThePrograms(const SignalsAsInThePrograms&) = delete;
    SignalsAsInThePrograms& operator=(const SignalsAsInThePrograms&) = delete;

private:
    sigset_t oldMask_;
    struct sigaction oldPipe_ {};
};

}  // namespace glimra::testing
