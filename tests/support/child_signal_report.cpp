#include "tests/support/child_signal_report.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>

namespace glimra::testing {
namespace fs = std::filesystem;

namespace {

// One line per argument ("arg <text>"), then the two masks as the kernel writes them.
std::optional<ChildSignalReport> parseReport(const fs::path& file) {
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    ChildSignalReport report;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("arg ", 0) == 0)
            report.arguments.push_back(line.substr(4));
        else if (line.rfind("SigBlk:", 0) == 0)
            report.blocked = std::stoull(line.substr(7), nullptr, 16);
        else if (line.rfind("SigIgn:", 0) == 0)
            report.ignored = std::stoull(line.substr(7), nullptr, 16) & ~kCLibrarySignals;
    }
    return report;
}

}  // namespace

fs::path writeSignalReporter(const fs::path& folder, const std::string& name) {
    const fs::path script = folder / name;
    std::ofstream(script) << "#!/bin/sh\n"
                             "report=\"$0.report\"\n"
                             "{\n"
                             "    for argument in \"$@\"; do printf 'arg %s\\n' \"$argument\"; done\n"
                             "    while read -r key value; do\n"
                             "        case \"$key\" in SigBlk:|SigIgn:) printf '%s %s\\n' \"$key\" \"$value\" ;; esac\n"
                             "    done </proc/$$/status\n"
                             "} >\"$report.part\"\n"
                             "/bin/mv \"$report.part\" \"$report\"\n";
    ::chmod(script.c_str(), 0755);
    return script;
}

fs::path reportOf(const fs::path& reporter) {
    return reporter.string() + ".report";
}

void writeOwnSignalReport(const fs::path& file) {
    std::ostringstream text;
    std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    for (bool first = true; std::getline(commandLine, argument, '\0'); first = false) {
        if (!first)
            text << "arg " << argument << '\n';
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
            text << line << '\n';
    }
    const fs::path part = file.string() + ".part";
    std::ofstream(part) << text.str();
    std::error_code error;
    fs::rename(part, file, error);
}

std::optional<ChildSignalReport> takeSignalReport(const fs::path& file) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::error_code error;
    while (!fs::exists(file, error)) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    std::optional<ChildSignalReport> report = parseReport(file);
    fs::remove(file, error);
    return report;
}

FirstInPath::FirstInPath(const fs::path& folder) {
    const char* path = std::getenv("PATH");
    if (path)
        oldPath_ = path;
    ::setenv("PATH", (folder.string() + (path ? ":" + *oldPath_ : "")).c_str(), 1);
}

FirstInPath::~FirstInPath() {
    if (oldPath_)
        ::setenv("PATH", oldPath_->c_str(), 1);
    else
        ::unsetenv("PATH");
}

SignalsAsInThePrograms::SignalsAsInThePrograms() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM})
        sigaddset(&stop, signal);
    pthread_sigmask(SIG_BLOCK, &stop, &oldMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe_);
}

SignalsAsInThePrograms::~SignalsAsInThePrograms() {
    sigaction(SIGPIPE, &oldPipe_, nullptr);
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

}  // namespace glimra::testing
