// A program that asks the shared waveform generator for the levels of the file named by its first
// argument and ends while the analysis runs: once the analysis thread has worked for a fifth of a
// second of processor time, main returns. Its exit status is 0 when it ends.
//
// With a second file, whose analysis waits behind the first as the program ends, its last exit
// handler (registered first, so it runs once every static made later has gone) waits for the
// analysis thread to end: a thread that goes on past the statics reads them freed, which
// AddressSanitizer reports, and one that never ends gives status 4.
#include <chrono>
#include <cstdlib>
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

// The last exit handler: waits, with a bound, until the analysis thread has gone.
void waitForTheAnalysisToEnd() {
    for (int wait = 0; threadTicks("waveform.analysis") >= 0; ++wait) {
        if (wait == 6000)
            std::_Exit(4);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3)
        return 2;
    if (argc == 3)
        std::atexit(waitForTheAnalysisToEnd);
    auto& generator = glimra::timeline_view::WaveformGenerator::shared();
    for (int file = 1; file < argc; ++file)
        generator.generateWaveform(argv[file], 100, [](const glimra::timeline_view::WaveformOutcome&) {});
    // The clock ticks 100 times a second: wait until the analysis is well under way.
    while (threadTicks("waveform.analysis") < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}
