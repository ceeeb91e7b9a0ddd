// Processor use of the glimra-virtual-camera program while the test phone peer streams 1080p30 at
// 20 Mbit/s into it over loopback, frames going to the file sink (/dev/null). Goal: under half a
// core. The program is this build's; run pinned to one core:
//   taskset -c 2 build/release/bench/virtual_camera/bench_virtual_camera_program

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/virtual_camera/phone_stream.h"
#include "tests/support/test_phone_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

// User plus system time of a process, in seconds.
double cpuSeconds(pid_t pid) {
    // The program name in the second field is in parentheses and may hold spaces or a ')', so the
    // parsing starts after the last ')', at field 3.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    // Skips fields 3 to 13, eleven in all; fields 14 and 15 are the user and system time in clock
    // ticks.
    for (int i = 3; i < 14; ++i)
        fields >> field;
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_ProgramCpu1080p30(benchmark::State& state) {
    // At 30 pictures a second, 150 frames make a run of about five seconds.
    constexpr int kFrames = 150;
    const auto units = glimra::virtual_camera::phoneStream1080p30(kFrames);

    int err[2];
    if (pipe(err) != 0)
        return state.SkipWithError("no pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        // The program logs to standard error, so the pipe carries the line that names its port.
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        close(err[1]);
        execl(GLIMRA_VIRTUAL_CAMERA_PATH, "glimra-virtual-camera", "--sink", "file", "--output", "/dev/null",
              "--discovery", "in-process", "--listen-address", "127.0.0.1", nullptr);
        _exit(127);
    }
    // With the parent's write end open, the log would never reach its end after the child exits,
    // and the drain thread could not be joined.
    close(err[1]);
    FILE* log = fdopen(err[0], "r");
    int port = 0;
    char line[512];
    // Stops at the port or at the end of the log, which leaves port at 0 if the program exited
    // early. The 18 below is the length of the searched text.
    while (port == 0 && fgets(line, sizeof line, log)) {
        const std::string text(line);
        const auto at = text.find("listening on port ");
        if (at != std::string::npos)
            port = std::stoi(text.substr(at + 18));
    }
    // Someone must keep reading: a full pipe would block the program in its next log write and
    // spoil the measurement.
    std::thread drain([log] {
        char rest[512];
        while (fgets(rest, sizeof rest, log)) {
        }
    });

    double cores = 0;
    if (port == 0) {
        state.SkipWithError("the program did not start listening");
    } else {
        glimra::testing::TestPhonePeer peer(1920, 1080);
        (void)peer.connect(static_cast<uint16_t>(port));
        for (auto _ : state) {
            const double cpuBefore = cpuSeconds(pid);
            const auto start = Clock::now();
            for (int i = 0; i < kFrames; ++i) {
                // Each frame has an absolute deadline from the start, frame 30 being due at 1 s,
                // so a slow send does not shift the later ones.
                std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / 30));
                (void)peer.sendFrame(1, std::as_bytes(std::span(units[static_cast<size_t>(i)].bytes)));
            }
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            cores = (cpuSeconds(pid) - cpuBefore) / wall;
        }
        peer.close();
    }
    // The order matters: the program's exit closes the last write end, which ends the drain
    // thread, and only then may the log it reads be closed.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    drain.join();
    fclose(log);
    state.counters["program_cores"] = cores;
}
// One iteration already covers the whole paced run, so repeating it would only lengthen the
// benchmark.
BENCHMARK(BM_ProgramCpu1080p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
