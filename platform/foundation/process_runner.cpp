#include "platform/foundation/process_runner.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/log.h"

extern char** environ;

namespace glimra {
namespace {

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// What every child starts with: no signal blocked and every signal at its default action (a
// caught one is reset by exec anyway; an ignored or blocked one would be inherited), plus `flags`.
struct SpawnAttributes {
    posix_spawnattr_t attributes;
    explicit SpawnAttributes(short flags) {
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigfillset(&defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes,
                                 static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

Error spawnError(const std::filesystem::path& program, int code) {
    return Error{"Could not start " + program.string() + ": " + std::strerror(code),
                 std::error_code(code, std::generic_category())};
}

// Starts `program` (absolute) with `arguments` after its own name; `actions` give it its standard
// streams, and every other descriptor is closed in the child before the program starts, whether
// close-on-exec or not (our sockets, a library's, what this process itself inherited). The one
// place where this process starts another.
Result<pid_t> spawnChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         SpawnActions& actions, short flags) {
    if (!program.is_absolute())
        return Error{"Not an absolute program path: " + program.string(),
                     std::make_error_code(std::errc::invalid_argument)};
    // Done in the child between its fork and exec: close_range, or a walk of /proc/self/fd where
    // the kernel lacks it.
    if (const int added = posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3); added != 0)
        return spawnError(program, added);
    std::vector<std::string> argvStorage;
    argvStorage.push_back(program.string());
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvStorage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const SpawnAttributes attributes(flags);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions.actions, &attributes.attributes, argv.data(), environ);
    if (spawned != 0)
        return spawnError(program, spawned);
    return pid;
}

// Waits for a child nobody else waits for, on a thread of its own that ends with it, so that it
// does not stay behind as a zombie. A thread that cannot be made leaves it to this process's end.
void reapWhenEnded(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& error) {
        logMessage(LogCategory::warning,
                   "Process " + std::to_string(pid) + " will not be reaped: " + std::string(error.what()));
    }
}

// Reads both pipes until both reach end of file, keeping at most `limit` bytes of each.
void collect(int out, int err, size_t limit, ProcessOutcome& outcome) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* targets[2] = {&outcome.standardOutput, &outcome.standardError};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                fds[i].fd = -1;
                --open;
                continue;
            }
            std::string& target = *targets[i];
            if (target.size() < limit)
                target.append(buffer, std::min(static_cast<size_t>(count), limit - target.size()));
        }
    }
}

}  // namespace

Result<ProcessOutcome> runProcess(const ProcessRequest& request) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return spawnError(request.program, errno);
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int code = errno;
        ::close(out[0]);
        ::close(out[1]);
        return spawnError(request.program, code);
    }
    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions.actions, err[1], 2);
    const Result<pid_t> pid = spawnChild(request.program, request.arguments, actions, 0);
    ::close(out[1]);
    ::close(err[1]);
    if (!pid.ok()) {
        ::close(out[0]);
        ::close(err[0]);
        return pid.error();
    }
    ProcessOutcome outcome;
    collect(out[0], err[0], request.maxCapturedBytes, outcome);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR)
            return spawnError(request.program, errno);
    }
    if (WIFSIGNALED(status)) {
        outcome.signaled = true;
        outcome.exitStatus = 128 + WTERMSIG(status);
    } else {
        outcome.exitStatus = WEXITSTATUS(status);
    }
    return outcome;
}

Status startDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    // Its standard streams are not ours: our standard error is a pipe that ends with this process,
    // and a child that outlives us would end on the first warning it wrote there.
    SpawnActions actions;
    for (const int stream : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions.actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    const Result<pid_t> pid = spawnChild(program, arguments, actions, POSIX_SPAWN_SETSID);
    if (!pid.ok())
        return pid.error();
    reapWhenEnded(*pid);
    return Status::success();
}

std::optional<std::filesystem::path> findProgramInPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.empty() || name.find('/') != std::string_view::npos)
        return std::nullopt;
    std::string_view folders(path);
    while (true) {
        const size_t colon = folders.find(':');
        const std::filesystem::path folder(folders.substr(0, colon));
        if (folder.is_absolute() && isExecutableFile(folder / name))
            return folder / name;
        if (colon == std::string_view::npos)
            return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::string firstMeaningfulLine(std::string_view text, size_t maxCharacters) {
    constexpr std::string_view kSpace = " \t\r\f\v";
    while (!text.empty()) {
        const size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
        const size_t first = line.find_first_not_of(kSpace);
        if (first == std::string_view::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(kSpace) - first + 1);
        size_t bytes = 0;
        for (size_t characters = 0; bytes < line.size() && characters < maxCharacters; ++characters) {
            ++bytes;
            while (bytes < line.size() && (static_cast<unsigned char>(line[bytes]) & 0xC0) == 0x80)
                ++bytes;
        }
        return std::string(line.substr(0, bytes));
    }
    return {};
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace glimra
