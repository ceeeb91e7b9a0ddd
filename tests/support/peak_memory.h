#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// The process's peak resident memory, as Linux keeps it in /proc/self/status, for tests that bound
// what a piece of work costs.
namespace glimra::testing {

// Starts the peak over from what the process holds now.
inline void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// One "<key> <n> kB" line of /proc/self/status, in bytes; 0 when absent.
inline int64_t processStatusBytes(const std::string& wanted) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == wanted) {
            int64_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// The peak resident memory since the process started or the last reset, in bytes; 0 when unknown.
inline int64_t peakMemoryBytes() {
    return processStatusBytes("VmHWM:");
}

// The resident memory now, in bytes; 0 when unknown.
inline int64_t residentMemoryBytes() {
    return processStatusBytes("VmRSS:");
}

}  // namespace glimra::testing
