/*
 * Gives a test both ends of a check on what a child process inherits: children that report their
 * arguments, open descriptors and signal masks, and objects that put the parent into a state worth
 * checking. A child runs the shell script or calls writeOwnSignalReport; both write the same line
 * format to a ".part" file and rename it. takeSignalReport polls for the final name, parses the
 * lines into a ChildSignalReport and deletes the file. The three classes at the end change PATH,
 * descriptors or signal state for as long as they live, so a child has to be started within their
 * lifetime.
 */
#include "tests/support/child_signal_report.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimra::testing {
namespace fs = std::filesystem;

namespace {

// One line per argument ("arg <text>"), one per descriptor ("fd <number>"), then the two masks as
// the kernel writes them.
std::optional<ChildSignalReport> parseReport(const fs::path& file) {
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    ChildSignalReport report;
    // A fresh report starts with descriptors 0, 1 and 2 as its expected value; left in, they would
    // be counted on top of those read from the file.
    report.descriptors.clear();
    std::string line;
    while (std::getline(in, line)) {
        // Each prefix is matched at position 0 only. stoull skips the blank after the colon, so
        // the script's space and the kernel's tab both parse. A SigIgn of 0000000180001000 loses
        // bits 31 and 32 and becomes 0x1000, which is SIGPIPE (13) alone.
        if (line.rfind("arg ", 0) == 0)
            report.arguments.push_back(line.substr(4));
        else if (line.rfind("fd ", 0) == 0)
            report.descriptors.push_back(std::stoi(line.substr(3)));
        else if (line.rfind("SigBlk:", 0) == 0)
            report.blocked = std::stoull(line.substr(7), nullptr, 16);
        else if (line.rfind("SigIgn:", 0) == 0)
            report.ignored = std::stoull(line.substr(7), nullptr, 16) & ~kCLibrarySignals;
    }
    // The script lists descriptors in text order, 10 before 2, while reports are compared element
    // by element.
    std::sort(report.descriptors.begin(), report.descriptors.end());
    return report;
}

// This process's descriptors that are not close-on-exec; the listing's own is.
std::vector<int> descriptorsLeftOpenOnExec() {
    std::vector<int> descriptors;
    std::error_code error;
    for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) {
        const int descriptor = std::atoi(it->path().filename().c_str());
        // Fails with -1 for a descriptor closed since it was listed, which is then skipped.
        const int flags = ::fcntl(descriptor, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            descriptors.push_back(descriptor);
    }
    std::sort(descriptors.begin(), descriptors.end());
    return descriptors;
}

}  // namespace

fs::path writeSignalReporter(const fs::path& folder, const std::string& name) {
    const fs::path script = folder / name;
    // The kernel prints the flags in octal with a leading 0, which shell arithmetic reads as
    // octal, and 02000000 is O_CLOEXEC: flags of 0100002 give 0 and are reported, 02100000 does
    // not and is left out. The stream is a temporary, so the script is closed by the end of this
    // statement; a file still open for writing could not be executed.
    std::ofstream(script) << "#!/bin/sh\n"
                             "report=\"$0.report\"\n"
                             // First, before any redirection: the descriptors it was given are those
                             // not close-on-exec (the shell's own are, and the listing's is gone).
                             "descriptors=\n"
                             "for descriptor in /proc/$$/fd/*; do\n"
                             "    number=${descriptor##*/}\n"
                             "    [ -e \"/proc/$$/fdinfo/$number\" ] || continue\n"
                             "    while read -r key value; do\n"
                             "        case \"$key\" in flags:) [ $((value & 02000000)) -eq 0 ] && "
                             "descriptors=\"$descriptors $number\" ;; esac\n"
                             "    done <\"/proc/$$/fdinfo/$number\"\n"
                             "done\n"
                             "{\n"
                             "    for argument in \"$@\"; do printf 'arg %s\\n' \"$argument\"; done\n"
                             "    for number in $descriptors; do printf 'fd %s\\n' \"$number\"; done\n"
                             "    while read -r key value; do\n"
                             "        case \"$key\" in SigBlk:|SigIgn:) printf '%s %s\\n' \"$key\" \"$value\" ;; esac\n"
                             "    done </proc/$$/status\n"
                             "} >\"$report.part\"\n"
                             "/bin/mv \"$report.part\" \"$report\"\n";
    ::chmod(script.c_str(), 0755);
    return script;
}

// Must stay equal to the script's "$0.report": the suffix is added to the whole name and replaces
// no extension.
fs::path reportOf(const fs::path& reporter) {
    return reporter.string() + ".report";
}

void writeOwnSignalReport(const fs::path& file) {
    // First, before the files below are opened.
    const std::vector<int> descriptors = descriptorsLeftOpenOnExec();
    std::ostringstream text;
    // The kernel ends each argument with a NUL, so the split is on that; the first piece is the
    // program's own name and is dropped.
    std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    for (bool first = true; std::getline(commandLine, argument, '\0'); first = false) {
        if (!first)
            text << "arg " << argument << '\n';
    }
    for (const int descriptor : descriptors)
        text << "fd " << descriptor << '\n';
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
            text << line << '\n';
    }
    // The rename makes the finished text appear in one step, since the waiting side reads as soon
    // as the name exists.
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
    // Removed so that the next call for the same path waits for a new report.
    fs::remove(file, error);
    return report;
}

FirstInPath::FirstInPath(const fs::path& folder) {
    // Copied before setenv, which may invalidate this pointer. With PATH unset no colon is added,
    // because an empty entry would mean the current directory.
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

OpenAcrossExec::OpenAcrossExec() {
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one and parallel runs do not collide.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int pair[2] = {-1, -1}, pipe[2] = {-1, -1};
    const bool made =
        listening >= 0 && ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listening, 1) == 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0 && ::pipe(pipe) == 0;
    const int file = ::open("/dev/null", O_RDONLY);
    // Whatever a failed step left at -1 is skipped here; after any failure the rest are closed, so
    // the list holds all six or none.
    for (const int descriptor : {listening, pair[0], pair[1], pipe[0], pipe[1], file}) {
        if (descriptor >= 0)
            descriptors_.push_back(descriptor);
    }
    if (!made || file < 0) {
        for (const int descriptor : descriptors_)
            ::close(descriptor);
        descriptors_.clear();
    }
}

OpenAcrossExec::~OpenAcrossExec() {
    for (const int descriptor : descriptors_)
        ::close(descriptor);
}

SignalsAsInThePrograms::SignalsAsInThePrograms() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM})
        sigaddset(&stop, signal);
    // Adds to the calling thread's mask and saves the old one. The mask belongs to the thread, so
    // the object has to be destroyed on the thread that made it, while the SIGPIPE setting is
    // process-wide.
    pthread_sigmask(SIG_BLOCK, &stop, &oldMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe_);
}

SignalsAsInThePrograms::~SignalsAsInThePrograms() {
    sigaction(SIGPIPE, &oldPipe_, nullptr);
    // A stop signal that arrived while blocked is still pending and is delivered once this mask
    // lets it through.
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

}  // namespace glimra::testing
