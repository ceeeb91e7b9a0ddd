// A program that asks the shared waveform generator for the levels of the file named by its
// argument and ends while the analysis runs: once the analysis thread has worked for a fifth of a
// second of processor time, main returns. Its exit status is 0 when it ends.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Glimra/timeline_view/core/waveform_generator.h"

namespace {

// Processor time, in clock ticks, used by this process's thread named `name` (as the kernel keeps
// names, at most 15 characters); -1 while there is none.
long threadTicks(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string seen;
        std::getline(comm, seen);
        if (seen != name.substr(0, 15))
            continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The fields after the name, which ends with the last ')': state is the first, utime the 12th.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        long user = 0, system = 0;
        for (int index = 1; index <= 13 && fields >> field; ++index) {
            if (index == 12)
                user = std::stol(field);
            if (index == 13)
                system = std::stol(field);
        }
        return user + system;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    glimra::timeline_view::WaveformGenerator::shared().generateWaveform(
        argv[1], 100, [](const glimra::timeline_view::WaveformOutcome&) {});
    // The clock ticks 100 times a second: wait until the analysis is well under way.
    while (threadTicks("waveform.analysis") < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}
