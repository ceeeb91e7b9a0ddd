#pragma once

#include <cstdio>
#include <string>

#include <sys/types.h>

// The take writer helper program (take_writer_helper.cpp) started by a test: it records a take into
// a file at the pace of the clock, as the cameras do, so that the test can kill it at a chosen
// moment of the take or look at the file while it is being written.
namespace glimra::testing {

class TakeWriterProcess {
public:
    // Starts recording into `path` for at most `limitSeconds`.
    TakeWriterProcess(const std::string& path, double limitSeconds);
    ~TakeWriterProcess();  // kills the helper when it still runs
    TakeWriterProcess(const TakeWriterProcess&) = delete;
    TakeWriterProcess& operator=(const TakeWriterProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads the helper's lines until it has appended `seconds` of the take; how much it had
    // appended then, or a negative number when it ended or failed first.
    double waitUntilAppended(double seconds);
    // Kills it with SIGKILL and waits for it; true when it died of that signal.
    bool kill();

private:
    pid_t pid_ = -1;
    FILE* lines_ = nullptr;
};

// Starts the helper writing `path` and kills it once it has appended `seconds` of the take; how
// much it had appended then, or a negative number when it ended or failed first.
double recordAndKill(const std::string& path, double seconds);

}  // namespace glimra::testing
