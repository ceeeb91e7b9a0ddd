#pragma once

#include <cstdio>
#include <string>

#include <sys/types.h>

// The take writer helper program (take_writer_helper.cpp) started by a test: it records a take into
// a file at the pace of the clock, as the cameras do, so that the test can kill it at a chosen
// moment of the take or look at the file while it is being written.
namespace glimra::testing {

// The take's sound: a tone from its start, none ever (a microphone that delivers nothing), or a tone
// from 3 s into the take on (a microphone that comes late).
enum class TakeSound { tone, none, lateTone };

class TakeWriterProcess {
public:
    // Starts recording into `path` for at most `limitSeconds`.
    TakeWriterProcess(const std::string& path, double limitSeconds, TakeSound sound = TakeSound::tone);
    ~TakeWriterProcess();  // kills the helper when it still runs
    TakeWriterProcess(const TakeWriterProcess&) = delete;
    TakeWriterProcess& operator=(const TakeWriterProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads the helper's lines until it has appended `seconds` of the take; how much it had
    // appended then, or a negative number when it ended or failed first.
    double waitUntilAppended(double seconds);
    // Kills it with SIGKILL and waits for it; true when it died of that signal.
    bool kill();
    // Waits for it to end by itself; true when it finished its file.
    bool finished();

private:
    pid_t pid_ = -1;
    FILE* lines_ = nullptr;
};

// Starts the helper writing `path` and kills it once it has appended `seconds` of the take; how
// much it had appended then, or a negative number when it ended or failed first.
double recordAndKill(const std::string& path, double seconds, TakeSound sound = TakeSound::tone);

}  // namespace glimra::testing
