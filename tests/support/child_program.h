#pragma once

// A program the test starts in a child process, its standard output and error read into one text
// as they come. The destructor kills a child that was not waited for.
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/remote_camera/pump.h"
#include "tests/support/sanitizer_report.h"

extern char** environ;

namespace glimra::testing {

class ChildProgram {
public:
    // Starts `path` with `arguments` (its own name first) and `environment` ("NAME=value" each).
    ChildProgram(const std::string& path, std::vector<std::string> arguments, std::vector<std::string> environment) {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        int out[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        reader_ = std::thread([this, fd = out[0]] {
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(mutex_);
                output_.append(buffer, static_cast<size_t>(n));
            }
            close(fd);
            std::lock_guard lock(mutex_);
            outputClosed_ = true;
        });
    }
    ~ChildProgram() {
        if (!ended_) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The test's own environment, "NAME=value" each.
    static std::vector<std::string> inheritedEnvironment() {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        return environment;
    }

    std::string output() const {
        std::lock_guard lock(mutex_);
        return output_;
    }
    // Waits until the output holds `text`; false when it never did within the patience or the
    // program ended without printing it.
    bool printed(std::string_view text, std::chrono::seconds patience = std::chrono::seconds(60)) {
        bool found = false;
        pumpUntil([] {},
                  [&] {
                      std::lock_guard lock(mutex_);
                      found = output_.find(text) != std::string::npos;
                      return found || outputClosed_;
                  },
                  patience);
        return found;
    }
    void signal(int number) { kill(pid_, number); }
    // Waits until the program has stopped (SIGSTOP): signals sent from here on wait for SIGCONT.
    bool waitUntilStopped() {
        int status = 0;
        return waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    // The status waitpid gave once the program ended, with all it printed read. A sanitizer's report
    // in what it printed fails the test, whatever the status.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        if (reader_.joinable())
            reader_.join();
        if (const std::string report = sanitizerReportIn(output()); !report.empty())
            ADD_FAILURE() << "the program's run holds a sanitizer's report (" << report << ", status " << status
                          << "):\n"
                          << output();
        return status;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string output_;
    bool outputClosed_ = false;
};

}  // namespace glimra::testing
