#include "platform/foundation/process_runner.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <system_error>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace glimra {
namespace {

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// The child starts with every signal unblocked and at its default, whatever this process blocks or
// ignores (the programs block their stop signals in every thread and watch them on one): a child
// that inherited them could not be stopped by them.
struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() {
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

Error spawnError(const std::filesystem::path& program, int code) {
    return Error{"Could not start " + program.string() + ": " + std::strerror(code),
                 std::error_code(code, std::generic_category())};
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
    if (!request.program.is_absolute())
        return Error{"Not an absolute program path: " + request.program.string(),
                     std::make_error_code(std::errc::invalid_argument)};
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

    std::vector<std::string> argvStorage;
    argvStorage.push_back(request.program.string());
    argvStorage.insert(argvStorage.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvStorage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnAttributes attributes;
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, request.program.c_str(), &actions.actions, &attributes.attributes, argv.data(), environ);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return spawnError(request.program, spawned);
    }
    ProcessOutcome outcome;
    collect(out[0], err[0], request.maxCapturedBytes, outcome);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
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
