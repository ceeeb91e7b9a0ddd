/*
 * Runs the take-writing helper as a child process, follows its progress lines through a pipe, and
 * ends it with SIGKILL or waits for its own exit. A positive pid_ marks a child not yet reaped;
 * killing and finishing both reap it and reset pid_, so whichever comes second returns false.
 */
#include "tests/platform/media/take_writer_process.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace glimra::testing {

TakeWriterProcess::TakeWriterProcess(const std::string& path, double limitSeconds, TakeSound sound) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string program = GLIMRA_TAKE_WRITER_HELPER;
    const std::string limit = std::to_string(limitSeconds);
    std::string mode = sound == TakeSound::none ? "silent" : sound == TakeSound::lateTone ? "late" : "";
    // Without a mode the list ends after the limit: an empty fourth argument would make the helper
    // exit with 2.
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                    const_cast<char*>(limit.c_str()), mode.empty() ? nullptr : mode.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this copy of the write end stayed open, reading would never meet end of file after the
    // helper ends.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return;
    }
    pid_ = pid;
    lines_ = fdopen(out[0], "r");
    if (!lines_)
        close(out[0]);
}

TakeWriterProcess::~TakeWriterProcess() {
    (void)kill();
    if (lines_)
        std::fclose(lines_);
}

double TakeWriterProcess::waitUntilAppended(double seconds) {
    char line[64];
    while (lines_ && std::fgets(line, sizeof line, lines_)) {
        double at = 0;
        // Progress comes once a picture, so waiting for 0.05 returns 0.067, the second picture's
        // end.
        if (std::sscanf(line, "appended %lf", &at) == 1 && at >= seconds)
            return at;
    }
    return -1;
}

bool TakeWriterProcess::kill() {
    if (pid_ <= 0)
        return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // False if the helper had already exited by itself, which recordAndKill turns into -1.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool TakeWriterProcess::finished() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double recordAndKill(const std::string& path, double seconds, TakeSound sound) {
    TakeWriterProcess take(path, 60, sound);
    const double appended = take.waitUntilAppended(seconds);
    return take.kill() ? appended : -1;
}

}  // namespace glimra::testing
